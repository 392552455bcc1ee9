/*
 * Shows one dataset in a grid window, with a navigator, a record count and commands to save fields
 * as text, copy the data to table files, spreadsheets, file databases or MS SQL, fill values,
 * import text, clear all records and chart two fields. A process-wide set of lists tracks every
 * window, the browse windows by table number and the query windows; the constructor,
 * ShowDataSource, closeEvent and the destructor keep these lists current. Bind attaches a
 * TableDataSource's model to the grid and connects the count and cursor handlers, and Unbind drops
 * exactly those connections again. Closing detaches the data, leaves the lists and calls the
 * owner's callback once. The free functions at the end read the lists and the current record's
 * fields for other code.
 */
#include "dbtools/ui/form_table.h"

#include "charttools/form_graph.h"
#include "common/message_sink.h"
#include "common/settings/settings_key.h"
#include "common/ui/lng_module.h"
#include "common/ui/prompts.h"
#include "common/ui/select_case.h"
#include "dbtools/connections/mssql_connection.h"
#include "dbtools/connections/record_table_model.h"
#include "dbtools/connections/table_dataset.h"
#include "dbtools/connections/xlsx_export.h"
#include "dbtools/ui/bulk_progress.h"
#include "dbtools/ui/file_db_export.h"
#include "dbtools/ui/form_memo_view.h"
#include "dbtools/ui/form_mssql.h"
#include "dbtools/ui/form_replace_field.h"
#include "dbtools/ui/form_select_field.h"
#include "dbtools/ui/form_text_field_analyze.h"
#include "dbtools/ui/form_text_input.h"
#include "dbtools/ui/table_commands.h"
#include "dbtools/ui/table_item_delegate.h"

#include <QAction>
#include <QChart>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSplitter>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QStyle>
#include <QTableView>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace xylor {
namespace {

// all holds every constructed window in construction order; browse is indexed by table number and
// keeps null entries where no window is shown, so positions stay stable; queries holds the query
// windows in the order they first showed data, and that position becomes the number in their
// caption.
struct WindowLists {
  QList<TFormTable*> all;
  QList<TFormTable*> browse;  // by table number, with empty places
  QList<TFormTable*> queries;
};

// A function-local static, built on first use and shared by every window and by the free functions
// below.
WindowLists& Lists() {
  static WindowLists lists;
  return lists;
}

// The long time format without its time zone ("t"), which would only make
// the caption long.
QString LongTime() {
  // remove drops every 't' character, including one in quoted literal text, and trimmed removes
  // the space left before it: "HH:mm:ss t" becomes "HH:mm:ss " and then "HH:mm:ss".
  QString format = QLocale().timeFormat(QLocale::LongFormat);
  format.remove(QLatin1Char('t'));
  return QLocale().toString(QTime::currentTime(), format.trimmed());
}

// Places of the database navigator hints in the hint file, one line per button
// in its standard order: first, prior, next, last, insert, delete, edit, post,
// cancel, refresh.
enum HintLine {
  // Each value is a line index in the hint list; insert (4), edit (6), post (7) and cancel (8)
  // have no button in this window, so their lines are skipped.
  kHintFirst = 0,
  kHintPrior = 1,
  kHintNext = 2,
  kHintLast = 3,
  kHintDelete = 5,
  kHintRefresh = 9
};

// The save dialog's types and the extension each gives a name without one.
struct SaveType {
  const char* filter;
  const char* extension;
};
// This is the default order; AskSaveName moves the entry at `first` to the front. The last entry
// has an empty extension, so a name saved with it stays as the user typed it.
constexpr SaveType kSaveTypes[] = {
    {"Text (*.txt)", "txt"},
    {"dBase table (*.dbf)", "dbf"},
    {"Paradox table (*.db)", "db"},
    {"MS Excel (*.xlsx)", "xlsx"},
    {"File database (*.mdb *.accdb *.sqlite *.sqlite3 *.db3)", "sqlite"},
    {"All files (*)", ""}};
// Indexes into kSaveTypes; kTypeAccess points at the file-database entry, whose added extension is
// "sqlite".
enum SaveTypeIndex { kTypeText = 0, kTypeDBase = 1, kTypeAccess = 4 };

// The save dialog with `first` as the type offered first; the chosen name
// with the chosen type's extension when it has none. Empty when cancelled.
QString AskSaveName(QWidget* parent, const QString& caption, int first, const QString& start) {
  // order maps positions in the dialog to kSaveTypes indexes: with first = kTypeDBase (1) it is
  // 1,0,2,3,4,5, so a returned filter 0 means the dBase entry.
  QList<int> order{first};
  for (int i = 0; i < static_cast<int>(std::size(kSaveTypes)); ++i) {
    if (i != first) {
      order << i;
    }
  }
  QStringList filters;
  for (const int i : order) {
    filters << QString::fromLatin1(kSaveTypes[i].filter);
  }
  // An empty optional, or an empty file name, means the user cancelled.
  const auto choice = UserPrompts().SaveFileName(parent, caption, filters, start);
  if (!choice || choice->fileName.isEmpty()) {
    return QString();
  }
  QString name = choice->fileName;
  // Only a name without a suffix gets one, and only when the reported filter position is in range:
  // "out" saved with the first filter of the dBase order becomes "out.dbf", while "out.csv" keeps
  // its suffix.
  if (QFileInfo(name).suffix().isEmpty() && choice->filter >= 0 && choice->filter < order.size()) {
    const char* ext = kSaveTypes[order[choice->filter]].extension;
    if (*ext != '\0') {
      name += QLatin1Char('.') + QString::fromLatin1(ext);
    }
  }
  return name;
}

// The filters with `first` moved to the front when it is one of them.
QStringList FiltersStartingWith(QStringList filters, const QString& first) {
  // removeOne is true only when the stored filter is in the list, so an empty or unknown stored
  // value leaves the given order unchanged.
  if (filters.removeOne(first)) {
    filters.prepend(first);
  }
  return filters;
}

// The first of filters ("Name (*.a *.b)") whose patterns match the file's
// name; empty when none does.
QString FilterOfFile(const QStringList& filters, const QString& fileName) {
  // Captures the text inside the first parentheses; static so the pattern is compiled once for all
  // calls.
  static const QRegularExpression patterns(QStringLiteral("\\(([^)]*)\\)"));
  const QString name = QFileInfo(fileName).fileName();
  for (const QString& filter : filters) {
    const QString inside = patterns.match(filter).captured(1);
    // Each space-separated pattern is turned into a case-insensitive wildcard match on the bare
    // file name: "DATA.CSV" matches "*.csv". A filter with "(*)" matches any name, so it catches
    // whatever the filters before it miss.
    for (const QString& pattern : inside.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                  QRegularExpression::CaseInsensitiveOption);
      if (re.match(name).hasMatch()) {
        return filter;
      }
    }
  }
  return QString();
}

// A cell that holds more than a character field can (254 characters) or
// spans lines is a memo's.
bool IsMemoValue(const QVariant& value) {
  // Only string-typed values can be memo text; a null variant, a number or a date never is.
  if (value.metaType().id() != QMetaType::QString) {
    return false;
  }
  const QString text = value.toString();
  // A 255-character text is a memo, and so is a 10-character text holding a line break.
  return text.size() > 254 || text.contains(QLatin1Char('\n'));
}

