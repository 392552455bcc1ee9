// The table window's copy of its dataset into a file database ("MS Access"
// export), with the questions it puts to the user: the destination table
// (one of the file's tables or "<New table>", whose name is asked), and for
// a table that exists whether to re-write it, append to it or choose another
// name. The outcome is shown in a message box.
#pragma once

#include <QSqlQueryModel>
#include <QString>

#include "dbtools/connections/access_export.h"

class QProgressBar;
class QWidget;

namespace xylor {

// Exports source into fileName (created from the empty template when it does
// not exist). progressBar (may be null) follows the records written; an
// export that runs long shows the progress dialog of bulk_progress.h, whose
// Cancel leaves the file as it was. A cancelled question ends with the
// warning "Export cancelled." and a result that is not ok.
dbtools::FileDatabaseExportResult ExportToAccess(QSqlQueryModel& source, const QString& fileName,
                                                 QProgressBar* progressBar, QWidget* owner);

}  // namespace xylor
