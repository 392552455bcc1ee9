// See text_file_lines.h. The conversions are the table layer's (iconv), so
// "fits the table's code page" means exactly what the table writer accepts.
#include "dbtools/ui/text_file_lines.h"

#include "dbtools/formats/table_util.h"

#include <QFile>

#include <string>
#include <string_view>

namespace xylor {
namespace {

namespace util = dbtools::util;

QString Hex(uint value, int digits) {
  return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

bool IsUtf8Name(const QString& codePage) {
  return codePage.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0 ||
         codePage.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0;
}

// One line in an 8-bit code page. A byte without a character there makes the
// line unreadable: its text gets U+FFFD in that place, for display only.
QString DecodeLine(std::string_view bytes, const std::string& codePage, QString* why) {
  std::string utf8;
  if (util::ToUtf8(bytes, codePage, &utf8)) {
    return QString::fromStdString(utf8);
  }
  // Single-byte code pages: byte by byte shows which one is wrong.
  QString text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (util::ToUtf8(bytes.substr(i, 1), codePage, &utf8)) {
      text += QString::fromStdString(utf8);
      continue;
    }
    if (why->isEmpty()) {
      *why = QStringLiteral("byte 0x%1 at column %2 is no character of code page %3")
                 .arg(Hex(static_cast<unsigned char>(bytes[i]), 2))
                 .arg(text.size() + 1)
                 .arg(QString::fromStdString(codePage));
    }
    text += QChar(QChar::ReplacementCharacter);
  }
  if (why->isEmpty()) {
    *why =
        QStringLiteral("it cannot be read in code page %1").arg(QString::fromStdString(codePage));
  }
  return text;
}

}  // namespace

const QStringList& TextFileCodePages() {
  static const QStringList pages{
      QStringLiteral("windows-1250"), QStringLiteral("windows-1252"),
      QStringLiteral("windows-1251"), QStringLiteral("ISO-8859-2"),
      QStringLiteral("ISO-8859-1"),   QStringLiteral("ISO-8859-15"),
      QStringLiteral("CP852"),        QStringLiteral("CP850"),
  };
  return pages;
}

TextFileLines DecodeTextLines(const QByteArray& bytes, const QString& codePage) {
  TextFileLines result;
  std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  const bool bom = text.substr(0, 3) == "\xEF\xBB\xBF";
  if (bom) {
    text.remove_prefix(3);
  }
  result.utf8 = bom || util::IsValidUtf8(text);
  result.encoding = bom           ? QStringLiteral("UTF-8 with byte order mark")
                    : result.utf8 ? QStringLiteral("UTF-8")
                                  : codePage;
  const std::string page = codePage.toStdString();
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view line = text.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (result.utf8) {
      // A byte order mark with invalid UTF-8 after it: the wrong sequences
      // make their line unreadable, as a wrong byte of a code page does.
      if (util::IsValidUtf8(line)) {
        result.lines.append(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
      } else {
        result.unreadable.insert(static_cast<int>(result.lines.size()),
                                 QStringLiteral("it is not valid UTF-8"));
        result.lines.append(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
      }
    } else {
      QString why;
      result.lines.append(DecodeLine(line, page, &why));
      if (!why.isEmpty()) {
        result.unreadable.insert(static_cast<int>(result.lines.size()) - 1, why);
      }
    }
    begin = next;
  }
  return result;
}

bool ReadTextFileLines(const QString& path, const QString& codePage, TextFileLines* lines,
                       QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("%1: %2").arg(path, file.errorString());
    return false;
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    *error = QStringLiteral("%1: %2").arg(path, file.errorString());
    return false;
  }
  *lines = DecodeTextLines(bytes, codePage);
  return true;
}

std::optional<QString> UnwritableCharacter(const QString& text, const QString& codePage) {
  if (IsUtf8Name(codePage) || codePage.isEmpty()) {
    return std::nullopt;
  }
  const std::string page = codePage.toStdString();
  std::string encoded;
  if (util::FromUtf8(text.toStdString(), page, &encoded)) {
    return std::nullopt;
  }
  for (const char32_t c : text.toUcs4()) {
    const QString one = QString::fromUcs4(&c, 1);
    if (!util::FromUtf8(one.toStdString(), page, &encoded)) {
      return QStringLiteral("the character \"%1\" (U+%2) has no place in code page %3")
          .arg(one, Hex(c, 4), codePage);
    }
  }
  return QStringLiteral("it cannot be written in code page %1").arg(codePage);
}

}  // namespace xylor
