// See file_db_export.h.
#include "dbtools/ui/file_db_export.h"

#include <QProgressBar>

#include "common/ui/prompts.h"
#include "common/ui/select_case.h"
#include "dbtools/ui/bulk_progress.h"

namespace xylor {

namespace {

const QString kCaption = QStringLiteral("Export to mdb");

// Shows text in a message box of that kind and returns a result that carries only that text as its
// message. Every early exit of ExportToAccess goes through here, so the caller gets the same text
// the user saw.
dbtools::FileDatabaseExportResult Stop(MessageKind kind, const QString& text) {
  ShowMessageBox(kind, text);
  dbtools::FileDatabaseExportResult result;
  result.message = text;
  return result;
}

}  // namespace

dbtools::FileDatabaseExportResult ExportToAccess(QSqlQueryModel& source, const QString& fileName,
                                                 QProgressBar* progressBar, QWidget* owner) {
  const QString settingsFile = dbtools::DefaultAccessSettingsFile();
  QString error;
  const std::optional<QStringList> tables =
      dbtools::FileDatabaseTables(fileName, settingsFile, &error);
  if (!tables) {
    return Stop(MessageKind::Error, error);
  }
  const QString cancelled = QStringLiteral("Export cancelled.");
  dbtools::FileDatabaseExportOptions options;
  options.settingsFile = settingsFile;
  QString table;
  // Repeats until a destination is settled. Choosing "Change table name" for an existing table
  // leaves table empty, so the table question is asked again.
  while (table.isEmpty()) {
    // "<New table>" is appended last, so its index equals tables->size(), which is also the
    // preselected item. With three tables, items 0..2 are the tables and item 3 is the new one.
    const QStringList items = *tables + QStringList{QStringLiteral("<New table>")};
    const std::optional<int> chosen =
        SelectCaseChoice(owner, kCaption, QStringLiteral("Table"), JoinCaseItems(items),
                         static_cast<int>(tables->size()));
    // No answer or a negative index means the user cancelled the choice.
    if (!chosen || *chosen < 0) {
      return Stop(MessageKind::Warning, cancelled);
    }
    QString name;
    if (*chosen < tables->size()) {
      name = tables->at(*chosen);
    } else {
      const std::optional<QString> typed =
          AskText(owner, kCaption, QStringLiteral("New table name"), QStringLiteral("NewTable"));
      if (!typed || typed->trimmed().isEmpty()) {
        return Stop(MessageKind::Warning, cancelled);
      }
      name = typed->trimmed();
    }
    // The comparison ignores case, so a typed "orders" against an existing "ORDERS" goes to the
    // process question. A name that is really new leaves existingTable at its default.
    if (!tables->contains(name, Qt::CaseInsensitive)) {
      table = name;
      break;
    }
    const std::optional<int> process = SelectCaseChoice(
        owner, QStringLiteral("Table ") + name + QStringLiteral(" exists"),
        QStringLiteral("Select process"),
        JoinCaseItems({QStringLiteral("Re-write data"), QStringLiteral("Append data"),
                       QStringLiteral("Change table name")}),
        0);
    if (!process || *process < 0) {
      return Stop(MessageKind::Warning, cancelled);
    }
    // Process 0 rewrites and 1 appends; 2 ("Change table name") sets nothing and loops back.
    if (*process < 2) {
      options.existingTable = *process == 0 ? dbtools::ExistingTableAction::Rewrite
                                            : dbtools::ExistingTableAction::Append;
      table = name;
    }
  }

  // The bar is driven in percent (0..100) through options.progress. Without a bar, no progress
  // callback is set.
  if (progressBar) {
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    options.progress = [progressBar](int percent) { progressBar->setValue(percent); };
  }
  dbtools::FileDatabaseExportResult result;
  {
    // Gone before the outcome is shown.
    BulkProgress progress(owner, QStringLiteral("Copying to %1").arg(fileName));
    options.step = progress.Callback();
    result = dbtools::ExportToFileDatabase(source, fileName, table, options);
    // The callback is cleared inside the block, before the dialog it calls into is destroyed at
    // the block's end.
    options.step = nullptr;
  }
  // A failed or cancelled export drops the bar back to 0.
  if (progressBar && !result.ok) {
    progressBar->setValue(0);  // nothing of it was kept
  }
  // Information when ok, Warning when the user cancelled, Error for any other failure.
  ShowMessageBox(result.ok          ? MessageKind::Information
                 : result.cancelled ? MessageKind::Warning
                                    : MessageKind::Error,
                 result.message);
  return result;
}

}  // namespace xylor
