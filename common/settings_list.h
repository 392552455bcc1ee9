// The key=value string list behind every settings file of the suite
// ("modellist.ini", "IniVals.ini", "Xylor_JSON.ini", ...): plain name=value
// lines without sections, read and written whole.
//
// A line's name is the text before its first "="; names are compared without
// letter case and the first matching line wins. Lines without "=" and lines of
// unknown names are kept where they stand, so rewriting a file changes only the
// lines that were set. The file's encoding (UTF-8, with or without byte order
// mark, or Latin-1 for files that are not UTF-8) and its line break are kept.
#pragma once

#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <optional>

namespace xylor {

class KeyValueList {
 public:
  // Settings files are small; anything larger is refused rather than read.
  static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

  KeyValueList() = default;
  explicit KeyValueList(QStringList lines) : lines_(std::move(lines)) {}

  // Replaces the lines with those of the file. On failure the list is left
  // unchanged and *error (when given) says why.
  bool LoadFromFile(const QString& path, QString* error = nullptr);
  // Writes every line through a temporary file renamed over `path`, so a
  // failed write leaves the old file intact. With permissions, the new file
  // gets exactly those (for files that hold secrets).
  bool SaveToFile(const QString& path, QString* error = nullptr,
                  std::optional<QFileDevice::Permissions> permissions = std::nullopt) const;

  qsizetype Count() const { return lines_.size(); }
  const QStringList& Lines() const { return lines_; }
  QStringList& Lines() { return lines_; }
  void Add(const QString& line) { lines_.append(line); }
  void Clear() { lines_.clear(); }

  // The text before the first "=" of line i; empty for a line without "=".
  QString Name(qsizetype i) const;
  // The text after the first "=" of line i, whole (blanks included).
  QString ValueFromIndex(qsizetype i) const;
  // The first line whose name equals `name` without regard to letter case, or -1.
  qsizetype IndexOfName(const QString& name) const;
  bool Contains(const QString& name) const { return IndexOfName(name) >= 0; }
  // The value of the first line named `name`; empty when there is none.
  QString Value(const QString& name) const;
  // Sets the value of the first line named `name` (the line keeps its own
  // spelling of the name), or appends name=value. An empty value removes the
  // first line of that name.
  void SetValue(const QString& name, const QString& value);

 private:
  QStringList lines_;
  bool latin1_ = false;
  bool byteOrderMark_ = false;
  QString lineBreak_ = QStringLiteral("\n");
};

}  // namespace xylor
