// See table_server.h.
#include "table_server/table_server.h"

#include <QDate>
#include <QFileInfo>
#include <QTime>

#include <algorithm>
#include <cmath>

#include "common/date_time.h"
#include "common/number_text.h"
#include "common/omk_common.h"
#include "common/qdate_values.h"
#include "common/settings_list.h"
#include "dbtools/connections/table_dataset.h"
#include "modellib/xylorlib.h"

namespace xylor::table_server {

namespace {

using dbtools::FieldType;
using dbtools::TableDataset;

struct MapKey {
  const char* key;
  QString FieldMap::*member;
};

constexpr MapKey kMapKeys[] = {
    {"EditLambda", &FieldMap::lambda},     {"EditPhi", &FieldMap::phi},
    {"EditAltitude", &FieldMap::altitude}, {"EditMdate", &FieldMap::mdate},
    {"EditMval", &FieldMap::mval},         {"EditPdate", &FieldMap::pdate},
    {"EditPval", &FieldMap::pval},         {"cbModel", &FieldMap::model},
};

RunResult Fail(MessageKind kind, const QString& message) {
  RunResult r;
  r.kind = kind;
  r.message = message;
  return r;
}

// Ends a run over the rows: writes what was posted and puts the summary under
// the message. A run stopped by an error keeps its error first; a failed write
// makes the whole run fail, with nothing written.
RunResult Finish(dbtools::TableDataset* table, RunResult run) {
  QString error;
  if (!table->EndUpdates(&error)) {
    run.message = run.ok ? error : run.message + QLatin1Char('\n') + error;
    run.ok = false;
    run.kind = MessageKind::Error;
    run.rowsWritten = 0;
  }
  const QString summary = RunSummary(run);
  run.message = run.message.isEmpty() ? summary : run.message + QLatin1Char('\n') + summary;
  return run;
}

// Reads the table again from its file (see Calculate).
bool Reload(TableDataset* table, QString* error) {
  if (!table->IsOpen()) {
    *error = QStringLiteral("No data table is open.");
    return false;
  }
  const QString path = table->Path();
  return table->Open(path, error);
}

// What a date value becomes in a field: a date field the date (the whole
// day), a timestamp field the date and time, a text field ISO text. Table
// files take dates as dates, never as day numbers.
QVariant DateFor(const TableDataset& table, const QString& field, double date) {
  const int i = table.FieldIndex(field);
  if (i < 0) {
    return date;  // SetValue reports the missing field
  }
  switch (table.Content().fields[static_cast<std::size_t>(i)].type) {
    case FieldType::Date:
      return QDateOf(date);
    case FieldType::Timestamp: {
      const auto millis = static_cast<int>(
          std::min(std::llround((date - std::floor(date)) * 86400000.0), 86399999LL));
      return QString::fromStdString(FormatIsoDate(std::floor(date))) +
             QTime(0, 0).addMSecs(millis).toString(QStringLiteral(" HH:mm:ss.zzz"));
    }
    case FieldType::Text:
      return QString::fromStdString(FormatIsoDate(date));
    default:
      return date;
  }
}

// A coordinate of the current row; nullopt with *error empty for an empty
// field, nullopt with *error set for an unknown field or a non-number.
std::optional<double> Coordinate(const TableDataset& table, const QString& field, QString* error) {
  error->clear();
  return table.Number(field, error);
}

// The altitude of the current row, read as text: empty gives -1.
std::optional<float> Altitude(const TableDataset& table, const QString& field, QString* error) {
  QString text;
  if (!table.Text(field, &text, error)) {
    return std::nullopt;
  }
  text = text.trimmed();
  if (text.isEmpty()) {
    return -1.0f;
  }
  try {
    const double value = OMKStrToFloat(text);
    if (const std::optional<float> altitude = FloatInRange(value)) {
      return altitude;
    }
    *error = QStringLiteral("Field '%1': %2 is outside the float range").arg(field, text);
    return std::nullopt;
  } catch (const EConvertError& e) {
    *error = QStringLiteral("Field '%1': %2").arg(field, QString::fromUtf8(e.what()));
    return std::nullopt;
  }
}

}  // namespace

QString RunSummary(const RunResult& run) {
  QString text = QStringLiteral("Rows written: %1").arg(run.rowsWritten);
  if (run.rowsSkipped > 0) {
    QStringList why;
    if (run.rowsWithoutPlace > 0) {
      why << QStringLiteral("no longitude or latitude: %1").arg(run.rowsWithoutPlace);
    }
    if (run.rowsWithoutAnswer > 0) {
      why << QStringLiteral("no answer from the model: %1").arg(run.rowsWithoutAnswer);
    }
    text += QStringLiteral("\nRows skipped: %1 (%2)").arg(run.rowsSkipped).arg(why.join(", "));
  }
  return text;
}

QString FieldMapFile(const QString& tablePath) {
  const QFileInfo info(tablePath);
  const QString suffix = info.suffix();
  const QString base = suffix.isEmpty() ? tablePath : tablePath.chopped(suffix.size() + 1);
  return base + QStringLiteral(".ini");
}

bool LoadFieldMap(const QString& tablePath, FieldMap* map, QString* error) {
  const QString file = FieldMapFile(tablePath);
  if (!QFileInfo(file).isFile()) {
    return false;
  }
  KeyValueList list;
  if (!list.LoadFromFile(file, error)) {
    return false;
  }
  for (const MapKey& k : kMapKeys) {
    map->*k.member = list.Value(QString::fromLatin1(k.key));
  }
  return true;
}

bool SaveFieldMap(const QString& tablePath, const FieldMap& map, QString* error) {
  const QString file = FieldMapFile(tablePath);
  KeyValueList list;
  if (QFileInfo(file).isFile() && !list.LoadFromFile(file, error)) {
    return false;
  }
  for (const MapKey& k : kMapKeys) {
    // Written directly: SetValue would drop a key whose value is empty, and
    // the file keeps all eight.
    const QString key = QString::fromLatin1(k.key);
    const QString line = key + QLatin1Char('=') + map.*k.member;
    const qsizetype i = list.IndexOfName(key);
    if (i >= 0) {
      list.Lines()[i] = line;
    } else {
      list.Add(line);
    }
  }
  return list.SaveToFile(file, error);
}

RunResult Calculate(TableDataset* table, const FieldMap& map, const QString& dateText,
                    const QLocale& locale) {
  if (!table->IsOpen()) {
    return Fail(MessageKind::Error, QStringLiteral("No data table is open."));
  }
  const QString name = map.model;
  if (name.isEmpty()) {
    return Fail(MessageKind::Warning, QStringLiteral("Select model firstly."));
  }
  const QByteArray model = name.toUtf8();
  if (!InitModel(model.constData())) {
    return Fail(MessageKind::Warning, QStringLiteral("Model %1 cannot be initialized.").arg(name));
  }
  QString error;
  if (!SaveFieldMap(table->Path(), map, &error)) {
    return Fail(MessageKind::Error, error);
  }
  const std::optional<double> date = ParseShortDate(dateText, locale);
  if (!date) {
    return Fail(MessageKind::Error, QStringLiteral("'%1' is not a valid date").arg(dateText));
  }
  if (!Reload(table, &error)) {
    return Fail(MessageKind::Error, error);
  }

  // An empty altitude name means the table keeps no altitude: every place is
  // looked up and nothing is written back.
  const bool hasAltitude = !map.altitude.isEmpty();
  RunResult run;
  table->BeginUpdates();
  int row = 0;
  for (bool more = table->First(); more; more = table->Next()) {
    ++row;
    auto stop = [&](const QString& message) {
      table->Cancel();
      run.kind = MessageKind::Error;
      run.message = message;
      return Finish(table, run);
    };
    double d = *date;  // ModelG moves it to the last day computed
    const std::optional<double> lambda = Coordinate(*table, map.lambda, &error);
    if (!error.isEmpty()) {
      return stop(error);
    }
    const std::optional<double> phi = Coordinate(*table, map.phi, &error);
    if (!error.isEmpty()) {
      return stop(error);
    }
    float altitude = -1;
    if (hasAltitude) {
      const std::optional<float> a = Altitude(*table, map.altitude, &error);
      if (!a) {
        return stop(error);
      }
      altitude = *a;
    }
    if (!lambda || !phi) {
      // A place without coordinates has no answer; asking for (0, 0) would
      // write a made-up one.
      ++run.rowsSkipped;
      ++run.rowsWithoutPlace;
      continue;
    }
    const float altitude0 = altitude;
    double prognosisValue = 0;
    double lastDate = d;
    double prognosisDate = 0;
    bool terminated = false;
    const double result = ModelG(model.constData(), *lambda, *phi, &d, &altitude, &prognosisValue,
                                 &lastDate, &prognosisDate, &terminated);
    if (!(result >= -1)) {
      // A failed run (refused place, database or weather error) stops here;
      // only a model without an answer leaves the row as it is.
      char why[1024];
      if (GetLastRunError(why, sizeof why) > XYLOR_RUN_NO_MODEL) {
        return stop(QStringLiteral("Row %1: %2").arg(row).arg(QString::fromUtf8(why)));
      }
      ++run.rowsSkipped;
      ++run.rowsWithoutAnswer;
      continue;
    }
    if (!table->Edit(&error)) {
      return stop(error);
    }
    if (hasAltitude && altitude != altitude0 && altitude > 0 &&
        !table->SetValue(map.altitude, FloatAsWritten(altitude), &error)) {
      return stop(error);
    }
    if (!table->SetValue(map.mdate, DateFor(*table, map.mdate, lastDate), &error) ||
        !table->SetValue(map.mval, result, &error) ||
        !table->SetValue(map.pdate, DateFor(*table, map.pdate, prognosisDate), &error) ||
        !table->SetValue(map.pval, prognosisValue, &error) || !table->Post(&error)) {
      return stop(error);
    }
    ++run.rowsWritten;
  }
  run.ok = true;
  run.kind = MessageKind::Information;
  run.message = QStringLiteral("Completed.");
  return Finish(table, run);
}

RunResult FillFields(TableDataset* table, const QStringList& fields, const QVariant& value) {
  QString error;
  if (!Reload(table, &error)) {
    return Fail(MessageKind::Error, error);
  }
  QStringList present;
  for (const QString& f : fields) {
    if (!f.isEmpty() && table->FieldIndex(f) >= 0) {
      present << f;
    }
  }
  RunResult run;
  run.ok = true;
  if (present.isEmpty()) {
    run.message = QStringLiteral("The table has none of the fields to clear.");
    return run;
  }
  table->BeginUpdates();
  for (bool more = table->First(); more; more = table->Next()) {
    for (const QString& f : present) {
      if (!table->SetValue(f, value, &error)) {
        table->Cancel();
        run.ok = false;
        run.kind = MessageKind::Error;
        run.message = error;
        return Finish(table, run);
      }
    }
    if (!table->Post(&error)) {
      run.ok = false;
      run.kind = MessageKind::Error;
      run.message = error;
      return Finish(table, run);
    }
    ++run.rowsWritten;
  }
  run.message = QStringLiteral("Cleared %1.").arg(present.join(QStringLiteral(", ")));
  return Finish(table, run);
}

int MeasuredAltitudes(const TableDataset& table, const FieldMap& map) {
  if (map.altitude.isEmpty() || table.FieldIndex(map.altitude) < 0) {
    return 0;
  }
  // Counted on a copy of the dataset's position: the caller's stays put.
  TableDataset copy = table;
  int measured = 0;
  QString error;
  for (bool more = copy.First(); more; more = copy.Next()) {
    const std::optional<double> a = copy.Number(map.altitude, &error);
    if (a && *a > 0) {
      ++measured;
    }
  }
  return measured;
}

RunResult ClearAltitude(TableDataset* table, const FieldMap& map) {
  return FillFields(table, {map.altitude}, -1.0);
}

RunResult ClearModelFields(TableDataset* table, const FieldMap& map) {
  return FillFields(table, {map.mdate, map.mval}, QVariant());
}

RunResult ClearPrognosisFields(TableDataset* table, const FieldMap& map) {
  return FillFields(table, {map.pdate, map.pval}, QVariant());
}

}  // namespace xylor::table_server
