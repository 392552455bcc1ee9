/*
 * Reads and writes a model's parameter file from one table of keys, each with its kind, a bit mask
 * of the readers that honour it, and a setter for a number or a text. LoadModelSetup checks the
 * file for the reader, loads its lines and walks the table in order, applying the keys that reader
 * honours. Strict readers stop at the first number that does not convert, Desktop lists it and
 * keeps the default, and only Library also reads Weather.sql beside the file. SaveModelSetup
 * writes back into the loaded lines, keeping lines it does not set.
 */
#include "modellib/model_setup.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <functional>

#include "common/number_text.h"
#include "common/omk_common.h"

namespace xylor {
namespace {

// Integer and Number are converted and given to the number setter, Text is passed as read,
// TrimmedText after trimming.
enum class Kind { Integer, Number, Text, TrimmedText };

// Bits of the readers that honour a key.
constexpr unsigned kLibrary = 1u << static_cast<unsigned>(SetupReader::Library);
// Each reader's enum value is its bit position: Library is 1, SqlBatch 2, Desktop 4.
constexpr unsigned kSqlBatch = 1u << static_cast<unsigned>(SetupReader::SqlBatch);
constexpr unsigned kDesktop = 1u << static_cast<unsigned>(SetupReader::Desktop);

// One key of the file: its type, who reads it, and where its value goes. The
// defaults are those of a value-initialised ModelSetup. Numbers that do not
// convert are listed in this order.
struct Key {
  const char* name;
  Kind kind;
  // The honouring readers' bits or-ed together; a reader whose bit is absent skips the key,
  // leaving its default.
  unsigned readers;
  // Set only for Integer and Number keys, text only for Text and TrimmedText keys; the other stays
  // empty and is never called.
  std::function<void(ModelSetup&, double)> number;
  std::function<void(ModelSetup&, const QString&)> text;
};

const std::vector<Key>& Keys() {
  // Built once on first use. The order is the reading order, so a strict reader reports the
  // earliest bad key of this list, and BadNumbers follows it too.
  static const std::vector<Key> keys = {
      {"DatabasePath",
       Kind::TrimmedText,
       kLibrary | kDesktop,
       {},
       [](ModelSetup& s, const QString& v) { s.DatabasePath = v; }},
      {"StartDay",
       Kind::Integer,
       kLibrary | kSqlBatch | kDesktop,
       [](ModelSetup& s, double v) { s.Params.StartDay = static_cast<std::int32_t>(v); },
       {}},
      {"parameter_K",
       Kind::Number,
       kLibrary | kSqlBatch | kDesktop,
       [](ModelSetup& s, double v) { s.Params.K = v; },
       {}},
      {"parameter_Glag",
       Kind::Number,
       kLibrary | kDesktop,
       [](ModelSetup& s, double v) { s.Params.Glag = v; },
       {}},
      {"parDayLength",
       Kind::Number,
       kLibrary | kSqlBatch | kDesktop,
       [](ModelSetup& s, double v) { s.Params.DayLength = v; },
       {}},
      {"GeoLambda", Kind::Number, kDesktop, [](ModelSetup& s, double v) { s.GeoLambda = v; }, {}},
      {"GeoPhi", Kind::Number, kDesktop, [](ModelSetup& s, double v) { s.GeoPhi = v; }, {}},
      {"StandardAltitude",
       Kind::Number,
       kLibrary | kDesktop,
       [](ModelSetup& s, double v) { s.Params.StandardAltitude = static_cast<float>(v); },
       {}},
      {"DegPerMavg",
       Kind::Number,
       kDesktop,
       [](ModelSetup& s, double v) { s.Params.DegPerMavg = v; },
       {}},
      {"DegPerMmax",
       Kind::Number,
       kDesktop,
       [](ModelSetup& s, double v) { s.Params.DegPerMmax = v; },
       {}},
      {"SunCalc",
       Kind::Integer,
       kLibrary | kDesktop,
       [](ModelSetup& s, double v) { s.Params.SunCalc = static_cast<std::int32_t>(v); },
       {}},
      {"DEM",
       Kind::TrimmedText,
       kLibrary | kDesktop,
       {},
       [](ModelSetup& s, const QString& v) { s.Dem = v; }},
      {"WeatherActualizeCommand",
       Kind::Text,
       kDesktop,
       {},
       [](ModelSetup& s, const QString& v) { s.WeatherActualizeCommand = v; }},
      {"WeatherActualizeParams",
       Kind::Text,
       kDesktop,
       {},
       [](ModelSetup& s, const QString& v) { s.WeatherActualizeParams = v; }},
  };
  return keys;
}

// A number of the file: "." is the decimal point in every locale, so a model
// reads the same for every user. A file written with a decimal comma (by
// programs that wrote the user's format) is still read. None when the text
// does not convert or is not finite.
std::optional<double> Number(const QString& text, bool integer) {
  const QLocale c = QLocale::c();
  // Conversion errors arrive as EConvertError and, like infinite or NaN results, give none; other
  // exceptions pass through.
  const auto convert = [&](const QString& t) -> std::optional<double> {
    try {
      const double value = integer ? StrToInt(t) : StrToFloat(t, c);
      if (std::isfinite(value)) {
        return value;
      }
    } catch (const EConvertError&) {
    }
    return std::nullopt;
  };
  if (const std::optional<double> value = convert(text)) {
    return value;
  }
  // The decimal-comma retry is only for non-integers with exactly one comma and no point: "0,5"
  // reads as 0.5, while "1,234.5" and "1,2,3" stay unread, as does "12,0" for an integer key.
  if (!integer && text.count(QLatin1Char(',')) == 1 && !text.contains(QLatin1Char('.'))) {
    return convert(QString(text).replace(QLatin1Char(','), QLatin1Char('.')));
  }
  return std::nullopt;
}

// Writes the failure only when the caller asked for it; always false.
bool Fail(SetupError* error, SetupError failure) {
  if (error != nullptr) {
    *error = std::move(failure);
  }
  return false;
}

}  // namespace

std::optional<ModelSetup> LoadModelSetup(const QString& directory, SetupReader reader,
                                         SetupError* error) {
  // Library and SqlBatch require the file; Desktop reads a missing one as a file without keys, so
  // every key keeps its default.
  const bool strict = reader != SetupReader::Desktop;
  const QString path = ExpandDirName(directory) + SetupFileName;
  ModelSetup setup;
  const bool present = !directory.isEmpty() && QFileInfo(path).isFile();
  if (strict && !present) {
    Fail(error, {SetupError::Kind::FileMissing, path, {}, {}, {}});
    return std::nullopt;
  }
  if (QFileInfo::exists(path)) {
    QString why;
    if (!setup.Lines.LoadFromFile(path, &why)) {
      Fail(error, {SetupError::Kind::FileUnreadable, path, {}, {}, why});
      return std::nullopt;
    }
  }

  const unsigned me = 1u << static_cast<unsigned>(reader);
  for (const Key& key : Keys()) {
    if ((key.readers & me) == 0) {
      continue;
    }
    const QString raw = setup.Lines.Value(QLatin1String(key.name));
    if (key.kind == Kind::Text) {
      // Untrimmed and assigned even when empty; the setup is fresh, so empty equals the default.
      key.text(setup, raw);
      continue;
    }
    const QString text = raw.trimmed();
    if (key.kind == Kind::TrimmedText) {
      key.text(setup, text);
      continue;
    }
    // Empty or blank text keeps the default, except that Library requires StandardAltitude and
    // stops with KeyMissing.
    if (text.isEmpty()) {
      if (reader == SetupReader::Library && QLatin1String(key.name) == "StandardAltitude") {
        Fail(error, {SetupError::Kind::KeyMissing, path, key.name, {}, {}});
        return std::nullopt;
      }
      continue;
    }
    const std::optional<double> value = Number(text, key.kind == Kind::Integer);
    if (!value) {
      // Strict readers stop with the key and its trimmed text; Desktop records e.g.
      // "parameter_K=abc" and keeps the default.
      if (strict) {
        Fail(error, {SetupError::Kind::BadNumber, path, key.name, text, {}});
        return std::nullopt;
      }
      setup.BadNumbers.append(QLatin1String(key.name) + "=" + text);
      continue;
    }
    key.number(setup, *value);
  }

  if (reader == SetupReader::Library) {
    // Read from the parameter file's directory, whole and as UTF-8; it is prepared only when the
    // model connects.
    QFile file(QFileInfo(path).absolutePath() + "/Weather.sql");
    if (!file.open(QIODevice::ReadOnly)) {
      Fail(error, {SetupError::Kind::StatementUnreadable, path, {}, {}, file.errorString()});
      return std::nullopt;
    }
    setup.WeatherStatement = QString::fromUtf8(file.readAll());
  }
  return setup;
}

namespace {
// A number as the file holds it: "." whatever the user's locale.
QString Point(double value) {
  // The C locale that Number tries first, so a saved file reads back without the comma retry.
  return FloatToStr(value, QLocale::c());
}
}  // namespace

bool SaveModelSetup(const QString& directory, ModelSetup& setup, QString* error) {
  // Writes into the caller's setup.Lines, so the setup holds the new values even when the save
  // fails.
  KeyValueList& lines = setup.Lines;
  const TModelParams& p = setup.Params;
  lines.SetValue(QStringLiteral("WeatherActualizeCommand"), setup.WeatherActualizeCommand);
  lines.SetValue(QStringLiteral("WeatherActualizeParams"), setup.WeatherActualizeParams);
  lines.SetValue(QStringLiteral("DatabasePath"), setup.DatabasePath);
  lines.SetValue(QStringLiteral("StartDay"), QString::number(p.StartDay));
  lines.SetValue(QStringLiteral("parameter_K"), Point(p.K));
  lines.SetValue(QStringLiteral("parameter_Glag"), Point(p.Glag));
  lines.SetValue(QStringLiteral("parDayLength"), Point(p.DayLength));
  lines.SetValue(QStringLiteral("GeoLambda"), Point(setup.GeoLambda));
  lines.SetValue(QStringLiteral("GeoPhi"), Point(setup.GeoPhi));
  lines.SetValue(QStringLiteral("StandardAltitude"), Point(FloatAsWritten(p.StandardAltitude)));
  lines.SetValue(QStringLiteral("DegPerMavg"), Point(p.DegPerMavg));
  lines.SetValue(QStringLiteral("DegPerMmax"), Point(p.DegPerMmax));
  lines.SetValue(QStringLiteral("SunCalc"), QString::number(p.SunCalc));
  // Only the keys set above change; every other line, including keys of other readers, is saved as
  // it was read.
  return lines.SaveToFile(ExpandDirName(directory) + SetupFileName, error);
}

}  // namespace xylor
