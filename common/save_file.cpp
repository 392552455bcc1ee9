/*
 * Commits QSaveFile writes only after checking the device error, the flush and an fsync, and
 * cancels the save at the first failure so the target keeps its old bytes. It also writes a byte
 * array through ReplaceFileBytes, first turning optional Qt permission flags into a Unix mode.
 * Both functions report failure as false, plus a message in *error when a pointer is given.
 */
#include "common/save_file.h"

#include <QFile>
#include <QSaveFile>

#include "common/replace_file.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace xylor {

namespace {

QString CannotWrite(const QSaveFile& file, const QString& cause) {
  return QStringLiteral("Cannot write %1: %2").arg(file.fileName(), cause);
}

}  // namespace

bool CommitSaveFile(QSaveFile& file, QString* error) {
  QString cause;
  if (file.error() != QFileDevice::NoError) {
    cause = file.errorString();
  } else if (!file.flush()) {
    cause = file.errorString();
  } else if (file.handle() >= 0 && ::fsync(file.handle()) != 0) {
    cause = QString::fromLocal8Bit(std::strerror(errno));
  }
  if (!cause.isEmpty()) {
    file.cancelWriting();
    file.commit();  // removes the temporary file; the target stays
    if (error != nullptr) {
      *error = CannotWrite(file, cause);
    }
    return false;
  }
  if (!file.commit()) {
    if (error != nullptr) {
      *error = CannotWrite(file, file.errorString());
    }
    return false;
  }
  return true;
}

bool SaveFileBytes(const QString& path, const QByteArray& bytes, QString* error,
                   std::optional<QFileDevice::Permissions> permissions) {
  // The shared replacing write: a link keeps pointing at the saved file, and
  // owner, mode and hard links are dealt with as for every other file.
  int mode = -1;
  if (permissions) {
    const struct {
      QFileDevice::Permission flag;
      int bit;
    } bits[] = {{QFileDevice::ReadOwner, 0400}, {QFileDevice::WriteOwner, 0200},
                {QFileDevice::ExeOwner, 0100},  {QFileDevice::ReadGroup, 040},
                {QFileDevice::WriteGroup, 020}, {QFileDevice::ExeGroup, 010},
                {QFileDevice::ReadOther, 04},   {QFileDevice::WriteOther, 02},
                {QFileDevice::ExeOther, 01}};
    // Example: ReadOwner, WriteOwner, ReadGroup and ReadOther give 0400|0200|040|04 = 0644. The -1
    // above is kept only when no permissions were given.
    mode = 0;
    for (const auto& b : bits) {
      if (permissions->testFlag(b.flag)) {
        mode |= b.bit;
      }
    }
  }
  std::string why;
  if (!ReplaceFileBytes(QFile::encodeName(path).toStdString(),
                        std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                        &why, mode)) {
    if (error != nullptr) {
      *error = QString::fromLocal8Bit(why.c_str());
    }
    return false;
  }
  return true;
}

}  // namespace xylor