// The date value (days since 30 Dec 1899) of a date or ISO date text.
std::optional<double> DateValueOf(const QVariant& value) {
  // toDateTime covers date and date-time values; when it fails, the first ten characters are read
  // as an ISO date at midnight, so text such as "yyyy-MM-dd hh:mm" still yields its day.
  QDateTime t = value.toDateTime();
  if (!t.isValid()) {
    const QDate d = QDate::fromString(value.toString().left(10), Qt::ISODate);
    if (!d.isValid()) {
      return std::nullopt;
    }
    t = QDateTime(d, QTime(0, 0));
  }
  // Whole days from the base day plus the fraction of the day: noon on the day after the base day
  // gives 1 + 43200000 / 86400000 = 1.5.
  return QDate(1899, 12, 30).daysTo(t.date()) + t.time().msecsSinceStartOfDay() / 86400000.0;
}

}  // namespace

// Open means a non-null model whose query is active; a model that never ran a query counts as
// closed.
bool IsDataSetOpen(const QSqlQueryModel* dataSet) {
  return dataSet != nullptr && dataSet->query().isActive();
}

// Fetches every remaining batch first, so rowCount is the full number of records rather than only
// the rows loaded so far; on a large result this reads it all. Returns -1 for a closed dataset.
qint64 RecordCount(QSqlQueryModel* dataSet) {
  if (!IsDataSetOpen(dataSet)) {
    return -1;
  }
  while (dataSet->canFetchMore()) {
    dataSet->fetchMore();
  }
  return dataSet->rowCount();
}

// Shows "---" for a closed dataset, empty text for an open one with a negative count, otherwise
// the number.
QString CountLabelText(bool open, qint64 count) {
  if (!open) {
    return QStringLiteral("---");
  }
  return count < 0 ? QString() : QString::number(count);
}

