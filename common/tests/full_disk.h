// A small tmpfs mounted over a temporary directory, for tests of what a write
// does when the disk fills up. Mounting needs root (CI runs as root); where it
// is refused, Mounted() is false and the test skips.
#pragma once

#include <sys/mount.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>

namespace xylor::testing {

class SmallDisk {
 public:
  explicit SmallDisk(const char* size = "256k") {
    if (dir_.isValid()) {
      const QByteArray path = QFile::encodeName(dir_.path());
      mounted_ = ::mount("tmpfs", path.constData(), "tmpfs", 0,
                         (QByteArray("size=") + size).constData()) == 0;
    }
  }
  ~SmallDisk() {
    if (mounted_) {
      ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  QString Path(const QString& name) const { return dir_.filePath(name); }

  // Takes up all free space but `leave` bytes with a filler file (removed by
  // Free()).
  void Fill(qint64 leave = 0) {
    QFile filler(Path(QStringLiteral(".filler")));
    if (filler.open(QIODevice::WriteOnly)) {
      const QByteArray block(4096, 'x');
      while (filler.write(block) == block.size() && filler.flush()) {
      }
      filler.close();
      filler.resize(std::max<qint64>(0, filler.size() - leave));
    }
  }
  void Free() { QFile::remove(Path(QStringLiteral(".filler"))); }

  // Names in the directory other than the filler: what a failed write left.
  QStringList Entries() const {
    QStringList names = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.removeAll(QStringLiteral(".filler"));
    return names;
  }

 private:
  QTemporaryDir dir_;
  bool mounted_ = false;
};

}  // namespace xylor::testing
