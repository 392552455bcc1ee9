/*
 * Reads the bytes of a query file into text and writes edited text back in the same form.
 * DecodeQueryFile strips a leading mark and notes CR LF line ends. It decodes as UTF-8 when the
 * bytes are valid UTF-8; otherwise it uses the code page from EightBitCodePage, and falls back to
 * Latin-1 when that conversion fails. The QueryFileText it returns is what EncodeQueryFile takes
 * as `like`, to restore the line ends, code page and mark on the edited text.
 */
#include "desktop/main_window/query_file.h"

#include "dbtools/formats/table_util.h"

#include <langinfo.h>

#include <string>

namespace xylor::desktop {
namespace {

const QByteArray kBom("\xEF\xBB\xBF");

bool IsUtf8(const QString& codePage) {
  return codePage == QLatin1String("UTF-8");
}

}  // namespace

QString EightBitCodePage() {
  // Upper-cased so the checks below also match lower-case names such as "utf-8".
  const QString locale = QString::fromLatin1(nl_langinfo(CODESET)).toUpper();
  // A UTF-8 or 7-bit locale names no 8-bit code page; the files come from
  // Central European Windows machines.
  if (locale.isEmpty() || locale.contains(QLatin1String("UTF")) ||
      locale == QLatin1String("ANSI_X3.4-1968") || locale == QLatin1String("ASCII")) {
    return QStringLiteral("CP1250");
  }
  return locale;
}

QueryFileText DecodeQueryFile(const QByteArray& bytes) {
  QueryFileText file;
  QByteArray body = bytes;
  if (body.startsWith(kBom)) {
    file.byteOrderMark = true;
    body.remove(0, kBom.size());
  }
  // One CR LF anywhere marks the file, so on writing every LF becomes CR LF: "a\r\nb\n" reads as
  // "a\nb\n" and is written back as "a\r\nb\r\n".
  file.crlf = body.contains("\r\n");
  if (dbtools::util::IsValidUtf8(std::string_view(body.constData(), body.size()))) {
    file.codePage = QStringLiteral("UTF-8");
    file.text = QString::fromUtf8(body);
  } else {
    file.codePage = EightBitCodePage();
    std::string out;
    if (dbtools::util::ToUtf8(std::string_view(body.constData(), body.size()),
                              file.codePage.toStdString(), &out)) {
      file.text = QString::fromStdString(out);
    } else {
      // Shown as well as it goes; left unchanged, the file keeps its bytes.
      file.text = QString::fromLatin1(body);
    }
  }
  if (file.crlf) {
    file.text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  }
  return file;
}

std::optional<QByteArray> EncodeQueryFile(const QString& text, const QueryFileText& like,
                                          QString* error) {
  QString body = text;
  if (like.crlf) {
    body.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  }
  QByteArray bytes;
  if (IsUtf8(like.codePage)) {
    bytes = body.toUtf8();
  } else {
    std::string out;
    const QByteArray utf8 = body.toUtf8();
    if (!dbtools::util::FromUtf8(std::string_view(utf8.constData(), utf8.size()),
                                 like.codePage.toStdString(), &out)) {
      // Name the first character that does not fit.
      for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is tried as one character, so a character outside the Basic
        // Multilingual Plane is named whole in the message.
        const qsizetype length = text.at(i).isHighSurrogate() ? 2 : 1;
        const QByteArray one = text.mid(i, length).toUtf8();
        std::string ignored;
        if (!dbtools::util::FromUtf8(std::string_view(one.constData(), one.size()),
                                     like.codePage.toStdString(), &ignored)) {
          if (error) {
            *error = QStringLiteral("The character \"") + text.mid(i, length) +
                     QStringLiteral("\" cannot be written in the code page ") + like.codePage +
                     QStringLiteral(" of the file.");
          }
          return std::nullopt;
        }
        i += length;
      }
      // Reached when each character converts on its own but the whole text does not.
      if (error) {
        *error = QStringLiteral("The text cannot be written in the code page ") + like.codePage +
                 QStringLiteral(" of the file.");
      }
      return std::nullopt;
    }
    bytes = QByteArray::fromStdString(out);
  }
  // Added after conversion, and only when the file that was read began with the mark.
  if (like.byteOrderMark) {
    bytes.prepend(kBom);
  }
  return bytes;
}

}  // namespace xylor::desktop