// Qt::Window makes it a top-level window even with a parent; WA_DeleteOnClose deletes it after
// closeEvent, so the destructor follows every close.
TFormTable::TFormTable(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("FormTable"));
  setAttribute(Qt::WA_DeleteOnClose);

  DBNavigator = new QWidget(this);
  DBNavigator->setObjectName(QStringLiteral("DBNavigator"));
  auto* nav = new QHBoxLayout(DBNavigator);
  nav->setContentsMargins(0, 0, 0, 0);
  nav->setSpacing(1);
  // Each button is a child of DBNavigator, and its English tooltip stays until ApplyNavigatorHints
  // replaces it.
  auto makeNav = [&](const char* name, QStyle::StandardPixmap icon, const char* hint) {
    auto* b = new QToolButton(DBNavigator);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(style()->standardIcon(icon));
    b->setToolTip(QString::fromLatin1(hint));
    b->setAutoRaise(true);
    nav->addWidget(b);
    return b;
  };
  NavFirst = makeNav("NavFirst", QStyle::SP_MediaSkipBackward, "First record");
  NavPrior = makeNav("NavPrior", QStyle::SP_MediaSeekBackward, "Prior record");
  NavNext = makeNav("NavNext", QStyle::SP_MediaSeekForward, "Next record");
  NavLast = makeNav("NavLast", QStyle::SP_MediaSkipForward, "Last record");
  NavDelete = makeNav("NavDelete", QStyle::SP_DialogDiscardButton, "Delete record");
  NavRefresh = makeNav("NavRefresh", QStyle::SP_BrowserReload, "Refresh data");
  // Delete stays hidden until EnableEditingTools finds a table model behind the grid.
  NavDelete->hide();

  LblCountTitle = new QLabel(QStringLiteral("Number"), this);
  LblCountTitle->setObjectName(QStringLiteral("LblCountTitle"));
  LblCount = new QLabel(QStringLiteral("---"), this);
  LblCount->setObjectName(QStringLiteral("LblCount"));
  LblCount->setMinimumWidth(60);
  QFont bold = LblCount->font();
  bold.setBold(true);
  LblCount->setFont(bold);

  // The commands; the editing ones show only for modifiable data.
  auto makeCommand = [&](const char* name, const char* caption, const char* hint) {
    auto* b = new QPushButton(QString::fromLatin1(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(QString::fromLatin1(hint));
    return b;
  };
  BtnExport = makeCommand("BtnExport", "Save as text", "Save chosen fields as text");
  BtnDBcopy = makeCommand("BtnDBcopy", "DB Copy",
                          "Copy data to a table file; right-click for other databases");
  BtnFill = makeCommand("BtnFill", "Fill", "Fill specific values");
  BtnImport = makeCommand("BtnImport", "Import", "Import from file");
  BtnDelAll = makeCommand("BtnDelAll", "Clear all", "Clear all lines");
  BtnGraph = makeCommand("BtnGraph", "Graph", "Chart of two fields");
  BtnGraph->setCheckable(true);
  // Says why a table is shown read-only; empty and hidden otherwise.
  LblReadOnly = new QLabel(this);
  LblReadOnly->setObjectName(QStringLiteral("LblReadOnly"));
  LblReadOnly->hide();
  // These editing commands stay hidden until EnableEditingTools decides whether to show them.
  for (QPushButton* b : {BtnFill, BtnImport, BtnDelAll}) {
    b->hide();
  }
  // A right-click on the copy button emits customContextMenuRequested, which is connected to
  // BtnDBcopyMenu below.
  BtnDBcopy->setContextMenuPolicy(Qt::CustomContextMenu);

  auto* top = new QWidget(this);
  top->setObjectName(QStringLiteral("PanelTop"));
  auto* topLayout = new QHBoxLayout(top);
  topLayout->setContentsMargins(4, 2, 4, 2);
  topLayout->addWidget(DBNavigator);
  topLayout->addSpacing(12);
  topLayout->addWidget(LblCountTitle);
  topLayout->addWidget(LblCount);
  for (QPushButton* b : {BtnExport, BtnDBcopy, BtnFill, BtnImport, BtnDelAll, BtnGraph}) {
    topLayout->addWidget(b);
  }
  topLayout->addWidget(LblReadOnly);
  topLayout->addStretch();

  DBGrid = new QTableView(this);
  DBGrid->setObjectName(QStringLiteral("DBGrid"));
  DBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  // Each row is the font height plus 6 pixels.
  DBGrid->verticalHeader()->setDefaultSectionSize(DBGrid->fontMetrics().height() + 6);
  DBGrid->setItemDelegate(new TableItemDelegate(DBGrid));

  // The chart panel below the grid: two fields into the graph window.
  PanelChart = new QWidget(this);
  PanelChart->setObjectName(QStringLiteral("PanelChart"));
  CB_X = new QComboBox(PanelChart);
  CB_X->setObjectName(QStringLiteral("CB_X"));
  CB_Y = new QComboBox(PanelChart);
  CB_Y->setObjectName(QStringLiteral("CB_Y"));
  for (QComboBox* box : {CB_X, CB_Y}) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setMinimumContentsLength(12);
  }
  CB_date = new QCheckBox(QStringLiteral("X axis in date format"), PanelChart);
  CB_date->setObjectName(QStringLiteral("CB_date"));
  BtnAddPoints = new QPushButton(QStringLiteral("Add points"), PanelChart);
  BtnAddPoints->setObjectName(QStringLiteral("BtnAddPoints"));
  BtnAddLine = new QPushButton(QStringLiteral("Add line"), PanelChart);
  BtnAddLine->setObjectName(QStringLiteral("BtnAddLine"));
  auto* chartLayout = new QHBoxLayout(PanelChart);
  chartLayout->setContentsMargins(6, 4, 6, 4);
  chartLayout->addWidget(new QLabel(QStringLiteral("X field"), PanelChart));
  chartLayout->addWidget(CB_X);
  chartLayout->addSpacing(8);
  chartLayout->addWidget(new QLabel(QStringLiteral("Y field"), PanelChart));
  chartLayout->addWidget(CB_Y);
  chartLayout->addSpacing(8);
  chartLayout->addWidget(CB_date);
  chartLayout->addStretch();
  chartLayout->addWidget(BtnAddPoints);
  chartLayout->addWidget(BtnAddLine);
  // The chart panel shows only after BtnGraphClick toggles it on.
  PanelChart->hide();

  Splitter = new QSplitter(Qt::Vertical, this);
  Splitter->setObjectName(QStringLiteral("Splitter"));
  Splitter->addWidget(DBGrid);
  Splitter->addWidget(PanelChart);
  // The grid takes any extra height while the chart panel keeps its own; since the children cannot
  // collapse, neither can be dragged to zero height.
  Splitter->setStretchFactor(0, 1);
  Splitter->setStretchFactor(1, 0);
  Splitter->setChildrenCollapsible(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(top);
  layout->addWidget(Splitter, 1);

  // The progress panel is in no layout: it floats over the window, is centred by resizeEvent and
  // shows only during spreadsheet and file-database copies.
  PanelPrg = new QFrame(this);
  PanelPrg->setObjectName(QStringLiteral("PanelPrg"));
  PanelPrg->setFrameShape(QFrame::Panel);
  PanelPrg->setFrameShadow(QFrame::Raised);
  PanelPrg->setAutoFillBackground(true);
  ProgressBar = new QProgressBar(PanelPrg);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  auto* prgLayout = new QVBoxLayout(PanelPrg);
  prgLayout->addWidget(ProgressBar);
  PanelPrg->resize(300, 40);
  PanelPrg->hide();

  connect(NavFirst, &QToolButton::clicked, this, &TFormTable::NavFirstClick);
  connect(NavPrior, &QToolButton::clicked, this, &TFormTable::NavPriorClick);
  connect(NavNext, &QToolButton::clicked, this, &TFormTable::NavNextClick);
  connect(NavLast, &QToolButton::clicked, this, &TFormTable::NavLastClick);
  connect(NavRefresh, &QToolButton::clicked, this, &TFormTable::NavRefreshClick);
  connect(NavDelete, &QToolButton::clicked, this, &TFormTable::NavDeleteClick);
  connect(BtnExport, &QPushButton::clicked, this, &TFormTable::BtnExportClick);
  connect(BtnDBcopy, &QPushButton::clicked, this, &TFormTable::BtnDBcopyClick);
  connect(BtnDBcopy, &QWidget::customContextMenuRequested, this, &TFormTable::BtnDBcopyMenu);
  connect(BtnDelAll, &QPushButton::clicked, this, &TFormTable::BtnDelAllClick);
  connect(BtnFill, &QPushButton::clicked, this, &TFormTable::BtnFillClick);
  connect(BtnImport, &QPushButton::clicked, this, &TFormTable::BtnImportClick);
  connect(BtnGraph, &QPushButton::clicked, this, &TFormTable::BtnGraphClick);
  connect(BtnAddPoints, &QPushButton::clicked, this, &TFormTable::BtnAddPointsClick);
  connect(BtnAddLine, &QPushButton::clicked, this, &TFormTable::BtnAddLineClick);
  connect(DBGrid, &QTableView::clicked, this, &TFormTable::DBGridCellClick);
  // The analysis is asked for from the grid's context menu: a double click
  // edits the cell as in any grid.
  ActTextFieldAnalyze = new QAction(QStringLiteral("Text field analyze"), DBGrid);
  ActTextFieldAnalyze->setObjectName(QStringLiteral("ActTextFieldAnalyze"));
  DBGrid->addAction(ActTextFieldAnalyze);
  // ActionsContextMenu makes the grid's right-click menu list its actions, and the only one added
  // here is the analysis.
  DBGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(ActTextFieldAnalyze, &QAction::triggered, this, &TFormTable::AnalyzeCurrentTextField);

  resize(640, 420);
  // Registration in the list of all windows; the destructor removes it.
  Lists().all.append(this);  // FormCreate
}

// Unbind runs while DBGrid still exists, because child widgets are deleted only after this body.
// Browse entries are set to null rather than removed, so the other windows' table numbers keep
// their places; once the last window is gone, the lists reset, which also drops those empty
// places.
TFormTable::~TFormTable() {
  // FormDestroy; also covers a window deleted without being closed.
  Unbind();
  WindowLists& lists = Lists();
  lists.all.removeAll(this);
  lists.queries.removeAll(this);
  for (TFormTable*& w : lists.browse) {
    if (w == this) {
      w = nullptr;
    }
  }
  if (lists.all.isEmpty()) {
    lists = WindowLists{};
  }
}

// Null while no data source is bound.
QSqlQueryModel* TFormTable::DataSet() const {
  return dataSource_ ? dataSource_->DataSet() : nullptr;
}

// Unbind comes first, so rebinding never leaves the previous model's handlers connected or a
// second copy of them.
void TFormTable::Bind(TableDataSource* dataSource) {
  Unbind();
  dataSource_ = dataSource;
  QSqlQueryModel* dataSet = DataSet();
  DBGrid->setModel(dataSet);
  FitColumns();
  if (dataSet != nullptr) {
    // Count refreshes after deletes, inserts and (re)opening; the opener's own
    // connections to the dataset stay untouched and run as before.
    auto refresh = [this]() { RefreshCount(); };
    // A table reads itself again after each saved edit: the grid stays on
    // the record and field it was on.
    auto keep = [this]() {
      // Saves the grid's position just before the model resets, for example when a table reads
      // itself again after a saved edit.
      keptIndex_ = {DBGrid->currentIndex().row(), DBGrid->currentIndex().column()};
    };
    auto restore = [this]() {
      QSqlQueryModel* shown = DataSet();
      // The kept position is cleared at once, so a later reset with no keep before it restores
      // nothing.
      const auto [row, column] = keptIndex_;
      keptIndex_ = {-1, -1};
      if (shown != nullptr && row >= 0) {
        // Fetches until the kept row is loaded, then clamps: kept row 120 with 100 rows and
        // nothing more to fetch lands on row 99, and a kept column of -1 becomes 0.
        while (row >= shown->rowCount() && shown->canFetchMore()) {
          shown->fetchMore();
        }
        if (shown->rowCount() > 0) {
          DBGrid->setCurrentIndex(
              shown->index(std::min(row, shown->rowCount() - 1), std::max(column, 0)));
        }
      }
      RefreshCount();
    };
    // handlers_ stores exactly these connections so Unbind can drop them without touching any
    // other connection to the dataset.
    handlers_ = {connect(dataSet, &QAbstractItemModel::rowsRemoved, this, refresh),
                 connect(dataSet, &QAbstractItemModel::rowsInserted, this, refresh),
                 connect(dataSet, &QAbstractItemModel::modelAboutToBeReset, this, keep),
                 connect(dataSet, &QAbstractItemModel::modelReset, this, restore),
                 // Open memo views show the field of the record the grid is on.
                 connect(DBGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                         [this](const QModelIndex& current) {
                           // An invalid current index passes -1 as the record to the memo views.
                           MemoViewsShowRecord(dataSource_, current.isValid() ? current.row() : -1);
                         })};
    // A new binding starts on the first record.
    SetCurrentRow(0);
  }
  RefreshCount();
}

// Sizes every column to its contents first, then caps any column at half the view.
void TFormTable::FitColumns() {
  if (DBGrid->model() == nullptr) {
    return;
  }
  DBGrid->resizeColumnsToContents();
  // One long text (a memo) gets at most half the view, so the other fields
  // stay in sight; before the window is laid out its own width stands in.
  const int view = DBGrid->isVisible() ? DBGrid->viewport()->width() : width();
  // With a view 800 pixels wide, widest is 400, so a 1200-pixel memo column is cut to 400; the
  // minimum section size is the floor for very narrow windows.
  const int widest = std::max(view / 2, DBGrid->horizontalHeader()->minimumSectionSize());
  for (int c = 0; c < DBGrid->model()->columnCount(); ++c) {
    if (DBGrid->columnWidth(c) > widest) {
      DBGrid->setColumnWidth(c, widest);
    }
  }
}

// Detaches the grid and forgets the source; the source itself is not deleted here.
void TFormTable::Unbind() {
  for (const QMetaObject::Connection& c : handlers_) {
    disconnect(c);
  }
  handlers_.clear();
  if (DBGrid != nullptr) {
    DBGrid->setModel(nullptr);
  }
  dataSource_ = nullptr;
}

// Only a RecordTableModel can report a reason; any other model, or a writable one, gives empty
// text.
QString TFormTable::ReadOnlyReason() const {
  const auto* records = qobject_cast<const dbtools::RecordTableModel*>(DataSet());
  return records != nullptr && !records->Writable() ? records->ReadOnlyReason() : QString();
}

// Editing needs both a table model and no read-only reason.
bool TFormTable::EditingAllowed() const {
  return qobject_cast<QSqlTableModel*>(DataSet()) != nullptr && ReadOnlyReason().isEmpty();
}

// The folder of the table's file, used as the starting folder of the file dialogs; empty when no
// file is known.
QString TFormTable::TableFolder() const {
  const auto* records = qobject_cast<const dbtools::RecordTableModel*>(DataSet());
  const QString file = records != nullptr ? records->FilePath() : DataSetTableFile(DataSet());
  return file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
}

// Three outcomes: no table model hides the tools and blocks grid editing; a table model with a
// reason shows the tools disabled, with the reason as tooltip and in the label; a table model
// without a reason enables the tools and the grid's edit triggers.
void TFormTable::EnableEditingTools() {
  const bool modifiable = qobject_cast<QSqlTableModel*>(DataSet()) != nullptr;
  // A table the user may not write keeps its tools in sight, disabled, with
  // the reason beside them.
  const QString reason = ReadOnlyReason();
  const QString hint = reason.isEmpty() ? QString() : QStringLiteral("Read-only: ") + reason;
  for (QWidget* tool : {static_cast<QWidget*>(NavDelete), static_cast<QWidget*>(BtnFill),
                        static_cast<QWidget*>(BtnImport), static_cast<QWidget*>(BtnDelAll)}) {
    tool->setVisible(modifiable);
    tool->setEnabled(reason.isEmpty());
    if (!reason.isEmpty()) {
      tool->setToolTip(hint);
    }
  }
  LblReadOnly->setText(hint);
  LblReadOnly->setToolTip(hint);
  LblReadOnly->setVisible(modifiable && !reason.isEmpty());
  DBGrid->setEditTriggers(modifiable && reason.isEmpty() ? QAbstractItemView::DoubleClicked |
                                                               QAbstractItemView::EditKeyPressed |
                                                               QAbstractItemView::AnyKeyPressed
                                                         : QAbstractItemView::NoEditTriggers);
}

// A window asked to show the model it already shows is only raised: the binding, number and
// caption stay as they were.
void TFormTable::ShowDataSource(int tableNumber, TableDataSource* dataSource) {
  if (dataSource_ != nullptr && dataSource != nullptr &&
      dataSource_->DataSet() == dataSource->DataSet()) {
    show();
    return;
  }
  Bind(dataSource);
  WindowLists& lists = Lists();
  tableNumber_ = tableNumber;
  // A table number of 0 or more registers the window in browse; number 3 in an empty list grows it
  // to four places, with places 0 to 2 null.
  if (tableNumber >= 0) {
    if (lists.browse.size() <= tableNumber) {
      lists.browse.resize(tableNumber + 1, nullptr);
    }
    lists.browse[tableNumber] = this;
    setWindowTitle(QStringLiteral("T") + QString::number(tableNumber) + QStringLiteral(" Browse"));
  } else {
    // A query window is appended only once, so showing new data again keeps its caption number,
    // which is its position in the query list.
    if (!registeredAsQuery_) {
      lists.queries.append(this);
      registeredAsQuery_ = true;
    }
    setWindowTitle(QStringLiteral("Query ") + QString::number(lists.queries.indexOf(this)) +
                   QStringLiteral(" (Time ") + LongTime() + QLatin1Char(')'));
  }
  EnableEditingTools();
  show();
}

// The owner and callback are stored before the data is shown; closeEvent calls the callback
// exactly once with this owner.
void TFormTable::ShowDataSource(int tableNumber, TableDataSource* dataSource, QObject* owner,
                                OwnerCallback ownerCallback) {
  owner_ = owner;
  ownerCallback_ = std::move(ownerCallback);
  ShowDataSource(tableNumber, dataSource);
}

// Wraps a bare model in a TableDataSource this window keeps in ownDataSource_, deleting the
// previous one. The table number is -1, yet the window is not added to the query list, and the
// caption comes from the caller.
void TFormTable::ShowDataSet(const QString& caption, QSqlQueryModel* dataSet) {
  delete ownDataSource_;
  ownDataSource_ = new TableDataSource(dataSet, this);
  tableNumber_ = -1;
  Bind(ownDataSource_);
  setWindowTitle(caption);
  EnableEditingTools();
  show();
}

// Texts come by number from the "SetQuery" language module; after this, Text uses that module
// instead of its fallbacks.
void TFormTable::SetLanguage(int language) {
  lng_ = GetLngModule(language, QStringLiteral("SetQuery"));
  LblCountTitle->setText(LngText(lng_, 615));
  BtnDBcopy->setText(LngText(lng_, 610));
  BtnDelAll->setToolTip(LngText(lng_, 620));
  BtnFill->setText(LngText(lng_, 650));
  BtnFill->setToolTip(LngText(lng_, 690));
  BtnImport->setToolTip(LngText(lng_, 660));
  BtnExport->setText(LngText(lng_, 670));
  QStringList hints;
  LoadNavigatorHints(language, hints);
  ApplyNavigatorHints(hints);
}

void TFormTable::ApplyNavigatorHints(const QStringList& hints) {
  const std::pair<QToolButton*, int> places[] = {
      {NavFirst, kHintFirst}, {NavPrior, kHintPrior},   {NavNext, kHintNext},
      {NavLast, kHintLast},   {NavDelete, kHintDelete}, {NavRefresh, kHintRefresh}};
  for (const auto& [button, line] : places) {
    if (line < hints.size()) {
      button->setToolTip(hints[line]);
    }
  }
}

// -1 when there is no data; row 0 when rows exist but the grid has no current index.
int TFormTable::CurrentRecord() const {
  const QSqlQueryModel* dataSet = DataSet();
  if (dataSet == nullptr || dataSet->rowCount() == 0) {
    return -1;
  }
  const QModelIndex index = DBGrid->currentIndex();
  return index.isValid() ? index.row() : 0;
}

// Clamps into the loaded rows: with 5 rows, -1 becomes 0 and 7 becomes 4. The current column is
// kept, or 0 when there is none.
void TFormTable::SetCurrentRow(int row) {
  QSqlQueryModel* dataSet = DataSet();
  if (dataSet == nullptr || dataSet->rowCount() == 0) {
    return;
  }
  row = std::clamp(row, 0, dataSet->rowCount() - 1);
  const int column = std::max(DBGrid->currentIndex().column(), 0);
  DBGrid->setCurrentIndex(dataSet->index(row, column));
}

// RecordCount fetches every row of the dataset, so the label always shows the full count.
void TFormTable::RefreshCount() {
  QSqlQueryModel* dataSet = DataSet();
  const bool open = IsDataSetOpen(dataSet);
  LblCount->setText(CountLabelText(open, open ? RecordCount(dataSet) : -1));
}

// Skipped while a bulk statement runs, because counting would read the connection in the middle of
// that statement.
void TFormTable::FormActivate() {
  if (!statementRunning_) {
    RefreshCount();
  }
}

// Activation refreshes the count; the event still goes on to QWidget.
bool TFormTable::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) {
    FormActivate();
  }
  return QWidget::event(e);
}

