#include "common/save_file.h"

#include <QSaveFile>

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
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error != nullptr) {
      *error = CannotWrite(file, file.errorString());
    }
    return false;
  }
  if ((permissions && !file.setPermissions(*permissions)) || file.write(bytes) != bytes.size()) {
    const QString cause = file.errorString();
    file.cancelWriting();
    file.commit();
    if (error != nullptr) {
      *error = CannotWrite(file, cause);
    }
    return false;
  }
  return CommitSaveFile(file, error);
}

}  // namespace xylor
