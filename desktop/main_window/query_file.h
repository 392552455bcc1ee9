// The model's weather query file ("Weather.sql") as its user wrote it: the
// text is decoded with the encoding the file is in (UTF-8 when its bytes are
// valid UTF-8, else the locale's 8-bit code page, Windows-1250 where the
// locale has none), and a changed text is written back in that encoding, so
// a query written on Windows keeps its accented characters.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace xylor::desktop {

struct QueryFileText {
  QString text;
  QString codePage;  // "UTF-8" or an iconv name such as "CP1250"
  bool byteOrderMark = false;
  bool crlf = false;  // lines end in CR LF
};

// The 8-bit code page a file that is not UTF-8 is read in.
QString EightBitCodePage();

// Decodes the bytes of a query file.
QueryFileText DecodeQueryFile(const QByteArray& bytes);

// The bytes of text in the encoding of `like`; nullopt, with *error naming
// the first character the encoding cannot hold, when it cannot.
std::optional<QByteArray> EncodeQueryFile(const QString& text, const QueryFileText& like,
                                          QString* error);

}  // namespace xylor::desktop