void TFormTable::NavFirstClick() {
  SetCurrentRow(0);
}
void TFormTable::NavPriorClick() {
  SetCurrentRow(CurrentRecord() - 1);
}
// On the last loaded row, one more batch is fetched so Next can move past it.
void TFormTable::NavNextClick() {
  QSqlQueryModel* dataSet = DataSet();
  if (dataSet != nullptr && CurrentRecord() + 1 >= dataSet->rowCount() && dataSet->canFetchMore()) {
    dataSet->fetchMore();
  }
  SetCurrentRow(CurrentRecord() + 1);
}
// RecordCount loads all rows first, so the cursor lands on the true last record rather than the
// last loaded one.
void TFormTable::NavLastClick() {
  QSqlQueryModel* dataSet = DataSet();
  if (dataSet != nullptr) {
    RecordCount(dataSet);
    SetCurrentRow(dataSet->rowCount() - 1);
  }
}

// Table models select again; plain query models execute their query again and take it back,
// keeping the old result when execution fails. The cursor returns to its row, clamped to the new
// row count.
void TFormTable::NavRefreshClick() {
  QSqlQueryModel* dataSet = DataSet();
  if (!IsDataSetOpen(dataSet)) {
    return;
  }
  const int row = CurrentRecord();
  if (auto* table = qobject_cast<QSqlTableModel*>(dataSet)) {
    table->select();
  } else {
    QSqlQuery query = dataSet->query();
    if (query.exec()) {
      dataSet->setQuery(std::move(query));
    }
  }
  SetCurrentRow(row);
  RefreshCount();
}

