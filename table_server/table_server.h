// The table server's work, without any window: the per-table field map file,
// the model run over every row of a table, and clearing result fields. The
// window TFormXYLORsvr reads its controls, calls these and shows the answer.
//
// Every row of a table is a place (longitude and latitude in degrees, altitude
// in m). The model library (libXYLORlib, through its C exports only) answers
// for one common date; the answer goes back into fields of the same row, one
// posted record at a time, so a failure keeps the rows done before it.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

#include "common/message_sink.h"
#include "common/qdate_values.h"

namespace xylor::dbtools {
class TableDataset;
}

namespace xylor::table_server {

// The field names a table's rows are read from and written to, and the model.
// The members carry the keys of the field map file.
struct FieldMap {
  QString lambda;    // "EditLambda": longitude, degrees east
  QString phi;       // "EditPhi": latitude, degrees north
  QString altitude;  // "EditAltitude": altitude, m (empty value: look it up)
  QString mdate;     // "EditMdate": date of the model result
  QString mval;      // "EditMval": model result, generations
  QString pdate;     // "EditPdate": prognosis date
  QString pval;      // "EditPval": prognosis value, generations
  QString model;     // "cbModel": model name

  bool operator==(const FieldMap&) const = default;
};

// The table's path with its extension replaced by ".ini" ("a/places.dbf" ->
// "a/places.ini"; a name without extension gains ".ini").
QString FieldMapFile(const QString& tablePath);

// Reads the field map file of the table. A missing file leaves *map as it is
// and answers false without an error; an unreadable one answers false with
// *error set. A key the file lacks gives an empty member.
bool LoadFieldMap(const QString& tablePath, FieldMap* map, QString* error);

// Writes all eight keys (other lines of an existing file stay) through a
// temporary file renamed over the old one.
bool SaveFieldMap(const QString& tablePath, const FieldMap& map, QString* error);

// Dates in the user's short date format (common/qdate_values.h).
using xylor::FormatShortDate;
using xylor::ParseShortDate;
using xylor::ShortDateFormat;

// What an operation ends with: the message for the user (empty: none) and
// how many rows it wrote.
struct RunResult {
  bool ok = false;
  MessageKind kind = MessageKind::Information;
  QString message;
  int rowsWritten = 0;
  int rowsSkipped = 0;        // no answer from the model, or no coordinates
  int rowsWithoutPlace = 0;   // of rowsSkipped: longitude or latitude empty
  int rowsWithoutAnswer = 0;  // of rowsSkipped: the model has no answer there
};

// The lines that end every message of a run: rows written, and rows skipped
// with the reasons.
QString RunSummary(const RunResult& run);

// The run of "Calculate": checks the model (InitModel), saves the field map
// file, reads the date (dateText, short date format of `locale`), then for
// every row asks ModelG and writes value, date, prognosis and a looked-up
// altitude. The table is read afresh from its file first, so edits made
// meanwhile elsewhere (the table window) are neither lost nor written back
// stale. The rows are written together when the run ends (one replace of a
// text table); a run that stops at a failing row with the database layer's
// error still writes the rows before it. The message ends with RunSummary.
RunResult Calculate(dbtools::TableDataset* table, const FieldMap& map, const QString& dateText,
                    const QLocale& locale = QLocale());

// Sets each of the fields the table has to value in every row (an invalid
// QVariant: empty); names the table lacks are passed over. Reads the table
// afresh first, like Calculate; stops at the first failing row.
RunResult FillFields(dbtools::TableDataset* table, const QStringList& fields,
                     const QVariant& value);
// btnClearAltit: the altitude field to -1, so the next run looks it up again.
RunResult ClearAltitude(dbtools::TableDataset* table, const FieldMap& map);
// How many rows hold a measured altitude (above 0) that ClearAltitude would
// overwrite; 0 when the table has no such field.
int MeasuredAltitudes(const dbtools::TableDataset& table, const FieldMap& map);
// btnClearModel / btnClearProgn: the date and value fields to empty.
RunResult ClearModelFields(dbtools::TableDataset* table, const FieldMap& map);
RunResult ClearPrognosisFields(dbtools::TableDataset* table, const FieldMap& map);

}  // namespace xylor::table_server
