// See access_export.h.
#include "dbtools/connections/access_export.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cmath>

#include "common/settings/app_directories.h"
#include "common/settings_list.h"
#include "dbtools/connections/copy_layout.h"
#include "dbtools/connections/database.h"
#include "dbtools/connections/mssql_settings.h"
#include "dbtools/connections/odbc_settings.h"
#include "dbtools/formats/table_util.h"
#include "dbtools/formats/value_class.h"

namespace xylor::dbtools {

namespace {

// MapExportColumns gives a text column a MEMO definition when its declared or observed width
// exceeds this; otherwise the column becomes text(width).
constexpr int kMaxTextWidth = 255;  // wider text goes into a MEMO column

// The settings file, read whole.
bool LoadSettings(const QString& path, KeyValueList* settings, QString* error) {
  // A missing file gets its own message. Any other read failure takes the message from
  // LoadFromFile.
  if (!QFileInfo::exists(path)) {
    *error = QStringLiteral("File ") + path + QStringLiteral(" with ODBC settings does not exist!");
    return false;
  }
  return settings->LoadFromFile(path, error);
}

// The extension in lower case with its dot: "Data.MDB" gives ".mdb". A name without an extension
// gives an empty string, which never matches any configured extension.
QString Suffix(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  return suffix.isEmpty() ? QString() : u'.' + suffix;
}

// Splits the semicolon-separated Extensions setting, then trims, lower-cases and adds a leading
// dot where one is missing: "mdb; .ACCDB" gives ".mdb" and ".accdb". Empty entries are dropped.
QStringList Extensions(const KeyValueList& settings) {
  QStringList list;
  for (QString e : settings.Value(QStringLiteral("Extensions")).split(u';', Qt::SkipEmptyParts)) {
    e = e.trimmed().toLower();
    if (!e.isEmpty()) {
      list << (e.startsWith(u'.') ? e : u'.' + e);
    }
  }
  return list;
}

// Whether the configured driver writes files of this kind; otherwise why not.
bool CheckDestinationKind(const QString& fileName, const KeyValueList& settings, QString* error) {
  const QString suffix = Suffix(fileName);
  const QStringList allowed = Extensions(settings);
  if (allowed.contains(suffix)) {
    return true;
  }
  const QString driver = settings.Value(QStringLiteral("Driver"));
  // Access suffixes get the longer message that names the drivers able to write them. Any other
  // unlisted suffix gets the short message. Both messages list the extensions the configured
  // driver writes.
  if (suffix == QLatin1String(".mdb") || suffix == QLatin1String(".accdb")) {
    *error = QStringLiteral(
                 "Cannot export to %1: Microsoft Access files are written only by an Access "
                 "ODBC driver (\"Microsoft Access Driver (*.mdb, *.accdb)\" of the Microsoft "
                 "Access Database Engine on Windows, or a commercial Access ODBC driver for "
                 "Linux; the free mdbtools driver only reads them). The configured driver \"%2\" "
                 "writes %3 files.")
                 .arg(fileName, driver, allowed.join(QStringLiteral(", ")));
    return false;
  }
  *error = QStringLiteral("Cannot export to %1: the configured ODBC driver \"%2\" writes %3 files.")
               .arg(fileName, driver, allowed.join(QStringLiteral(", ")));
  return false;
}

// A copy of the template, written whole or not at all.
bool CreateFromTemplate(const QString& fileName, QString* error) {
  const QString templatePath = EmptyDatabaseTemplate(fileName);
  QFile source(templatePath);
  // QSaveFile writes to a temporary file and replaces fileName only on commit. A failed read, a
  // short write or a failed commit therefore leaves no partial database behind.
  QSaveFile target(fileName);
  QString reason;
  if (!source.open(QIODevice::ReadOnly)) {
    reason = templatePath + QStringLiteral(": ") + source.errorString();
  } else if (!target.open(QIODevice::WriteOnly)) {
    reason = target.errorString();
  } else {
    const QByteArray bytes = source.readAll();
    // A short write and a failed commit are both reported with the target's error string.
    if (target.write(bytes) != bytes.size() || !target.commit()) {
      reason = target.errorString();
    }
  }
  if (!reason.isEmpty()) {
    *error = QStringLiteral("Cannot copy/create file ") + fileName + QStringLiteral(" (") + reason +
             u')';
    return false;
  }
  return true;
}

// Registers the data source and opens the connection kAccessDataSourceName.
bool Connect(const QString& fileName, const QString& settingsFile, QString* error) {
  // The DSN is given the file's absolute path. The connection is opened only when the DSN was
  // registered.
  const QString dsn = QString::fromLatin1(kAccessDataSourceName);
  return SetAccessDSN(dsn, QFileInfo(fileName).absoluteFilePath(), settingsFile, error) &&
         OpenOdbc(dsn, QStringLiteral("DSN=") + dsn + u';', error);
}

// Quotes with the driver's identifier quote, doubling it inside the name
// (QODBC's own escaping would split a name at its dots).
QString Quote(const QSqlDatabase& db, const QString& name) {
  // Probes the driver by escaping "x". A three-character result that does not start with x, such
  // as `x`, supplies the quote character; otherwise a double quote is used. Inside the name the
  // quote is doubled, so a"b becomes "a""b".
  QChar quote = u'"';
  const QString probe = db.driver()->escapeIdentifier(QStringLiteral("x"), QSqlDriver::TableName);
  if (probe.size() == 3 && probe.at(0) != u'x') {
    quote = probe.at(0);
  }
  QString body = name;
  body.replace(quote, QString(quote) + quote);
  return quote + body + quote;
}

bool IsoDateText(const QString& text) {
  // Accepts YYYY-MM-DD text, optionally followed by a space or T and hh:mm. Seconds and a fraction
  // of a second are optional.
  static const QRegularExpression date(
      QStringLiteral(R"(^\d{4}-\d{2}-\d{2}([ T]\d{2}:\d{2}(:\d{2}(\.\d+)?)?)?$)"));
  return date.match(text).hasMatch();
}

QVariant DateTimeValue(const QVariant& value) {
  if (value.metaType().id() == QMetaType::QDate || value.metaType().id() == QMetaType::QDateTime) {
    return value;
  }
  const QString text = value.toString();
  // Ten characters is a bare date. Longer text is read as a date-time after its space separator is
  // turned into T, the form ISODateWithMs reads.
  if (text.size() == 10) {
    return QDate::fromString(text, Qt::ISODate);
  }
  QString iso = text;
  iso.replace(u' ', u'T');
  return QDateTime::fromString(iso, Qt::ISODateWithMs);
}

// The value to bind, or an invalid QVariant when the column stays empty. A
// number the column's kind cannot take exactly is passed on unchanged, for
// the destination check to refuse.
QVariant ExportValue(const ExportColumn& column, const QVariant& value) {
  // Both a null value and an invalid value give an invalid QVariant, which the copier binds as a
  // typed null.
  if (!value.isValid() || value.isNull()) {
    return {};
  }
  // Empty text leaves the column empty (numbers are never empty text).
  if (value.metaType().id() == QMetaType::QString && value.toString().isEmpty()) {
    return {};
  }
  switch (column.kind) {
    case ExportColumn::Kind::Text:
      return value.toString();
    // Goes through decimal text: the value is written with no fraction digits and then parsed as
    // an integer. If any step yields nothing, the original value goes on for ColumnHoldsExactly to
    // judge.
    case ExportColumn::Kind::Integer: {
      const auto number = DecimalOf(value);
      const auto whole = number ? util::FixedText(*number, 0) : std::nullopt;
      const auto n = whole ? util::ParseInt(*whole) : std::nullopt;
      return n ? QVariant(qlonglong{*n}) : value;
    }
    case ExportColumn::Kind::Boolean:
      // Written as 1 or 0, which fits the SMALLINT column that MapExportColumns defines for
      // booleans.
      return value.toBool() ? 1 : 0;
    case ExportColumn::Kind::Float: {
      // Doubles pass through unchanged. Any other value is parsed from its text as an exact
      // double, and a value that does not parse is passed on unchanged.
      if (value.metaType().id() == QMetaType::Double) {
        return value;
      }
      const auto d = util::ParseExactDouble(value.toString().toStdString());
      return d ? QVariant(*d) : value;
    }
    case ExportColumn::Kind::DateTime:
      return DateTimeValue(value);
  }
  // Reached only for a kind outside the enum's cases; the column stays empty.
  return {};
}

// The type of the null bound for an empty column. It matches the type ExportValue binds for a
// value of that kind, so booleans share the integer type.
QMetaType NullType(ExportColumn::Kind kind) {
  switch (kind) {
    case ExportColumn::Kind::Integer:
    case ExportColumn::Kind::Boolean:
      return QMetaType::fromType<qlonglong>();
    case ExportColumn::Kind::Float:
      return QMetaType::fromType<double>();
    case ExportColumn::Kind::DateTime:
      return QMetaType::fromType<QDateTime>();
    case ExportColumn::Kind::Text:
      break;
  }
  return QMetaType::fromType<QString>();
}

// QSqlQueryModel fetches in batches. rowCount covers the whole dataset only after every batch is
// fetched, and both the column scan and the copy loop depend on that.
void FetchAll(QSqlQueryModel& source) {
  while (source.canFetchMore()) {
    source.fetchMore();
  }
}

// Everything done on the open connection, inside one transaction.
class Copier {
 public:
  // Keeps references to source and options, so both must outlive the copier. In
  // ExportToFileDatabase it lives inside a single block.
  Copier(QSqlQueryModel& source, const QSqlDatabase& db, const QString& table,
         const FileDatabaseExportOptions& options, FileDatabaseExportResult* result)
      : source_(source), db_(db), table_(table), options_(options), result_(result) {}

