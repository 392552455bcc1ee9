// The lines of a text file a user hands to the field tools (the text import,
// the fill from a file), in whatever encoding it was written: UTF-8 with or
// without a byte order mark is recognised, anything else is read in an 8-bit
// code page the user chooses. And the check that a text can be stored in a
// table's code page, so nothing is ever written as "?" or U+FFFD.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace xylor {

// The 8-bit code pages offered for files that are not UTF-8, as iconv names;
// the first is the default (Central European Windows).
const QStringList& TextFileCodePages();

struct TextFileLines {
  QStringList lines;  // without line ends
  // "UTF-8", "UTF-8 with byte order mark", or the code page the bytes were
  // read in.
  QString encoding;
  bool utf8 = false;
  // Lines (0-based) holding a byte the code page has no character for: why.
  // Their text shows U+FFFD there, for the preview only; they are never
  // written.
  QHash<int, QString> unreadable;
};

// Splits bytes into lines (LF or CR LF; a last line end adds no empty line)
// and decodes them: as UTF-8 when the whole text is valid UTF-8, else in
// codePage.
TextFileLines DecodeTextLines(const QByteArray& bytes, const QString& codePage);

// Reads a file and decodes it as above; false with error when it cannot be
// read.
bool ReadTextFileLines(const QString& path, const QString& codePage, TextFileLines* lines,
                       QString* error);

// Why text cannot be stored in codePage (an iconv name): its first character
// that has no place there; nullopt when all of it fits. UTF-8 holds all.
std::optional<QString> UnwritableCharacter(const QString& text, const QString& codePage);

}  // namespace xylor
