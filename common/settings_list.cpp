/*
 * Reads a settings file into a list of lines and writes the lines back in the same form, keeping
 * the file's encoding, byte order mark and line break style. LoadFromFile sets those three
 * members, and SaveToFile reproduces them. A list built by a constructor keeps the defaults: UTF-8
 * without a mark, with "\n" breaks. Lookups find each line's first "=" and compare names without
 * letter case. SetValue builds on IndexOfName and Name, so an edited line keeps its own spelling
 * of the name.
 */
#include "common/settings_list.h"

#include "common/save_file.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace xylor {

bool KeyValueList::LoadFromFile(const QString& path, QString* error) {
  // Every failure returns through here. The members are not touched, and the reason is stored only
  // when the caller passed error.
  auto fail = [&](const QString& why) {
    if (error) {
      *error = why;
    }
    return false;
  };
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return fail(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
  }
  if (file.size() > kMaxFileBytes) {
    return fail(QStringLiteral("%1 is too large for a settings file").arg(path));
  }
  // Reading one byte past the limit catches a file that grew after the size check, because the
  // size test below then fails.
  QByteArray bytes = file.read(kMaxFileBytes + 1);
  if (file.error() != QFileDevice::NoError || bytes.size() > kMaxFileBytes) {
    return fail(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
  }

  const bool bom = bytes.startsWith("\xEF\xBB\xBF");
  if (bom) {
    bytes.remove(0, 3);
  }
  // A stateless strict decode reports any invalid UTF-8 through hasError. One bad sequence makes
  // the whole file Latin-1, which decodes every byte.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  const bool latin1 = utf8.hasError();
  if (latin1) {
    text = QString::fromLatin1(bytes);
  }

  QString lineBreak = QStringLiteral("\n");
  // The first break sets the style. For "a\r\nb\nc", firstBreak is 2 and text[1] is '\r', so the
  // file is written back with "\r\n" throughout.
  const qsizetype firstBreak = text.indexOf(u'\n');
  if (firstBreak > 0 && text[firstBreak - 1] == u'\r') {
    lineBreak = QStringLiteral("\r\n");
  }
  // "\r\n" is folded before lone '\r' is replaced, so that it becomes one break and not two.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  QStringList lines = text.split(u'\n');
  // A final line break ends the last line; it does not start another.
  if (!lines.isEmpty() && lines.back().isEmpty()) {
    lines.removeLast();
  }

  // The members are assigned only after every step succeeded, so a failed load leaves the list as
  // it was.
  lines_ = std::move(lines);
  latin1_ = latin1;
  byteOrderMark_ = bom;
  lineBreak_ = lineBreak;
  return true;
}

bool KeyValueList::SaveToFile(const QString& path, QString* error,
                              std::optional<QFileDevice::Permissions> permissions) const {
  QString text;
  // Every line, the last one included, is followed by a break. A file that lacked a final break
  // therefore gains one when saved.
  for (const QString& line : lines_) {
    text += line;
    text += lineBreak_;
  }
  QByteArray bytes;
  if (latin1_) {
    bytes = text.toLatin1();
  } else {
    if (byteOrderMark_) {
      bytes = "\xEF\xBB\xBF";
    }
    bytes += text.toUtf8();
  }
  return SaveFileBytes(path, bytes, error, permissions);
}

QString KeyValueList::Name(qsizetype i) const {
  const QString& line = lines_.at(i);
  const qsizetype eq = line.indexOf(u'=');
  return eq < 0 ? QString() : line.left(eq);
}

QString KeyValueList::ValueFromIndex(qsizetype i) const {
  const QString& line = lines_.at(i);
  const qsizetype eq = line.indexOf(u'=');
  return eq < 0 ? QString() : line.mid(eq + 1);
}

qsizetype KeyValueList::IndexOfName(const QString& name) const {
  for (qsizetype i = 0; i < lines_.size(); ++i) {
    const QString& line = lines_[i];
    const qsizetype eq = line.indexOf(u'=');
    // Only the text before the first "=" counts, so "a=b=c" is named "a". Lines without "=" never
    // match.
    if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0) {
      return i;
    }
  }
  return -1;
}

QString KeyValueList::Value(const QString& name) const {
  const qsizetype i = IndexOfName(name);
  return i < 0 ? QString() : ValueFromIndex(i);
}

void KeyValueList::SetValue(const QString& name, const QString& value) {
  const qsizetype i = IndexOfName(name);
  // An empty value deletes the line instead of writing "name=". Value then returns empty either
  // way.
  if (value.isEmpty()) {
    if (i >= 0) {
      lines_.removeAt(i);
    }
    return;
  }
  if (i < 0) {
    lines_.append(name + u'=' + value);
  } else {
    // The line keeps its own spelling of the name.
    lines_[i] = Name(i) + u'=' + value;
  }
}

}  // namespace xylor