void TFormTable::NavDeleteClick() {
  auto* table = qobject_cast<QSqlTableModel*>(DataSet());
  const int row = CurrentRecord();
  if (table == nullptr || row < 0 || !EditingAllowed()) {
    return;
  }
  if (!ConfirmOkCancel(this, windowTitle(), QStringLiteral("Delete record?"))) {
    return;
  }
  // For this model only a manual-submit strategy needs a submit after the removal.
  if (auto* records = qobject_cast<dbtools::RecordTableModel*>(table)) {
    // The model reports a failed delete itself and reads the file again.
    if (records->removeRow(row) && records->editStrategy() == QSqlTableModel::OnManualSubmit) {
      records->SubmitAllReported();
    }
    SetCurrentRow(row);
    RefreshCount();
    return;
  }
  // For other table models, a manual strategy needs submitAll, and any failure is shown with the
  // model's last error.
  bool ok = table->removeRow(row);
  if (ok && table->editStrategy() == QSqlTableModel::OnManualSubmit) {
    ok = table->submitAll();
  }
  if (!ok) {
    ShowMessage(MessageKind::Error, table->lastError().text().toStdString());
  } else if (table->editStrategy() != QSqlTableModel::OnManualSubmit) {
    // A deleted row stays in the model until it is read again.
    table->select();
  }
  SetCurrentRow(row);
  RefreshCount();
}

// Memo views are closed while the source is still bound, then the grid is detached and the
// window's own source is freed. The browse place is cleared only when it still points at this
// window.
void TFormTable::closeEvent(QCloseEvent* event) {
  // FormClose: hand the dataset back untouched and leave the lists.
  CloseMemoViews(dataSource_);
  Unbind();
  delete ownDataSource_;
  ownDataSource_ = nullptr;
  WindowLists& lists = Lists();
  if (tableNumber_ >= 0 && tableNumber_ < lists.browse.size() &&
      lists.browse[tableNumber_] == this) {
    lists.browse[tableNumber_] = nullptr;
  }
  lists.queries.removeAll(this);
  registeredAsQuery_ = false;
  if (ownerCallback_) {
    // The callback is moved out and cleared before it runs, so a second close cannot call it
    // again, even one triggered from inside the callback.
    auto callback = std::move(ownerCallback_);
    ownerCallback_ = nullptr;
    callback(owner_);
  }
  // Accepting the close lets WA_DeleteOnClose delete the window.
  event->accept();
}

void TFormTable::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Keeps the floating progress panel centred: in a 640x420 window a 300x40 panel sits at (170,
  // 190).
  PanelPrg->move((width() - PanelPrg->width()) / 2, (height() - PanelPrg->height()) / 2);
}

// Without a language module the fallback text is used, with the character appended when it is not
// null: Text(620, "Clear all lines", '?') gives "Clear all lines?".
QString TFormTable::Text(int number, const QString& fallback, QChar append) const {
  if (lng_ == nullptr) {
    return append.isNull() ? fallback : fallback + append;
  }
  return LngText(lng_, number, append);
}

// Asks for the file, then the fields, then saves; an empty field choice stops before anything is
// written. The progress object goes out of scope before any message box shows.
void TFormTable::BtnExportClick() {
  QSqlQueryModel* dataSet = DataSet();
  if (!IsDataSetOpen(dataSet)) {
    return;
  }
  const QString fileName =
      AskSaveName(this, Text(680, QStringLiteral("Save data")), kTypeText, TableFolder());
  if (fileName.isEmpty()) {
    return;
  }
  const std::optional<QStringList> fields =
      SelectFields(Text(640, QStringLiteral("Fields to save")), dataSet, SaveAsTextKinds(), this);
  if (!fields || fields->isEmpty()) {
    return;
  }
  QString error;
  int records = 0;
  bool ok = false;
  {
    BulkProgress progress(this, QStringLiteral("Saving %1").arg(QFileInfo(fileName).fileName()));
    ok = SaveFieldsAsText(dataSet, fileName, *fields, &records, &error, progress.Callback());
  }
  // A user cancel comes back as the kCancelledByUser error text, and it gets a warning instead of
  // an error.
  if (!ok && error == QLatin1String(dbtools::kCancelledByUser)) {
    ShowMessageBox(MessageKind::Warning,
                   QStringLiteral("Save as text was cancelled; nothing was saved."));
    return;
  }
  if (!ok) {
    ShowMessageBox(MessageKind::Error, error + QStringLiteral("\nNothing was saved."));
    return;
  }
  // "record" for exactly one, "records" otherwise; the last arg fills %2 and %3 together.
  ShowMessageBox(MessageKind::Information, QStringLiteral("Saved %1 record%2 to %3.")
                                               .arg(records)
                                               .arg(records == 1 ? "" : "s", fileName));
}