  // Order: resolve the table's own name, then append to it or create it, then write the ID note,
  // prepare one INSERT and bind it once per row. Any false return leaves error set, and the caller
  // rolls the transaction back.
  bool Run(QString* error) {
    const QList<ExportColumn> columns = MapExportColumns(source_);
    QString existing;
    // Names match without regard to case, and the destination's own spelling is then used. If
    // several tables match, the last one listed wins.
    for (const QString& name : db_.tables(QSql::Tables)) {
      if (name.compare(table_, Qt::CaseInsensitive) == 0) {
        existing = name;
      }
    }
    if (!existing.isEmpty()) {
      table_ = existing;
    }
    const QString quoted = Quote(db_, table_);
    qint64 firstId = 0;
    QList<ExportColumn> written;
    bool writeId = true;
    // Appending: IDs continue after the current row count, so a table with 40 rows gets new IDs
    // from 41. Only source columns the table already has are written, and ID is written only if
    // the table has that field.
    if (!existing.isEmpty() && options_.existingTable == ExistingTableAction::Append) {
      QSqlQuery count(db_);
      if (!count.exec(QStringLiteral("SELECT COUNT(*) FROM ") + quoted) || !count.next()) {
        return Fail(count, error);
      }
      firstId = count.value(0).toLongLong();
      const QSqlRecord destination = db_.record(table_);
      writeId = destination.indexOf(QStringLiteral("ID")) >= 0;
      for (const ExportColumn& column : columns) {
        if (destination.indexOf(column.name) >= 0) {
          written << column;
        }
      }
    } else {
      // Any other action on an existing table drops it. The new table has ID as an integer first,
      // followed by every mapped column, and all of those columns are written.
      QSqlQuery ddl(db_);
      if (!existing.isEmpty() && !ddl.exec(QStringLiteral("DROP TABLE ") + quoted)) {
        return Fail(ddl, error);
      }
      QString create = QStringLiteral("CREATE TABLE ") + quoted + QStringLiteral("\r\n(") +
                       Quote(db_, QStringLiteral("ID")) + QStringLiteral(" integer");
      for (const ExportColumn& column : columns) {
        create += QStringLiteral(",\r\n") + Quote(db_, column.name) + column.definition;
      }
      create += QStringLiteral("\r\n)");
      if (!ddl.exec(create)) {
        return Fail(ddl, error);
      }
      written = columns;
      result_->tableCreated = true;
    }

    // Only the column mapped from a source field named ID has keepsSourceId. The note tells
    // whether its values survived under the renamed column or were dropped because the appended
    // table lacks that column.
    for (const ExportColumn& column : columns) {
      if (!column.keepsSourceId) {
        continue;
      }
      const QString field = source_.record().fieldName(column.sourceColumn);
      note_ = written.contains(column)
                  ? QStringLiteral(
                        "The source field %1 was replaced by the record numbers in "
                        "[ID]; its values were kept in field %2.")
                        .arg(field, column.name)
                  : QStringLiteral(
                        "The source field %1 was replaced by the record numbers in "
                        "[ID]; its values were not written, as table %2 has no field "
                        "%3.")
                        .arg(field, table_, column.name);
    }

    // Placeholders are positional. The ID slot, when present, comes first, which is the order in
    // which the loop binds values.
    QStringList names, marks;
    if (writeId) {
      names << Quote(db_, QStringLiteral("ID"));
      marks << QStringLiteral("?");
    }
    for (const ExportColumn& column : written) {
      names << Quote(db_, column.name);
      marks << QStringLiteral("?");
    }
    // What the destination's columns are, to check each value against.
    QSqlRecord destination;
    {
      // WHERE 1 = 0 returns no rows but does return the destination's field types, which each
      // value is checked against before it is bound.
      QSqlQuery probe(db_);
      if (!probe.exec(QStringLiteral("SELECT * FROM ") + quoted + QStringLiteral(" WHERE 1 = 0"))) {
        return Fail(probe, error);
      }
      destination = probe.record();
    }
    QSqlQuery insert(db_);
    if (!insert.prepare(QStringLiteral("INSERT INTO ") + quoted + QStringLiteral(" (") +
                        names.join(u',') + QStringLiteral(") VALUES (") + marks.join(u',') +
                        u')')) {
      return Fail(insert, error);
    }
    FetchAll(source_);
    const int rows = source_.rowCount();
    // The model's query, walked directly: a record per row would copy every
    // field's name and type too.
    QSqlQuery records = source_.query();
    // The progress denominator is rows + 1 + firstId. With 100 rows into an empty table, row 50
    // reports lround(5000 / 101) = 50 % and the last row reports 99 %.
    const double total = rows + 1.0 + static_cast<double>(firstId);
    int lastPercent = -1;
    for (int row = 0; row < rows; ++row) {
      // The step callback is asked before each record; a false answer cancels the export.
      if (!GoOn(options_.step, row, rows)) {
        return Cancelled(error);
      }
      // Positions the model's own query on the row. A failed seek ends the copy with the driver's
      // message.
      if (!records.seek(row)) {
        *error = QStringLiteral("Record %1 of the dataset cannot be read: ").arg(row + 1) +
                 records.lastError().text();
        return false;
      }
      int slot = 0;
      if (writeId) {
        insert.bindValue(slot++, firstId + row + 1);
      }
      for (const ExportColumn& column : written) {
        const QVariant value = ExportValue(column, records.value(column.sourceColumn));
        QString why;
        // Only non-empty values are checked. A value the destination field cannot hold exactly
        // stops the whole export, naming the record and the field, instead of being stored
        // altered.
        if (value.isValid() && !ColumnHoldsExactly(destination.field(column.name), value, &why)) {
          *error = QStringLiteral("Record %1, field %2: ").arg(row + 1).arg(column.name) + why;
          return false;
        }
        // An empty column binds a null of its kind's type.
        insert.bindValue(slot++, value.isValid() ? value : QVariant(NullType(column.kind)));
      }
      if (!insert.exec()) {
        *error = QStringLiteral("Record %1: ").arg(row + 1) + insert.lastError().text();
        return false;
      }
      ++result_->rowsWritten;
      // Progress is reported only when the rounded percent changes.
      if (options_.progress) {
        const int percent =
            static_cast<int>(std::lround(static_cast<double>(row + 1) * 100.0 / total));
        if (percent != lastPercent) {
          options_.progress(percent);
          lastPercent = percent;
        }
      }
    }
    // The last chance to cancel: the commit writes the file.
    if (!GoOn(options_.step, rows, rows)) {
      return Cancelled(error);
    }
    return true;
  }

