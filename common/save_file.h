// Replacing a file through QSaveFile with every step checked. QSaveFile alone
// renames its temporary file over the target even when the last buffered
// write failed while closing, and it ignores a failed sync to disk: on a full
// disk the old file would be replaced by a short one while the caller hears
// success. These helpers check the writes, the flush and the sync, and cancel
// the save on any failure, so the old file stays as it was.
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

class QSaveFile;

namespace xylor {

// Flushes file, syncs it to disk and commits it. On any failure (including an
// earlier failed write) the save is cancelled, the target keeps its old
// content and error names the file and the cause.
bool CommitSaveFile(QSaveFile& file, QString* error);

// Replaces path with bytes through ReplaceFileBytes (common/replace_file.h):
// a link's target is replaced, owner, group and mode stay, a read-only file
// or one with several hard links is refused with the reason. permissions,
// when given, are those of the written file.
bool SaveFileBytes(const QString& path, const QByteArray& bytes, QString* error,
                   std::optional<QFileDevice::Permissions> permissions = std::nullopt);

}  // namespace xylor