// The plain copy offers the dBase type first.
void TFormTable::BtnDBcopyClick() {
  if (!IsDataSetOpen(DataSet())) {
    return;
  }
  const QString fileName =
      AskSaveName(this, Text(680, QStringLiteral("Save data")), kTypeDBase, TableFolder());
  if (!fileName.isEmpty()) {
    CopyToFile(fileName);
  }
}

void TFormTable::BtnDBcopyMenu() {
  if (!IsDataSetOpen(DataSet())) {
    return;
  }
  // Choice 0 is Cancel and does nothing; 1 runs the plain copy; 2 offers the file-database type
  // first; 3 copies to an MS SQL server.
  const auto choice = SelectCaseChoice(
      this, QStringLiteral("Copy data to"), QStringLiteral("Database type"),
      QStringLiteral(
          "Cancel;\"Single table (DB,DBF,TXT,XLSX)\";File database (SQLite, MDB);MS SQL database"),
      0);
  if (!choice) {
    return;
  }
  if (*choice == 1) {
    BtnDBcopyClick();
  } else if (*choice == 2) {
    const QString fileName =
        AskSaveName(this, Text(680, QStringLiteral("Save data")), kTypeAccess, TableFolder());
    if (!fileName.isEmpty()) {
      CopyToFile(fileName);
    }
  } else if (*choice == 3) {
    CopyToMSSql();
  }
}

bool TFormTable::CopyToFile(const QString& fileName) {
  QSqlQueryModel* dataSet = DataSet();
  if (!IsDataSetOpen(dataSet)) {
    return false;
  }
  QString path = fileName;
  // A relative name is resolved against DestinationDatabaseName when that is set; otherwise it
  // stays relative.
  if (QFileInfo(path).isRelative() && !DestinationDatabaseName.isEmpty()) {
    path = QDir(DestinationDatabaseName).filePath(path);
  }
  QString error;
  // Spreadsheets and file databases have their own paths and return here; only TableFile falls
  // through to the batch copy below.
  switch (CopyTargetOf(path)) {
    case CopyTarget::Spreadsheet:
      return CopyToSpreadsheet(path);
    case CopyTarget::FileDatabase: {
      // The export asks its own questions and shows its outcome.
      PanelPrg->raise();
      PanelPrg->show();
      const dbtools::FileDatabaseExportResult result =
          ExportToAccess(*dataSet, path, ProgressBar, this);
      PanelPrg->hide();
      return result.ok;
    }
    case CopyTarget::Unsupported:
      ShowMessageBox(MessageKind::Error,
                     QStringLiteral("%1: data can be copied to .dbf, .db, .txt, .csv, .xlsx, "
                                    ".sqlite, .sqlite3 and .db3 files.")
                         .arg(QFileInfo(path).fileName()));
      return false;
    case CopyTarget::TableFile:
      break;
  }
  dbtools::BatchMode mode = dbtools::BatchMode::Copy;
  QStringList keyFields;
  // A new file is always created by Copy; an existing one asks for the mode, with Copy (3)
  // preselected.
  if (QFileInfo::exists(path)) {
    const auto choice =
        SelectCaseChoice(this, QStringLiteral("Select"), QStringLiteral("Copy mode"),
                         QStringLiteral("Append;Update;Append and Update;Copy;Delete"), 3);
    if (!choice || *choice < 0) {
      return false;
    }
    constexpr dbtools::BatchMode kModes[] = {dbtools::BatchMode::Append, dbtools::BatchMode::Update,
                                             dbtools::BatchMode::AppendAndUpdate,
                                             dbtools::BatchMode::Copy, dbtools::BatchMode::Delete};
    // The clamp keeps any returned index inside kModes.
    mode = kModes[std::clamp(*choice, 0, 4)];
    // Update, Append and Update, and Delete match records, so they need the key field picked from
    // the destination's own fields.
    if (mode != dbtools::BatchMode::Append && mode != dbtools::BatchMode::Copy) {
      // Matching records needs a key; a table file has no index of its own
      // to offer, so the key is one of its fields.
      dbtools::TableDataset destination;
      if (!destination.Open(path, &error)) {
        ShowMessageBox(MessageKind::Error, error);
        return false;
      }
      const auto key = SelectCaseItem(this, QStringLiteral("Define new index"),
                                      QStringLiteral("Field"), destination.FieldNames(), -1);
      if (!key || key->isEmpty()) {
        return false;
      }
      keyFields << *key;
    }
  }
  dbtools::BatchMoveResult result;
  bool ok = false;
  {
    BulkProgress progress(this, QStringLiteral("Copying to %1").arg(QFileInfo(path).fileName()));
    ok = CopyDataSetToTableFile(dataSet, path, mode, keyFields, &result, &error,
                                progress.Callback());
  }
  // A cancel is told apart from a failure through result.cancelled.
  if (!ok && result.cancelled) {
    ShowMessageBox(MessageKind::Warning, QStringLiteral("Copy to %1 was cancelled; nothing was "
                                                        "written.")
                                             .arg(QDir::toNativeSeparators(path)));
    return false;
  }
  if (!ok) {
    ShowMessageBox(MessageKind::Error, QStringLiteral("Copy to %1 failed; nothing was written. %2")
                                           .arg(QDir::toNativeSeparators(path), error));
    return false;
  }
  ShowMessageBox(MessageKind::Information,
                 QStringLiteral("Data copy successful. ") + dbtools::BatchMoveSummary(result));
  return true;
}

// The grid is detached while rows are read for the sheet and reattached afterwards, fitted and set
// to the first row, whatever the outcome.
bool TFormTable::CopyToSpreadsheet(const QString& fileName) {
  QSqlQueryModel* dataSet = DataSet();
  // The grid lets go of the dataset while the rows are read for the sheet and
  // gets it back afterwards, also after an error.
  DBGrid->setModel(nullptr);
  ProgressBar->setValue(0);
  PanelPrg->raise();
  PanelPrg->show();
  QString error;
  QString note;
  bool ok = false;
  {
    BulkProgress progress(this,
                          QStringLiteral("Copying to %1").arg(QFileInfo(fileName).fileName()));
    const qint64 records = RecordCount(dataSet);
    ok = dbtools::ExportToXlsx(
        dataSet, fileName,
        [this, &progress, records](int percent) {
          ProgressBar->setValue(percent);
          QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
          return progress.Step(records * percent / 100, records);
        },
        &error, &note);
  }
  PanelPrg->hide();
  DBGrid->setModel(dataSet);
  FitColumns();
  SetCurrentRow(0);
  if (!ok && error == QLatin1String(dbtools::kCancelledByUser)) {
    ShowMessageBox(MessageKind::Warning,
                   QStringLiteral("Copy to %1 was cancelled; nothing was written.")
                       .arg(QDir::toNativeSeparators(fileName)));
    return false;
  }
  if (!ok) {
    ShowMessageBox(MessageKind::Error, error);
    return false;
  }
  ShowMessageBox(
      MessageKind::Information,
      Text(630, QStringLiteral("Data were saved to")) + QLatin1Char(' ') + fileName +
          QLatin1Char(' ') + Text(710, QStringLiteral("as a spreadsheet.")) +
          QStringLiteral(" Records written: %1; skipped: 0; failed: 0.").arg(RecordCount(dataSet)) +
          (note.isEmpty() ? QString() : QLatin1Char(' ') + note));
  return true;
}