  // A warning for the summary; empty when there is none.
  const QString& note() const { return note_; }

 private:
  // Sets the cancelled flag, which ExportToFileDatabase uses to choose between its cancelled and
  // failed messages.
  bool Cancelled(QString* error) {
    *error = QString::fromLatin1(kCancelledByUser);
    result_->cancelled = true;
    return false;
  }
  // When the driver's error text is blank, the failed statement's own text is reported instead.
  static bool Fail(const QSqlQuery& query, QString* error) {
    *error = query.lastError().text();
    if (error->trimmed().isEmpty()) {
      *error = QStringLiteral("The statement failed: ") + query.lastQuery();
    }
    return false;
  }

  QSqlQueryModel& source_;
  QSqlDatabase db_;
  // Replaced in Run by the existing table's own spelling when a table matches without regard to
  // case.
  QString table_;
  const FileDatabaseExportOptions& options_;
  FileDatabaseExportResult* result_;
  QString note_;
};

}  // namespace

// Decided by the lower-cased suffix alone. Whether the configured driver writes that kind is
// decided separately by CheckDestinationKind.
bool IsFileDatabaseName(const QString& fileName) {
  static const QStringList kinds = {QStringLiteral(".mdb"), QStringLiteral(".accdb"),
                                    QStringLiteral(".sqlite"), QStringLiteral(".sqlite3"),
                                    QStringLiteral(".db3")};
  return kinds.contains(Suffix(fileName));
}

QString DefaultAccessSettingsFile() {
  return GetCommonFilePath(QString::fromLatin1(kAccessSettingsFileName), true);
}

// NewEmptyDB plus the destination's suffix, taken from CommonOMKPath or else from the program's
// directory. For example, out.accdb uses NewEmptyDB.accdb.
QString EmptyDatabaseTemplate(const QString& destination) {
  QString directory = CommonOMKPath;
  if (directory.isEmpty()) {
    directory = QCoreApplication::applicationDirPath() + u'/';
  }
  return directory + QStringLiteral("NewEmptyDB") + Suffix(destination);
}

// Writes the DSN's Driver and file entries, plus whichever of DriverId, FIL, SafeTransactions and
// UID the settings contain. It then lists the DSN under ODBC Data Sources with the AODBC value,
// writing only entries that differ and stopping at the first write that fails.
bool SetAccessDSN(const QString& dsn, const QString& databaseFile, const QString& settingsFile,
                  QString* error) {
  KeyValueList settings;
  if (!LoadSettings(settingsFile, &settings, error)) {
    return false;
  }
  const DsnScope scope = RegKeyRoot(settings.Value(QStringLiteral("RegKey")));
  // unixODBC takes the driver as a library path or as a name of odbcinst.ini.
  const QString driver = settings.Value(QStringLiteral("Driver"));
  // A driver that is not an absolute path must be a name unixODBC lists, compared without regard
  // to case.
  if (!driver.startsWith(u'/') && !InstalledDrivers().contains(driver, Qt::CaseInsensitive)) {
    *error = QStringLiteral("ODBC driver \"") + driver +
             QStringLiteral("\" is neither a path nor a driver known to unixODBC.");
    return false;
  }
  // A DBQ in the settings overrides the file being exported. FileKey names the entry that holds
  // the file and defaults to DBQ.
  QString file = settings.Value(QStringLiteral("DBQ"));
  if (file.isEmpty()) {
    file = databaseFile;
  }
  QString fileKey = settings.Value(QStringLiteral("FileKey"));
  if (fileKey.isEmpty()) {
    fileKey = QStringLiteral("DBQ");
  }
  QList<std::pair<QString, QString>> entries = {{QStringLiteral("Driver"), driver},
                                                {fileKey, file}};
  for (const char* key : {"DriverId", "FIL", "SafeTransactions", "UID"}) {
    const QString name = QString::fromLatin1(key);
    if (settings.Contains(name)) {
      entries.append({name, settings.Value(name)});
    }
  }
  for (const auto& [key, value] : entries) {
    if (!WriteRegValueIfDiffers(scope, dsn, key, value)) {
      *error = QStringLiteral("Cannot write the ODBC entry %1 of %2 into %3.")
                   .arg(key, dsn, DataSourceFile(scope));
      return false;
    }
  }
  if (!WriteRegValueIfDiffers(scope, QStringLiteral("ODBC Data Sources"), dsn,
                              settings.Value(QStringLiteral("AODBC")))) {
    *error = QStringLiteral("Cannot list the ODBC data source %1 in %2.")
                 .arg(dsn, DataSourceFile(scope));
    return false;
  }
  return true;
}

// Works in two passes. The first maps field types to kinds and definitions. The second scans every
// value to widen integers to BIGINT, demote inexact numbers to text, turn text that is all ISO
// dates into DATETIME and size text columns.
QList<ExportColumn> MapExportColumns(QSqlQueryModel& source) {
  FetchAll(source);
  const QSqlRecord record = source.record();
  QList<ExportColumn> columns;
  for (int i = 0; i < record.count(); ++i) {
    const QSqlField field = record.field(i);
    ExportColumn column;
    column.sourceColumn = i;
    column.name = field.name();
    // Renamed to ID_SRC, then ID_SRC2, ID_SRC3 and so on until no source field has that name.
    if (field.name().compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0) {
      // [ID] numbers the records; the user's ids go beside it under a name
      // no other source field has.
      column.keepsSourceId = true;
      column.name = QStringLiteral("ID_SRC");
      for (int n = 2; record.indexOf(column.name) >= 0; ++n) {
        column.name = QStringLiteral("ID_SRC%1").arg(n);
      }
    }
    // Text columns get their definition only in the second pass. Text of a type other than
    // QString, and byte fields, get no column at all, so sourceColumn can differ from the column's
    // position in the list.
    const int type = field.metaType().id();
    switch (ClassOfType(type)) {
      case ValueClass::Integer:
        column.definition =
            IsSmallIntegerType(type) ? QStringLiteral(" SMALLINT") : QStringLiteral(" INTEGER");
        column.kind = ExportColumn::Kind::Integer;
        break;
      case ValueClass::Boolean:
        column.definition = QStringLiteral(" SMALLINT");
        column.kind = ExportColumn::Kind::Boolean;
        break;
      case ValueClass::Real:
        column.definition = QStringLiteral(" float");
        column.kind = ExportColumn::Kind::Float;
        break;
      case ValueClass::Date:
      case ValueClass::Time:
      case ValueClass::DateTime:
        column.definition = QStringLiteral(" DATETIME");
        column.kind = ExportColumn::Kind::DateTime;
        break;
      case ValueClass::Text:
        if (type != QMetaType::QString) {
          continue;  // other types have no column
        }
        column.kind = ExportColumn::Kind::Text;
        break;
      case ValueClass::Bytes:
        continue;  // bytes have no column
    }
    columns << column;
  }

  // SQLite-backed sources give dates as ISO text and no field widths: both
  // come from the values, in one pass over the records. A number column
  // whose values an INTEGER or float column would not hold exactly (a dBase
  // N(20,0) of 20 digits) is written as text, digit for digit.
  struct ValueStats {
    qsizetype width = 0;
    bool dates = true;
    bool any = false;
    bool exact = true;   // every number held exactly by the column's kind
    bool narrow = true;  // every integer within 32 bits
  };
  QList<ValueStats> stats(columns.size());
  QSqlQuery values = source.query();
  // Null values count neither toward a column's width nor against its date test.
  for (int row = 0; row < source.rowCount() && values.seek(row); ++row) {
    for (qsizetype c = 0; c < columns.size(); ++c) {
      const ExportColumn& column = columns[c];
      const QVariant value = values.value(column.sourceColumn);
      if (value.isNull()) {
        continue;
      }
      const QString text = value.toString();
      ValueStats& s = stats[c];
      s.width = std::max(s.width, text.size());
      if (column.kind == ExportColumn::Kind::Text) {
        if (!text.isEmpty()) {
          s.any = true;
          // A text column counts as dates only when it has at least one non-empty value and every
          // non-empty value is ISO date text.
          s.dates = s.dates && IsoDateText(text);
        }
      } else if (column.kind == ExportColumn::Kind::Integer ||
                 column.kind == ExportColumn::Kind::Float) {
        // ExportValue judges exactness. An integer column is exact while its values bind as
        // LongLong and narrow while they stay within ±2147483647; a float column is exact while
        // its values bind as Double.
        const QVariant bound = ExportValue(column, value);
        const int id = bound.metaType().id();
        if (column.kind == ExportColumn::Kind::Integer && id == QMetaType::LongLong) {
          const qlonglong n = bound.toLongLong();
          s.narrow = s.narrow && n >= -2147483647 && n <= 2147483647;
        } else if (!(column.kind == ExportColumn::Kind::Float && id == QMetaType::Double)) {
          s.exact = false;
        }
      }
    }
  }
  for (qsizetype c = 0; c < columns.size(); ++c) {
    ExportColumn& column = columns[c];
    const bool number =
        column.kind == ExportColumn::Kind::Integer || column.kind == ExportColumn::Kind::Float;
    // Exact numbers keep their type. An integer column holding 3000000000 is widened to BIGINT.
    if (number && stats[c].exact) {
      if (column.kind == ExportColumn::Kind::Integer && !stats[c].narrow) {
        column.definition = QStringLiteral(" BIGINT");
      }
      continue;
    }
    // Boolean and date columns keep the definition from the first pass.
    if (!number && column.kind != ExportColumn::Kind::Text) {
      continue;
    }
    // Numbers turned into text are sized from their values. Text uses the source's declared length
    // when it gives one.
    const int declared = number ? 0 : record.field(column.sourceColumn).length();
    const qsizetype width = declared > 0 ? declared : stats[c].width;
    if (!number && stats[c].any && stats[c].dates) {
      column.definition = QStringLiteral(" DATETIME");
      column.kind = ExportColumn::Kind::DateTime;
      continue;
    }
    column.kind = ExportColumn::Kind::Text;
    if (width > kMaxTextWidth) {
      column.definition = QStringLiteral(" MEMO");
    } else {
      // A column whose widest value has 12 characters and no declared length becomes text(12). The
      // minimum of 1 covers columns holding only empty or null values.
      column.definition = QStringLiteral(" text(%1)").arg(std::max<qsizetype>(width, 1));
    }
  }
  return columns;
}

// Checks the table name, the dataset, the settings and the destination kind before touching the
// file. A missing file is created from the template, and the copy runs in one transaction; on
// failure or cancel it rolls back, removes a file it created and zeroes the counts.
FileDatabaseExportResult ExportToFileDatabase(QSqlQueryModel& source, const QString& fileName,
                                              const QString& tableName,
                                              const FileDatabaseExportOptions& options) {
  FileDatabaseExportResult result;
  const QString settingsFile =
      options.settingsFile.isEmpty() ? DefaultAccessSettingsFile() : options.settingsFile;
  KeyValueList settings;
  QString error;
  if (tableName.trimmed().isEmpty()) {
    result.message = QStringLiteral("No destination table name given.");
    return result;
  }
  // A source with no fields, or with a last error, counts as not open.
  if (source.record().isEmpty() || source.lastError().isValid()) {
    result.message = QStringLiteral("The dataset to export is not open.");
    return result;
  }
  if (!LoadSettings(settingsFile, &settings, &error) ||
      !CheckDestinationKind(fileName, settings, &error)) {
    result.message = error;
    return result;
  }
  // Remembered so that on failure only a file this call created is removed.
  const bool created = !QFileInfo::exists(fileName);
  if (created && !CreateFromTemplate(fileName, &error)) {
    result.message = error;
    return result;
  }

  const QString connection = QString::fromLatin1(kAccessDataSourceName);
  QString note;
  bool ok = Connect(fileName, settingsFile, &error);
  if (ok) {
    // Fetches the connection that Connect opened without opening it again.
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.transaction()) {
      error = QStringLiteral("Cannot start a transaction on ") + fileName + QStringLiteral(": ") +
              db.lastError().text();
      ok = false;
    } else {
      Copier copier(source, db, tableName, options, &result);
      ok = copier.Run(&error);
      note = copier.note();
      // Commits only after Run succeeded. A failed commit is rolled back like any other failure.
      if (ok && !db.commit()) {
        error = db.lastError().text();
        ok = false;
      }
      if (!ok) {
        db.rollback();
      }
    }
  }
  // Closed on every path, including when Connect failed.
  CloseDatabase(connection);
  if (!ok) {
    if (created) {
      QFile::remove(fileName);
    }
    // The rollback undid the rows, so the counts are reset to match.
    result.rowsWritten = 0;
    result.tableCreated = false;
    result.message = result.cancelled
                         ? QStringLiteral("Export to ") + fileName +
                               QStringLiteral(" was cancelled; nothing was written.")
                         : QStringLiteral("Export to ") + fileName +
                               QStringLiteral(" failed; nothing was written. ") + error;
    return result;
  }
  result.ok = true;
  // Skipped and failed are always 0 here, because any bad record aborts the whole export.
  result.message = QStringLiteral(
                       "Table %1 was exported successfully to %2. Records written: %3; skipped: 0; "
                       "failed: 0.")
                       .arg(tableName, fileName)
                       .arg(result.rowsWritten) +
                   (note.isEmpty() ? QString() : u' ' + note);
  return result;
}

// Returns nullopt when the settings, the file kind or the connection fail. A file that does not
// exist yet gives an empty list without connecting. errorOut may be null.
std::optional<QStringList> FileDatabaseTables(const QString& fileName, const QString& settingsFile,
                                              QString* errorOut) {
  QString ignored;
  QString* error = errorOut ? errorOut : &ignored;
  KeyValueList settings;
  if (!LoadSettings(settingsFile, &settings, error) ||
      !CheckDestinationKind(fileName, settings, error)) {
    return std::nullopt;
  }
  if (!QFileInfo::exists(fileName)) {
    return QStringList();
  }
  const QString connection = QString::fromLatin1(kAccessDataSourceName);
  std::optional<QStringList> tables;
  if (Connect(fileName, settingsFile, error)) {
    tables = QSqlDatabase::database(connection, false).tables(QSql::Tables);
  }
  CloseDatabase(connection);
  return tables;
}

}  // namespace xylor::dbtools