bool TFormTable::CopyToMSSql() {
  QSqlQueryModel* dataSet = DataSet();
  if (!IsDataSetOpen(dataSet)) {
    return false;
  }
  // Every failure after this point goes through abort, which closes the MS SQL connection before
  // warning, with the reason when it is not empty.
  const auto abort = [](const QString& reason) {
    dbtools::CloseMSSql();
    ShowMessageBox(MessageKind::Warning,
                   QStringLiteral("Copy to MS SQL server was aborted.") +
                       (reason.isEmpty() ? QString() : QLatin1Char(' ') + reason));
    return false;
  };
  const dbtools::MSSqlPrompts prompts = dbtools::MSSqlDialogPrompts(this);
  const SettingsKey* programKey =
      TableCommands().programKey ? TableCommands().programKey() : nullptr;
  QString error;
  // Connects with empty server and database names, the program's settings key when TableCommands
  // provides one, and the dialog prompts and login dialog.
  if (!dbtools::ConnectMSSql(QString(), QString(), programKey, prompts,
                             dbtools::MSSqlLoginDialog(this, QString()), &error)) {
    return abort(error);
  }
  const auto table =
      SelectCaseItem(this, QStringLiteral("Export to MS SQL server"),
                     QStringLiteral("Select table"), dbtools::ListMSSqlTables(), -1, true);
  if (!table || table->trimmed().isEmpty()) {
    return abort(QString());
  }
  dbtools::BatchMode mode = dbtools::BatchMode::Copy;
  QStringList keyFields;
  if (dbtools::MSSqlTableExists(*table)) {
    if (dbtools::OpenMSSqlTable(*table, &error) == nullptr) {
      return abort(QStringLiteral("Cannot open existing table."));
    }
    const auto choice =
        SelectCaseChoice(this, QStringLiteral("Select"), QStringLiteral("Copy mode"),
                         QStringLiteral("Append;Update;Append and Update;Copy;Delete"), 3);
    if (!choice || *choice < 0) {
      return abort(QStringLiteral("Selected export table exists."));
    }
    constexpr dbtools::BatchMode kModes[] = {dbtools::BatchMode::Append, dbtools::BatchMode::Update,
                                             dbtools::BatchMode::AppendAndUpdate,
                                             dbtools::BatchMode::Copy, dbtools::BatchMode::Delete};
    mode = kModes[std::clamp(*choice, 0, 4)];
    if (mode != dbtools::BatchMode::Append && mode != dbtools::BatchMode::Copy) {
      QString serverError;
      const QString index = dbtools::SelectMSSqlIndex(*table, prompts, &serverError);
      if (index.isEmpty()) {
        return abort(serverError.isEmpty() ? QStringLiteral("No index was chosen.") : serverError);
      }
      // The chosen index comes back as field names separated by ';'; empty parts are dropped.
      keyFields = index.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
  }
  // A table that does not exist yet is created by the copy, with the
  // source's layout.
  QSqlQuery source = dataSet->query();
  dbtools::BatchMoveResult result;
  bool ok = false;
  {
    BulkProgress progress(this, QStringLiteral("Copying to %1").arg(*table));
    // Copies from a copy of the dataset's query object into the chosen table of the MS SQL
    // database.
    ok = dbtools::BatchMove(source, dbtools::MSSqlDatabase(), *table, mode, keyFields, &result,
                            &error, progress.Callback());
  }
  if (!ok && result.cancelled) {
    return abort(QStringLiteral("Cancelled; nothing was written."));
  }
  if (!ok) {
    return abort(error + QStringLiteral(" Nothing was written."));
  }
  // The success path closes the connection itself as well, so each exit after connecting leaves it
  // closed.
  dbtools::CloseMSSql();
  ShowMessageBox(MessageKind::Warning,
                 QStringLiteral("Data copy successful. ") + dbtools::BatchMoveSummary(result));
  return true;
}

void TFormTable::BtnDelAllClick() {
  auto* table = qobject_cast<QSqlTableModel*>(DataSet());
  if (table == nullptr || !IsDataSetOpen(table) || !EditingAllowed()) {
    return;
  }
  if (!ConfirmOkCancel(this, windowTitle(),
                       Text(620, QStringLiteral("Clear all lines"), QLatin1Char('?')))) {
    return;
  }
  QString error;
  int deleted = 0;
  bool cancelled = false;
  bool ok = false;
  {
    // The progress runs inside the DELETE statement: neither the grid nor
    // the count may read the connection meanwhile.
    DBGrid->setUpdatesEnabled(false);
    statementRunning_ = true;
    BulkProgress progress(this, QStringLiteral("Deleting all records"));
    ok = DeleteAllRecords(table, &deleted, &error, progress.Callback(), &cancelled);
    statementRunning_ = false;
    DBGrid->setUpdatesEnabled(true);
  }
  // The count is refreshed in every case, including a cancel or a failure.
  RefreshCount();
  if (cancelled) {
    ShowMessageBox(MessageKind::Warning,
                   QStringLiteral("Clear all was cancelled; no record was deleted."));
    return;
  }
  if (!ok) {
    ShowMessageBox(MessageKind::Error, error + QStringLiteral("\nNo record was deleted."));
    return;
  }
  ShowMessageBox(MessageKind::Information,
                 QStringLiteral("Deleted %1 record%2.").arg(deleted).arg(deleted == 1 ? "" : "s"));
}

void TFormTable::BtnFillClick() {
  if (!IsDataSetOpen(DataSet()) || !EditingAllowed()) {
    return;
  }
  // Fills starting at the current record; the window position is passed for placing the fill
  // dialog.
  FillFieldValues(dataSource_, CurrentRecord(), lng_, this, pos());
  RefreshCount();
}

void TFormTable::BtnImportClick() {
  if (!IsDataSetOpen(DataSet()) || !EditingAllowed()) {
    return;
  }
  const QStringList filters{QStringLiteral("Text (*.txt)"),
                            QStringLiteral("Text separated by semicolons (*.csv)"),
                            QStringLiteral("All files (*)")};
  // The filter stored under this user settings key is offered first; without settings the default
  // order is used.
  const std::unique_ptr<QSettings> settings = OpenOmkSettings(SettingsRoot::User);
  const QString key = QStringLiteral("TableWindow/ImportFilter");
  const QString fileName = UserPrompts().OpenFileName(
      this, Text(660, QStringLiteral("Import from file")),
      FiltersStartingWith(filters, settings ? settings->value(key).toString() : QString()),
      TableFolder());
  if (!fileName.isEmpty()) {
    // The prompt gives the file, not the filter: the kind that matches the
    // file is the one to offer first next time.
    if (settings) {
      // Any file name matches "All files (*)", so the stored value is always one of the three
      // filters, "All files" when the name is neither .txt nor .csv.
      settings->setValue(key, FilterOfFile(filters, fileName));
      settings->sync();
    }
    ImportTextFile(dataSource_, fileName, this);
    RefreshCount();
  }
}

void TFormTable::BtnGraphClick() {
  // The button toggles the panel; closing it does nothing more.
  const bool show = !PanelChart->isVisible();
  PanelChart->setVisible(show);
  BtnGraph->setChecked(show);
  if (!show) {
    return;
  }
  // Both boxes start with an empty entry and are refilled on each opening, so the choice resets
  // and AddSeries warns until both fields are picked.
  QStringList fields{QString()};
  if (const QSqlQueryModel* dataSet = DataSet()) {
    const QSqlRecord record = dataSet->record();
    for (int i = 0; i < record.count(); ++i) {
      fields << record.fieldName(i);
    }
  }
  for (QComboBox* box : {CB_X, CB_Y}) {
    box->clear();
    box->addItems(fields);
  }
}

void TFormTable::BtnAddPointsClick() {
  AddSeries(false);
}

void TFormTable::BtnAddLineClick() {
  AddSeries(true);
}

void TFormTable::AddSeries(bool line) {
  QSqlQueryModel* dataSet = DataSet();
  if (!IsDataSetOpen(dataSet)) {
    return;
  }
  const QString xField = CB_X->currentText();
  const QString yField = CB_Y->currentText();
  if (xField.isEmpty()) {
    ShowMessageBox(MessageKind::Warning, QStringLiteral("X field cannot be empty"));
    return;
  }
  if (yField.isEmpty()) {
    ShowMessageBox(MessageKind::Warning, QStringLiteral("Y field cannot be empty"));
    return;
  }
  // A field name missing from the record leaves both boxes' choice unused, and nothing is drawn.
  const QSqlRecord header = dataSet->record();
  const int xColumn = header.indexOf(xField);
  const int yColumn = header.indexOf(yField);
  if (xColumn < 0 || yColumn < 0) {
    return;
  }
  const bool dates = CB_date->isChecked();
  QList<QPointF> points;
  // All rows are fetched; rows with a null value in either field, or a value that does not convert
  // to a number, or in date mode to a date, are skipped.
  const qint64 rows = RecordCount(dataSet);
  for (int r = 0; r < rows; ++r) {
    const QSqlRecord record = dataSet->record(r);
    const QVariant xv = record.value(xColumn);
    const QVariant yv = record.value(yColumn);
    if (xv.isNull() || yv.isNull()) {
      continue;
    }
    bool yok = false;
    const double y = yv.toDouble(&yok);
    double x = 0;
    bool xok = false;
    if (dates) {
      const std::optional<double> day = DateValueOf(xv);
      xok = day.has_value();
      x = xok ? DateValueToChartX(*day) : 0;
    } else {
      x = xv.toDouble(&xok);
    }
    if (xok && yok) {
      points << QPointF(x, y);
    }
  }
  // Each new series takes the next colour; points are a line series drawn
  // without its line.
  static const QColor kColors[] = {QColor(Qt::red),     QColor(0, 128, 0),   QColor(Qt::blue),
                                   QColor(255, 0, 255), QColor(0, 128, 128), QColor(128, 0, 0),
                                   QColor(128, 128, 0), QColor(0, 0, 128)};
  // The colour follows the number of series already in the chart: the ninth series wraps round to
  // red.
  const qsizetype shown = FormGraph != nullptr ? FormGraph->Chart()->series().size() : 0;
  // Lines get width 2 and a solid pen; points get width 1 with no pen, so only their markers show.
  QLineSeries* series =
      AddGraphLine(line ? 2 : 1, kColors[shown % static_cast<qsizetype>(std::size(kColors))],
                   yField, line ? Qt::SolidLine : Qt::NoPen, dates);
  if (series == nullptr) {
    return;
  }
  if (!line) {
    series->setPointsVisible(true);
    series->setMarkerSize(7);
  }
  AppendGraphPoints(series, points);
}

void TFormTable::DBGridCellClick(const QModelIndex& index) {
  QSqlQueryModel* dataSet = DataSet();
  if (dataSet == nullptr || !index.isValid()) {
    return;
  }
  const auto* records = qobject_cast<const dbtools::RecordTableModel*>(dataSet);
  const std::optional<dbtools::FieldDef> field =
      records != nullptr ? records->FieldDefOf(index.column()) : std::nullopt;
  // A memo view opens when the field is defined as a memo in a RecordTableModel, or when the
  // clicked value itself looks like memo text.
  if ((field && field->type == dbtools::FieldType::Memo) ||
      IsMemoValue(dataSet->record(index.row()).value(index.column()))) {
    ShowMemoView(dataSource_, dataSet->record().fieldName(index.column()), index.row());
  }
}

void TFormTable::AnalyzeCurrentTextField() {
  QSqlQueryModel* dataSet = DataSet();
  const QModelIndex index = DBGrid->currentIndex();
  if (dataSet == nullptr || !index.isValid()) {
    return;
  }
  // Only string-typed fields are analysed; the popup is placed at the cell's bottom-left corner in
  // screen coordinates.
  if (dataSet->record().field(index.column()).metaType().id() == QMetaType::QString) {
    AnalyzeTextField(dataSource_, dataSet->record().fieldName(index.column()), index.row(),
                     DBGrid->viewport()->mapToGlobal(DBGrid->visualRect(index).bottomLeft()));
  }
}

const QList<TFormTable*>& TableWindows() {
  return Lists().all;
}

// Null for a number out of range or for an empty place in the list.
TFormTable* BrowseWindow(int tableNumber) {
  const QList<TFormTable*>& browse = Lists().browse;
  return tableNumber >= 0 && tableNumber < browse.size() ? browse[tableNumber] : nullptr;
}

const QList<TFormTable*>& QueryWindows() {
  return Lists().queries;
}

TFormTable* SelectTableWindow() {
  // The list is copied so the choice index maps to the windows as captioned, in the order of the
  // list of all windows; -1 means no default choice.
  const QList<TFormTable*> windows = Lists().all;
  QStringList captions;
  for (const TFormTable* w : windows) {
    captions.append(w->windowTitle());
  }
  const auto choice =
      SelectCaseChoice(nullptr, QStringLiteral("Select data source"),
                       QStringLiteral("Table windows"), JoinCaseItems(captions), -1);
  if (!choice || *choice < 0 || *choice >= windows.size()) {
    return nullptr;
  }
  return windows[*choice];
}

// Gives "Error" for a missing window or closed dataset, "No field" for an unknown field name,
// empty text when there is no current record, and the value as text otherwise.
QString TableWindowFieldText(const TFormTable* window, const QString& fieldName) {
  const QSqlQueryModel* dataSet = window ? window->DataSet() : nullptr;
  if (!IsDataSetOpen(dataSet)) {
    return QStringLiteral("Error");
  }
  const QSqlRecord fields = dataSet->record();
  const int column = fields.indexOf(fieldName);
  if (column < 0) {
    return QStringLiteral("No field");
  }
  const int row = window->CurrentRecord();
  return row < 0 ? QString() : dataSet->record(row).value(column).toString();
}

}  // namespace xylor
