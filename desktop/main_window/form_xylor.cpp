/*
 * Runs the program's main window: it builds the parameter, position, database and query controls,
 * loads a model's IniVals.ini and Weather.sql, and on Calculate reads the weather rows, runs the
 * season and draws it on the shared graph window while filling the result grid. The start-up
 * happens on the first activation: RestoreState, then SelectModel, which calls ReadSettings and
 * then ShowLatestWeatherYear (a background thread for table directories). setup_ holds the model's
 * settings, and ApplyEdit writes each checked edit into it or into the window's own fields;
 * lastRun_ and lastRows_ feed the CSV export, and runs_ names the chart's series. Saving compares
 * the files on disk with the bytes recorded at the last read or write, so changes made by another
 * program are noticed. Outside windows are reached through Hooks(), a mutable set of callbacks.
 */
#include "desktop/main_window/form_xylor.h"

#include <QAbstractAxis>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QChart>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStyle>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <stdexcept>

#include "charttools/form_graph.h"
#include "common/number_text.h"
#include "common/omk_common.h"
#include "common/qdate_values.h"
#include "common/save_file.h"
#include "common/settings/app_directories.h"
#include "common/ui/form_info.h"
#include "common/ui/kept_windows.h"
#include "common/ui/prompts.h"
#include "common/ui/select_case.h"
#include "common/ui/select_directory.h"
#include "common/ui/startup.h"
#include "dbtools/connections/database.h"
#include "dbtools/connections/mssql_connection.h"
#include "dbtools/ui/form_mssql.h"
#include "dbtools/ui/form_set_query.h"
#include "dbtools/ui/form_table.h"
#include "dbtools/ui/table_commands.h"
#include "desktop/main_window/calculation.h"
#include "desktop/model_selection/form_select_model.h"
#include "desktop/model_selection/weather_actualize.h"
#include "desktop/outlook/form_outlook.h"
#include "desktop/side_windows/form_station_weights.h"
#include "desktop/side_windows/form_test_sun_radiation.h"
#include "desktop/side_windows/form_time_forecast.h"
#include "model/model_params.h"
#include "model/parameter_bounds.h"
#include "model/season.h"
#include "model/sun_library.h"
#include "model/sun_rad.h"
#include "modellib/model_catalog.h"
#include "weather/sql/sql_weather.h"

namespace xylor::desktop {
namespace {

// Connection name used only by OpenStationTableDirect; each direct open reuses it, so it serves
// the table opened last.
const QString kStationsConnection = QStringLiteral("dbXylorStations");

// Creates a button owned by parent; the object name lets code and settings find it by name, and an
// empty hint leaves the tool tip unset.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption,
                    const QString& hint = {}) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  if (!hint.isEmpty()) {
    button->setToolTip(hint);
  }
  return button;
}

// Creates a line edit owned by parent under the given object name; DoubleClickDefault matches
// edits by this name.
QLineEdit* Edit(QWidget* parent, const char* name, const QString& text = {}) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(QLatin1String(name));
  return edit;
}

// The buddy ties the label to its control, so focus moves there when the label's mnemonic is used.
QLabel* Label(QWidget* parent, const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  return label;
}

// The double-click defaults of the parameter edits.
const char* DoubleClickDefault(const QString& name) {
  // Matched against the edit's object name as set by Edit(); an edit not listed gets nullptr, and
  // eventFilter then passes the double click on to the edit.
  static const std::pair<const char*, const char*> defaults[] = {
      {"EditStartDay", "92"}, {"EditK", "557.0"},           {"EditDayLength", "14.5"},
      {"EditGlag", "0.0"},    {"EditDegPerMavg", "-0.005"}, {"EditDegPerMmax", "-0.0107"},
  };
  for (const auto& [edit, text] : defaults) {
    if (name == QLatin1String(edit)) {
      return text;
    }
  }
  return nullptr;
}

// OMKStrToFloat with an empty or non-numeric text giving 0.
double PositionNumber(const QString& text) {
  // Both an unreadable text and an infinite or NaN result give 0, so a field read from a station
  // table never leaves a non-finite position behind.
  try {
    const double value = OMKStrToFloat(text.trimmed());
    return std::isfinite(value) ? value : 0;
  } catch (const EConvertError&) {
    return 0;
  }
}

// Turns infinity and NaN into the same EConvertError as unreadable text, so ApplyEdit's and
// TargetAltitude's catch blocks handle them alike.
double FiniteFloat(const QString& text) {
  const double value = StrToFloat(text);
  if (!std::isfinite(value)) {
    throw EConvertError("'" + text.toStdString() + "' is not a valid floating point value");
  }
  return value;
}

// Radiation % beyond ten times the measured radiation is no site on earth;
// below 0 the radiation would cool the bark.
constexpr ValueRange RadiationPercentRange{0, 1000, "%"};

// The main window owns the program's life: the graph, the forecast and the
// other windows it opened go with it, so closing it ends the program (the
// application quits when its last window closes). False when one of them
// refused to close.
bool CloseProgramWindows(const QWidget* main) {
  // Hidden windows are skipped; the loop stops at the first window whose close is refused, and the
  // windows it already closed stay closed.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window != main && window->isVisible() && !window->close()) {
      return false;
    }
  }
  return true;
}

// Null until FormInfo exists; every caller checks for null before using the key.
SettingsKey* ProgramKey() {
  return FormInfo != nullptr ? &FormInfo->Reg() : nullptr;
}

}  // namespace

// Runs in the loader thread that ShowLatestWeatherYear starts. The counter gives each call a
// connection name of its own, so a search starting while an earlier one is still closing never
// shares a name with it. The interruption check lets StopWeatherLoading's requestInterruption end
// a long search early, and the connection is closed on both the failing and the succeeding path.
std::optional<int> FindLatestWeatherYear(const WeatherYearProbe& probe) {
  // A connection of this thread's own: Qt's connections live in the thread
  // that made them.
  static std::atomic<int> serial{0};
  const QString name = QStringLiteral("dbXylorYearProbe%1").arg(++serial);
  std::optional<int> found;
  {
    QString error;
    if (!dbtools::OpenTableDirectory(name, probe.Directory, &error)) {
      dbtools::CloseDatabase(name);
      return std::nullopt;  // the window's own connection reports it
    }
    found = LatestWeatherYear(QSqlDatabase::database(name, false), probe.Sql, probe.StartDay,
                              probe.FromYear,
                              [] { return QThread::currentThread()->isInterruptionRequested(); });
  }
  dbtools::CloseDatabase(name);
  return found;
}

// The callbacks the program itself uses; Hooks() keeps them in a mutable static, so each one can
// be replaced or cleared, and every caller checks a hook before calling it.
MainWindowHooks ProgramHooks() {
  MainWindowHooks h;
  h.SelectModel = SelectModelWindow;
  h.OpenStationTable = OpenStationTable;
  h.OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  h.Forecast = [](TFormXYLOR&) { ShowTimeForecast(FormGraph); };
  h.StationWeights = [](TFormXYLOR& form) {
    ShowStationWeights(form.Settings(), form.TargetAltitude());
  };
  h.SunTest = [](TFormXYLOR& form, TDateTime date, double hours) {
    // The sun-test window calls back later; the QPointer turns that call into nothing once the
    // main window is gone. Without a place set, the test opens at 0, 0.
    const QPointer<TFormXYLOR> window(&form);
    const auto [longitude, latitude] = form.SunPlace().value_or(std::pair{0.0, 0.0});
    ShowSunTest(longitude, latitude, date, hours, form.Setup().CoefficientSet, [window](int index) {
      if (window) {
        window->SetCoefficientSet(index);
      }
    });
  };
  return h;
}

// Built once, on the first call, and shared by every window afterwards.
MainWindowHooks& Hooks() {
  static MainWindowHooks hooks = ProgramHooks();
  return hooks;
}

std::optional<ModelChoice> SelectModelWindow(QWidget* parent, const QString& modelListPath) {
  // The window opens on the model in use.
  const auto* form = qobject_cast<const TFormXYLOR*>(parent);
  const std::optional<SelectedModel> model =
      SelectModel(modelListPath, parent, form != nullptr ? form->ModelName() : QString());
  if (!model) {
    return std::nullopt;
  }
  return ModelChoice{model->name, model->directory};
}

// Takes the first entry with a non-empty name, trimming both the name and the directory; it has
// the signature of the SelectModel hook, so it can stand in for the selection window and choose
// without asking. An unreadable or empty list gives a warning and nullopt.
std::optional<ModelChoice> FirstModelOfList(QWidget*, const QString& modelListPath) {
  KeyValueList list;
  QString error;
  if (!list.LoadFromFile(modelListPath, &error)) {
    ShowMessageBox(MessageKind::Warning, "Cannot read " + modelListPath + ": " + error);
    return std::nullopt;
  }
  for (qsizetype i = 0; i < list.Count(); ++i) {
    if (!list.Name(i).trimmed().isEmpty()) {
      return ModelChoice{list.Name(i).trimmed(), list.ValueFromIndex(i).trimmed()};
    }
  }
  ShowMessageBox(MessageKind::Warning, "The model list " + modelListPath + " is empty.");
  return std::nullopt;
}

// A cancelled code page choice opens nothing. With the window's table directory connection open,
// the file goes to the query builder on that connection as its first table; with MS SQL or without
// a connection it is opened on a connection of its own.
void OpenStationTable(TFormXYLOR& form, const QString& tableFile) {
  if (!ChooseCodePageOfFile(tableFile, &form)) {
    return;
  }
  if (form.DatabaseKind() != 0 || !form.Database().isOpen()) {
    OpenStationTableDirect(&form, tableFile);
    return;
  }
  dbtools::QueryBuilderRequest request;
  request.connectionName = QLatin1String(XylorConnection);
  request.directory = form.DatabasePath();
  request.firstTable = tableFile;
  dbtools::OpenQueryBuilder(request, nullptr, &form);
}

// Opens the file's directory as tables on kStationsConnection and attaches the file there as
// "stations". On a query error the window is deleted, and with it the model it owns; otherwise the
// returned window belongs to parent.
TFormTable* OpenStationTableDirect(QWidget* parent, const QString& tableFile) {
  if (!ChooseCodePageOfFile(tableFile, parent)) {
    return nullptr;
  }
  QString error;
  const QString table = QStringLiteral("stations");
  if (!dbtools::OpenTableDirectory(kStationsConnection, QFileInfo(tableFile).absolutePath(),
                                   &error) ||
      !dbtools::AttachTableFileAs(kStationsConnection, tableFile, table, &error)) {
    ShowMessageBox(MessageKind::Error, error);
    return nullptr;
  }
  auto* window = new TFormTable(parent);
  auto* model = new QSqlQueryModel(window);
  model->setQuery(QStringLiteral("SELECT * FROM \"%1\"").arg(table),
                  QSqlDatabase::database(kStationsConnection, false));
  if (model->lastError().isValid()) {
    ShowMessageBox(MessageKind::Error, model->lastError().text());
    delete window;
    return nullptr;
  }
  // Fetches every row now, so the window shows the whole table instead of only the first batch the
  // driver delivers.
  while (model->canFetchMore()) {
    model->fetchMore();
  }
  window->ShowDataSet(QFileInfo(tableFile).fileName(), model);
  return window;
}

// year_ starts at the current year until the weather search finds the latest year with rows. The
// programKey lambda is read only when a table window copies, by which time FormInfo may exist.
// BuildControls must run first because ShowParams writes into its edits.
TFormXYLOR::TFormXYLOR(QWidget* parent) : QWidget(parent), year_(QDate::currentDate().year()) {
  setObjectName(QStringLiteral("FormXYLOR"));
  setWindowTitle(QStringLiteral("XYLOR"));
  // The table windows' copy to MS SQL uses this program's connection choice.
  TableCommands().programKey = [] { return ProgramKey(); };
  BuildControls();
  ShowParams();
  EditYear->setText(QString::number(year_));
  // Once per process: a program that determined it already is not asked again.
  if (CommonOMKPath.isEmpty()) {
    InitCommonDirectory(WindowPrompts());
  }
}

// StopWeatherLoading waits for the loader thread, which captures this, before any member goes;
// closed_ is set by closeEvent, which has already closed the connection.
TFormXYLOR::~TFormXYLOR() {
  StopWeatherLoading();
  if (!closed_) {
    CloseConnection();
  }
}

// Creates every control, lays them out and wires their signals; the edits, buttons and groups must
// all exist before the loops and connections at the end of it reference them.
void TFormXYLOR::BuildControls() {
  btnInfo = Button(this, "btnInfo", QString(), QStringLiteral("Application info"));
  btnInfo->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
  btnWeb = Button(this, "btnWeb", QStringLiteral("WEB"), QStringLiteral("On-line help"));
  btnWeatherActualize =
      Button(this, "btnWeatherActualize", QStringLiteral("Weather data &actualize"));
  btnChangeModel = Button(this, "btnChangeModel", QStringLiteral("Change &model"));
  // Shown by FormActivate once the start-up has picked a model, and by SelectModel when a model
  // list exists.
  btnChangeModel->hide();

  EditStartDay = Edit(this, "EditStartDay");
  btnStartSunLight = Button(this, "btnStartSunLight", QStringLiteral("h"),
                            QStringLiteral("Sun light duration on start day (h)"));
  EditK = Edit(this, "EditK");
  EditYear = Edit(this, "EditYear");
  EditDayLength = Edit(this, "EditDayLength");
  EditGlag = Edit(this, "EditGlag");
  EditRadPrc = Edit(this, "EditRadPrc", QStringLiteral("100"));

  rgSun = new QGroupBox(QStringLiteral("Sun calculation"), this);
  rgSun->setObjectName(QStringLiteral("rgSun"));
  // The ids 0 and 1 given below are the SunCalc values; checkedId() gives -1 while no radio is
  // checked, which btnCalculateClick refuses.
  sunButtons_ = new QButtonGroup(rgSun);
  auto* sunLayout = new QVBoxLayout(rgSun);
  const QString sunItems[] = {QStringLiteral("Global radiation"), QStringLiteral("Sun duration")};
  for (int i = 0; i < 2; ++i) {
    auto* radio = new QRadioButton(sunItems[i], rgSun);
    radio->setObjectName(QStringLiteral("rgSun%1").arg(i));
    sunButtons_->addButton(radio, i);
    sunLayout->addWidget(radio);
  }

  PanelGeo = new QGroupBox(QStringLiteral("Geo position:"), this);
  PanelGeo->setObjectName(QStringLiteral("PanelGeo"));
  btnDEM = Button(PanelGeo, "btnDEM", QStringLiteral("DEM"), QStringLiteral("DEM setting"));
  btnOtherTable = Button(PanelGeo, "btnOtherTable", QString(), QStringLiteral("Open other table"));
  btnOtherTable->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  btnGetGeo = Button(PanelGeo, "btnGetGeo", QStringLiteral("->"),
                     QStringLiteral("Import geo position from table"));
  EditLambda = Edit(PanelGeo, "EditLambda");
  EditPhi = Edit(PanelGeo, "EditPhi");
  EditStAltit = Edit(PanelGeo, "EditStAltit", QStringLiteral("0"));

  EditDatabasePath = Edit(this, "EditDatabasePath");
  EditDatabasePath->setReadOnly(true);
  btnOpenPath = Button(this, "btnOpenPath", QString(), QStringLiteral("db/dbf directory select"));
  btnOpenPath->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  btnMSSQL = Button(this, "btnMSSQL", QStringLiteral("SQL"),
                    QStringLiteral("MS SQL server (setting ini file select)"));
  MemoSelect = new QPlainTextEdit(this);
  MemoSelect->setObjectName(QStringLiteral("MemoSelect"));
  MemoSelect->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  MemoSelect->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Tab moves on to the next control (Ctrl+Tab types a tab): a query is
  // never changed by walking the window.
  MemoSelect->setTabChangesFocus(true);
  // The filter turns Ctrl+Tab into a typed tab and watches Return and double clicks; see
  // eventFilter.
  MemoSelect->installEventFilter(this);
  MemoSelect->setContextMenuPolicy(Qt::ActionsContextMenu);
  // The edit's own commands first; their keys work as in any text field.
  const struct {
    const char* name;
    const char* text;
    QKeySequence::StandardKey key;
    void (QPlainTextEdit::*slot)();
  } editCommands[] = {
      {"MemoUndo", "Undo", QKeySequence::Undo, &QPlainTextEdit::undo},
      {"MemoCut", "Cut", QKeySequence::Cut, &QPlainTextEdit::cut},
      {"MemoCopy", "Copy", QKeySequence::Copy, &QPlainTextEdit::copy},
      {"MemoPaste", "Paste", QKeySequence::Paste, &QPlainTextEdit::paste},
  };
  for (const auto& command : editCommands) {
    auto* action = new QAction(QLatin1String(command.text), MemoSelect);
    action->setObjectName(QLatin1String(command.name));
    action->setShortcut(command.key);
    action->setShortcutContext(Qt::WidgetShortcut);
    connect(action, &QAction::triggered, MemoSelect, command.slot);
    MemoSelect->addAction(action);
    // Undo follows undoAvailable; Cut and Copy follow copyAvailable, so they work only on a
    // selection; Paste stays enabled throughout.
    if (command.slot == &QPlainTextEdit::undo) {
      action->setEnabled(false);
      connect(MemoSelect, &QPlainTextEdit::undoAvailable, action, &QAction::setEnabled);
    } else if (command.slot != &QPlainTextEdit::paste) {
      action->setEnabled(false);
      connect(MemoSelect, &QPlainTextEdit::copyAvailable, action, &QAction::setEnabled);
    }
  }
  auto* separator = new QAction(MemoSelect);
  separator->setSeparator(true);
  MemoSelect->addAction(separator);
  auto* load = new QAction(QStringLiteral("Load from file"), MemoSelect);
  load->setObjectName(QStringLiteral("MemoLoad"));
  auto* save = new QAction(QStringLiteral("Save to file"), MemoSelect);
  save->setObjectName(QStringLiteral("MemoSave"));
  MemoSelect->addAction(load);
  MemoSelect->addAction(save);

  EditTargetAltit = Edit(this, "EditTargetAltit", QStringLiteral("0"));
  EditDegPerMavg = Edit(this, "EditDegPerMavg");
  EditDegPerMmax = Edit(this, "EditDegPerMmax");
  btnTestSun =
      Button(this, "btnTestSun", QStringLiteral("Sun &test"), QStringLiteral("Test sun duration"));
  btnTwoWeights = Button(this, "btnTwoWeights", QStringLiteral("&Weights"));
  btnShowData = Button(this, "btnShowData", QStringLiteral("Show &data"));
  btnOutlook = Button(this, "btnOutlook", QStringLiteral("Out&look"),
                      QStringLiteral("The rest of the season with each past year's weather"));
  cbDayLength = new QCheckBox(QStringLiteral("Rel. day length"), this);
  cbDayLength->setObjectName(QStringLiteral("cbDayLength"));
  cbInfestationIndex = new QCheckBox(QStringLiteral("Infest. index"), this);
  cbInfestationIndex->setObjectName(QStringLiteral("cbInfestationIndex"));
  cbInfestationIndex->setChecked(true);

  // One row of two columns; btnCalculateClick sets the row count from ResultGridTexts and
  // ClearResults brings it back to one empty row.
  GridRes = new QTableWidget(1, 2, this);
  GridRes->setObjectName(QStringLiteral("GridRes"));
  GridRes->horizontalHeader()->hide();
  GridRes->verticalHeader()->hide();
  GridRes->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  GridRes->setEditTriggers(QAbstractItemView::NoEditTriggers);
  GridRes->verticalHeader()->setDefaultSectionSize(GridRes->fontMetrics().height() + 8);
  GridRes->setAlternatingRowColors(true);
  LabelResultRadiation = new QLabel(this);
  LabelResultRadiation->setObjectName(QStringLiteral("LabelResultRadiation"));
  // Hidden, but the header of what is copied.
  GridRes->setHorizontalHeaderLabels({QStringLiteral("Stage"), QStringLiteral("Date")});
  GridRes->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Tab leaves the grid as it leaves every other control.
  GridRes->setTabKeyNavigation(false);
  btnCalculate = Button(this, "btnCalculate", QStringLiteral("&Calculate"),
                        QStringLiteral("Run the model (Return)"));
  btnCalculate->setDefault(true);
  btnForecast = Button(this, "btnForecast", QStringLiteral("&Forecast"));
  btnForecast->setEnabled(false);
  btnSaveCsv = Button(this, "btnSaveCsv", QStringLiteral("Save CS&V"),
                      QStringLiteral("Save the results as a CSV file"));
  BusyIndicator = new QProgressBar(this);
  BusyIndicator->setObjectName(QStringLiteral("BusyIndicator"));
  // A range of 0 to 0 makes QProgressBar show a moving busy bar instead of a percentage.
  BusyIndicator->setRange(0, 0);  // busy, no end known
  BusyIndicator->setTextVisible(false);
  BusyIndicator->setMaximumHeight(BusyIndicator->fontMetrics().height());
  // As wide as the buttons above it, never wider.
  BusyIndicator->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  BusyIndicator->setToolTip(QStringLiteral("Reading the weather data"));
  BusyIndicator->hide();
  // Copy (Ctrl+C, also after Ctrl+A) and Save CSV from the grid itself.
  auto* gridCopy = new QAction(QStringLiteral("Copy"), GridRes);
  gridCopy->setObjectName(QStringLiteral("GridCopy"));
  gridCopy->setShortcut(QKeySequence::Copy);
  gridCopy->setShortcutContext(Qt::WidgetShortcut);
  auto* gridSave = new QAction(QStringLiteral("Save CSV..."), GridRes);
  gridSave->setObjectName(QStringLiteral("GridSaveCsv"));
  GridRes->addAction(gridCopy);
  GridRes->addAction(gridSave);
  GridRes->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(gridCopy, &QAction::triggered, this, &TFormXYLOR::GridCopyClick);
  connect(gridSave, &QAction::triggered, this, &TFormXYLOR::btnSaveCsvClick);

  // Layout: a tool row; parameters and position on the left; database, query
  // and run on the right.
  auto* tools = new QHBoxLayout;
  tools->addWidget(btnInfo);
  tools->addWidget(btnWeb);
  tools->addWidget(btnWeatherActualize);
  tools->addStretch();
  tools->addWidget(btnChangeModel);

  auto* params = new QGroupBox(QStringLiteral("Model parameters"), this);
  auto* form = new QFormLayout(params);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  auto* startRow = new QHBoxLayout;
  startRow->setSpacing(4);
  startRow->addWidget(EditStartDay);
  startRow->addWidget(btnStartSunLight);
  // Width taken from the height keeps the "h" button square beside the start day edit.
  btnStartSunLight->setFixedWidth(btnStartSunLight->sizeHint().height() + 4);
  form->addRow(Label(params, QStringLiteral("Start day"), EditStartDay), startRow);
  form->addRow(Label(params, QStringLiteral("Parameter K"), EditK), EditK);
  form->addRow(Label(params, QStringLiteral("Year"), EditYear), EditYear);
  form->addRow(Label(params, QStringLiteral("Day length (h)"), EditDayLength), EditDayLength);
  form->addRow(Label(params, QStringLiteral("G lag"), EditGlag), EditGlag);
  form->addRow(Label(params, QStringLiteral("Radiation %"), EditRadPrc), EditRadPrc);

  auto* geo = new QGridLayout(PanelGeo);
  auto* geoButtons = new QHBoxLayout;
  geoButtons->addWidget(btnDEM);
  geoButtons->addStretch();
  geoButtons->addWidget(btnOtherTable);
  geoButtons->addWidget(btnGetGeo);
  geo->addLayout(geoButtons, 0, 0, 1, 2);
  geo->addWidget(Label(PanelGeo, QStringLiteral("Lambda (E)"), EditLambda), 1, 0);
  geo->addWidget(EditLambda, 1, 1);
  geo->addWidget(Label(PanelGeo, QStringLiteral("Phi (N)"), EditPhi), 2, 0);
  geo->addWidget(EditPhi, 2, 1);
  geo->addWidget(Label(PanelGeo, QStringLiteral("Altitude (m)"), EditStAltit), 3, 0);
  geo->addWidget(EditStAltit, 3, 1);

  auto* left = new QVBoxLayout;
  left->addWidget(params);
  left->addWidget(rgSun);
  left->addWidget(PanelGeo);
  left->addStretch();

  auto* database = new QHBoxLayout;
  database->setSpacing(4);
  database->addWidget(EditDatabasePath, 1);
  database->addWidget(btnOpenPath);
  database->addWidget(btnMSSQL);

  auto* altitudes = new QGridLayout;
  altitudes->addWidget(Label(this, QStringLiteral("Target altitude (m)"), EditTargetAltit), 0, 0);
  altitudes->addWidget(Label(this, QStringLiteral("Incr Tavg (°/m)"), EditDegPerMavg), 0, 1);
  altitudes->addWidget(Label(this, QStringLiteral("Incr Tmax (°/m)"), EditDegPerMmax), 0, 2);
  altitudes->addWidget(EditTargetAltit, 1, 0);
  altitudes->addWidget(EditDegPerMavg, 1, 1);
  altitudes->addWidget(EditDegPerMmax, 1, 2);

  auto* options = new QHBoxLayout;
  options->addWidget(cbInfestationIndex);
  options->addWidget(cbDayLength);
  options->addStretch();
  options->addWidget(btnTestSun);
  options->addWidget(btnTwoWeights);
  options->addWidget(btnShowData);

  auto* run = new QVBoxLayout;
  run->addWidget(btnCalculate);
  run->addWidget(btnForecast);
  run->addWidget(btnSaveCsv);
  run->addWidget(btnOutlook);
  run->addWidget(BusyIndicator);
  run->addStretch();
  auto* grid = new QVBoxLayout;
  grid->addWidget(GridRes);
  grid->addWidget(LabelResultRadiation);
  auto* results = new QHBoxLayout;
  results->addLayout(grid, 1);
  results->addLayout(run);
  // Room for the onset and three generations.
  GridRes->setFixedHeight(4 * (GridRes->fontMetrics().height() + 8) + 2 * GridRes->frameWidth());

  auto* right = new QVBoxLayout;
  right->addWidget(
      Label(this, QStringLiteral("Weather data - database - select:"), EditDatabasePath));
  right->addLayout(database);
  right->addWidget(MemoSelect, 1);
  right->addLayout(altitudes);
  right->addLayout(options);
  right->addLayout(results);

  auto* body = new QHBoxLayout;
  body->addLayout(left);
  body->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(tools);
  layout->addLayout(body, 1);
  resize(860, 560);

  for (QLineEdit* edit :
       {EditStartDay, EditK, EditYear, EditDayLength, EditGlag, EditRadPrc, EditLambda, EditPhi,
        EditStAltit, EditTargetAltit, EditDegPerMavg, EditDegPerMmax}) {
    edit->setMinimumWidth(80);
  }
  for (QLineEdit* edit :
       {EditStartDay, EditK, EditYear, EditDayLength, EditGlag, EditRadPrc, EditLambda, EditPhi,
        EditStAltit, EditTargetAltit, EditDegPerMavg, EditDegPerMmax}) {
    // Every parameter edit is watched, for the Return refusal count and the double-click defaults.
    edit->installEventFilter(this);
  }
  // Tab follows the reading order of the options row.
  setTabOrder(EditDegPerMmax, cbInfestationIndex);
  setTabOrder(cbInfestationIndex, cbDayLength);
  setTabOrder(cbDayLength, btnTestSun);
  setTabOrder(btnTestSun, btnTwoWeights);
  setTabOrder(btnTwoWeights, btnShowData);
  setTabOrder(btnShowData, btnOutlook);
  setTabOrder(btnOutlook, GridRes);

  connect(btnInfo, &QPushButton::clicked, this, &TFormXYLOR::btnInfoClick);
  connect(btnOutlook, &QPushButton::clicked, this, &TFormXYLOR::btnOutlookClick);
  connect(btnWeb, &QPushButton::clicked, this, &TFormXYLOR::btnWebClick);
  // A click starts the update program, the right button edits its settings;
  // the tables are closed while it starts, so it may write them.
  weather_ = new WeatherActualizer(btnWeatherActualize,
                                   {[this] {
                                      // Whether a connection was open is read before it is closed,
                                      // and the second callback reopens the connection kind in
                                      // force.
                                      const bool open = Database().isValid() && Database().isOpen();
                                      CloseConnection();
                                      return open;
                                    },
                                    [this] { ConnectDatabaseKind(databaseKind_); }});
  // Settings changed in the actualizer are kept in setup_ and written to IniVals.ini with the
  // model's other settings by WriteSettings.
  connect(weather_, &WeatherActualizer::SettingsChanged, this,
          [this](const QString& command, const QString& params) {
            setup_.WeatherActualizeCommand = command;
            setup_.WeatherActualizeParams = params;
          });
  connect(btnStartSunLight, &QPushButton::clicked, this, &TFormXYLOR::btnStartSunLightClick);
  connect(btnTestSun, &QPushButton::clicked, this, &TFormXYLOR::btnTestSunClick);
  connect(btnOpenPath, &QPushButton::clicked, this, &TFormXYLOR::btnOpenPathClick);
  connect(btnMSSQL, &QPushButton::clicked, this, &TFormXYLOR::btnMSSQLClick);
  connect(btnDEM, &QPushButton::clicked, this, &TFormXYLOR::btnDEMClick);
  connect(btnOtherTable, &QPushButton::clicked, this, &TFormXYLOR::btnOtherTableClick);
  connect(btnGetGeo, &QPushButton::clicked, this, &TFormXYLOR::btnGetGeoClick);
  connect(btnShowData, &QPushButton::clicked, this, &TFormXYLOR::btnShowDataClick);
  connect(btnTwoWeights, &QPushButton::clicked, this, &TFormXYLOR::btnTwoWeightsClick);
  connect(btnChangeModel, &QPushButton::clicked, this, &TFormXYLOR::btnChangeModelClick);
  connect(btnCalculate, &QPushButton::clicked, this, &TFormXYLOR::btnCalculateClick);
  connect(btnForecast, &QPushButton::clicked, this, &TFormXYLOR::btnForecastClick);
  connect(btnSaveCsv, &QPushButton::clicked, this, &TFormXYLOR::btnSaveCsvClick);
  connect(sunButtons_, &QButtonGroup::idClicked, this, &TFormXYLOR::rgSunClick);
  // Results of another radiation source or query are not these.
  connect(sunButtons_, &QButtonGroup::idClicked, this, &TFormXYLOR::ClearResults);
  connect(MemoSelect, &QPlainTextEdit::textChanged, this, &TFormXYLOR::ClearResults);
  connect(load, &QAction::triggered, this, &TFormXYLOR::MemoLoadClick);
  connect(save, &QAction::triggered, this, &TFormXYLOR::MemoSaveClick);
  // Each edit checks and applies its text when editing finishes, on Return or when focus leaves
  // it; a refused text leaves the stored value unchanged.
  const std::pair<QLineEdit*, void (TFormXYLOR::*)()> exits[] = {
      {EditStartDay, &TFormXYLOR::EditStartDayExit},
      {EditK, &TFormXYLOR::EditKExit},
      {EditYear, &TFormXYLOR::EditYearExit},
      {EditDayLength, &TFormXYLOR::EditDayLengthExit},
      {EditGlag, &TFormXYLOR::EditGlagExit},
      {EditDegPerMavg, &TFormXYLOR::EditDegPerMavgExit},
      {EditDegPerMmax, &TFormXYLOR::EditDegPerMmaxExit},
      {EditLambda, &TFormXYLOR::EditLambdaExit},
      {EditPhi, &TFormXYLOR::EditPhiExit},
      {EditStAltit, &TFormXYLOR::EditStAltitExit},
      {EditRadPrc, &TFormXYLOR::EditRadPrcExit},
      {EditTargetAltit, &TFormXYLOR::EditTargetAltitExit},
  };
  for (const auto& [edit, slot] : exits) {
    connect(edit, &QLineEdit::editingFinished, this, slot);
  }
}

bool TFormXYLOR::eventFilter(QObject* watched, QEvent* event) {
  // Both handled cases return true, so the edit itself never sees the consumed key or double
  // click.
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched == MemoSelect && key->key() == Qt::Key_Tab &&
        key->modifiers() == Qt::ControlModifier) {
      MemoSelect->insertPlainText(QStringLiteral("\t"));
      return true;
    }
    // The count taken here is compared in keyPressEvent: if ApplyEdit refuses the text in between,
    // refusals_ has grown and that Return runs nothing.
    if (qobject_cast<QLineEdit*>(watched) != nullptr &&
        (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      // The edit reads its text on Return before the key reaches the window.
      refusalsAtReturn_ = refusals_;
    }
  }
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
      // The default text is only set here; it is applied when editing finishes or by ApplyEdits at
      // Calculate, since setText does not finish editing.
      if (const char* text = DoubleClickDefault(edit->objectName())) {
        edit->setText(QLatin1String(text));
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Only Return or Enter without modifiers (the keypad flag aside) is handled; every other key goes
// to QWidget.
void TFormXYLOR::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  // An edit that refused its text on this Return has said so; nothing runs.
  const bool refused = refusalsAtReturn_ >= 0 && refusals_ != refusalsAtReturn_;
  refusalsAtReturn_ = -1;
  if (refused) {
    return;
  }
  // As in a dialog: Return presses the focused button, else the default one.
  if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
    if (button->isEnabled()) {
      button->click();
    }
    return;
  }
  if (btnCalculate->isEnabled()) {
    btnCalculate->click();
  }
}

// Writes the model parameters into their edits in FloatToStr's form; year, position and radiation
// % are not among them.
void TFormXYLOR::ShowParams() {
  const TModelParams& p = setup_.Params;
  EditStartDay->setText(QString::number(p.StartDay));
  EditK->setText(FloatToStr(p.K));
  EditGlag->setText(FloatToStr(p.Glag));
  EditDayLength->setText(FloatToStr(p.DayLength));
  EditDegPerMavg->setText(FloatToStr(p.DegPerMavg));
  EditDegPerMmax->setText(FloatToStr(p.DegPerMmax));
}

// Every activation calls FormActivate; its flags make the start-up run once.
bool TFormXYLOR::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    FormActivate();
  }
  return QWidget::event(event);
}

// The start-up waits for the first activation. RunStartup gives the application data directory or
// nothing, and nothing ends the program with exit code 1. The coefficient set is set to 1 after
// SelectModel, and EditRadPrcExit applies the radiation % that RestoreState may have put into its
// edit.
void TFormXYLOR::FormActivate() {
  // The information window's own event loop can activate this window again
  // before the start-up has finished.
  if (started_ || starting_) {
    return;
  }
  // starting_ stays true only for this call; the rollback clears it on every return path.
  const QScopedValueRollback<bool> guard(starting_, true);
  const std::optional<QString> appData =
      RunStartup(StartupSteps::For(ProgramKind::Desktop), WindowPrompts());
  if (!appData) {
    QCoreApplication::exit(1);
    return;
  }
  started_ = true;
  modelDirectory_ = ExpandDirName(*appData);
  appDataDirectory_ = modelDirectory_;
  databaseKind_ = 0;
  const QString list = xylor::ModelListPath(modelDirectory_);
  // Without a list file the path stays empty, OfferFirstModel is asked, and SelectModel then skips
  // the model choice.
  modelListPath_ = QFileInfo::exists(list) ? list : QString();
  RestoreState();
  if (modelListPath_.isEmpty()) {
    OfferFirstModel();
  }
  SelectModel(false);
  // Also without a model list: it offers the first model again.
  btnChangeModel->show();
  LoadSunLibrary();
  setup_.CoefficientSet = 1;  // "Valmor"
  EditRadPrcExit();
  // Only now, so it never covers a question of the start-up.
  ShowStartupInfo(StartupSteps::For(ProgramKind::Desktop));
}

// Keys of what the program remembers under its settings key.
namespace {
const QString kLastModel = QStringLiteral("LastModel");
const QString kTargetAltitude = QStringLiteral("TargetAltitude");
const QString kRadiationPercent = QStringLiteral("RadiationPercent");
const QString kDayLengthSeries = QStringLiteral("DayLengthSeries");
const QString kInfestationIndex = QStringLiteral("InfestationIndex");
const QString kPlacement = QStringLiteral("FormXYLOR");
}  // namespace

// Restores the edits, check boxes and window placement the program remembered; missing values
// leave the controls as they are.
void TFormXYLOR::RestoreState() {
  bool placed = false;
  // Without a remembered place the window still fits the screen.
  const auto fit = qScopeGuard([&] {
    if (!placed) {
      KeepOnScreen(this);
    }
  });
  SettingsKey* key = ProgramKey();
  if (key == nullptr || !key->IsOpen()) {
    return;
  }
  QString text;
  if (key->ReadRegisterValue(kTargetAltitude, text) && !text.isEmpty()) {
    EditTargetAltit->setText(text);
  }
  if (key->ReadRegisterValue(kRadiationPercent, text) && !text.isEmpty()) {
    EditRadPrc->setText(text);
  }
  bool on = false;
  if (key->ReadRegisterValue(kDayLengthSeries, on)) {
    cbDayLength->setChecked(on);
  }
  if (key->ReadRegisterValue(kInfestationIndex, on)) {
    cbInfestationIndex->setChecked(on);
  }
  // A non-null key comes only from FormInfo, so FormInfo cannot be null here.
  if (FormInfo->ReadRegisterFormSize(kPlacement, this)) {
    placed = true;
  }
}

// The last model written here is what StartModel opens at the next start.
void TFormXYLOR::SaveState() {
  SettingsKey* key = ProgramKey();
  if (key == nullptr || !key->IsOpen()) {
    return;
  }
  // Best effort: a settings file that cannot be written costs only the
  // remembered state, never the model's own files.
  if (!modelName_.isEmpty()) {
    key->SaveRegisterValue(kLastModel, modelName_);
  }
  key->SaveRegisterValue(kTargetAltitude, EditTargetAltit->text().trimmed());
  key->SaveRegisterValue(kRadiationPercent, EditRadPrc->text().trimmed());
  key->SaveRegisterValue(kDayLengthSeries, cbDayLength->isChecked());
  key->SaveRegisterValue(kInfestationIndex, cbInfestationIndex->isChecked());
  FormInfo->WriteRegisterFormSize(kPlacement, this);
}

// Returns the entry whose name equals the remembered last model, ignoring case, else the first
// entry with a non-empty name; nullopt when the list cannot be read or holds no name.
std::optional<ModelChoice> TFormXYLOR::StartModel() const {
  KeyValueList list;
  QString error;
  if (!list.LoadFromFile(modelListPath_, &error)) {
    ShowMessageBox(MessageKind::Warning, "Cannot read " + modelListPath_ + ": " + error);
    return std::nullopt;
  }
  QString last;
  if (const SettingsKey* key = ProgramKey()) {
    key->ReadRegisterValue(kLastModel, last);
  }
  std::optional<ModelChoice> first;
  for (qsizetype i = 0; i < list.Count(); ++i) {
    const QString name = list.Name(i).trimmed();
    if (name.isEmpty()) {
      continue;
    }
    const ModelChoice choice{name, list.ValueFromIndex(i).trimmed()};
    if (!last.isEmpty() && name.compare(last, Qt::CaseInsensitive) == 0) {
      return choice;
    }
    if (!first) {
      first = choice;
    }
  }
  return first;
}

// Loops until a model directory exists, the choice is cancelled, or the same missing choice comes
// twice in a row. Example with ask false: the last model's directory was removed, so StartModel's
// choice fails, a warning shows and the selection window asks. Afterwards SetSunCalc(-1) unchecks
// both sources, so only the value ReadSettings reads checks one again.
void TFormXYLOR::SelectModel(bool ask) {
  ClearResults();
  if (!modelListPath_.isEmpty()) {
    std::optional<ModelChoice> previous;
    for (;;) {
      std::optional<ModelChoice> choice;
      if (ask) {
        // Without a SelectModel hook the result is nullopt, which counts as cancelled.
        choice = Hooks().SelectModel ? Hooks().SelectModel(this, modelListPath_) : std::nullopt;
      } else {
        // The start opens the model used last, or the first one, unasked;
        // the selection window comes only when that cannot be opened.
        choice = StartModel();
        ask = true;
      }
      if (!choice) {
        break;  // cancelled: the model directory stays
      }
      // An empty or non-directory path after expansion shows the warning and asks again.
      const QString directory = ExpandDirName(choice->Directory);
      if (!directory.isEmpty() && QFileInfo(directory).isDir()) {
        modelDirectory_ = directory;
        modelName_ = choice->Name;
        setWindowTitle("XYLOR [" + choice->Name + "]");
        break;
      }
      ShowMessageBox(MessageKind::Warning,
                     QStringLiteral("Selected model directory does not exist."));
      // A chooser that offers the same again (no one to ask) would never end.
      if (previous && previous->Name == choice->Name && previous->Directory == choice->Directory) {
        break;
      }
      previous = choice;
    }
    btnChangeModel->show();
  }
  positionSet_ = false;
  SetSunCalc(-1);
  ReadSettings();
  ShowLatestWeatherYear();
}

// Increments loadToken_ first, so a result the thread has already queued is dropped by
// WeatherYearFound. Then it waits for the thread, deletes it and undoes the cursor, busy bar and
// disabled controls that ShowLatestWeatherYear set up; without a thread it only changes the token.
void TFormXYLOR::StopWeatherLoading() {
  ++loadToken_;
  if (loader_ == nullptr) {
    return;
  }
  loader_->requestInterruption();
  loader_->wait();
  delete loader_;
  loader_ = nullptr;
  QApplication::restoreOverrideCursor();
  BusyIndicator->hide();
  for (QWidget* w : std::initializer_list<QWidget*>{EditYear, btnCalculate, btnShowData}) {
    w->setEnabled(true);
  }
}

// Only the search of the current token counts. StopWeatherLoading then joins the finished thread
// and enables the controls again; without a year found, EditYear keeps its value, and
// WeatherLoaded is emitted in both cases.
void TFormXYLOR::WeatherYearFound(int token, std::optional<int> year) {
  if (token != loadToken_) {
    return;  // a search for another model or query
  }
  StopWeatherLoading();
  if (year) {
    year_ = *year;
    EditYear->setText(QString::number(*year));
  }
  emit WeatherLoaded();
}

// Any running search is stopped first. Without an open connection or with an empty query nothing
// is searched and the year stays.
void TFormXYLOR::ShowLatestWeatherYear() {
  StopWeatherLoading();
  const QSqlDatabase db = Database();
  const QString sql = MemoSelect->toPlainText();
  if (!db.isValid() || !db.isOpen() || sql.trimmed().isEmpty()) {
    return;
  }
  if (databaseKind_ == 0) {
    // A large table takes seconds to search: the window stays alive and
    // says it is busy; what depends on the year waits.
    const WeatherYearProbe probe{databasePath_, sql, setup_.Params.StartDay,
                                 QDate::currentDate().year()};
    // A LatestWeatherYear hook replaces the search; without one, FindLatestWeatherYear runs on its
    // own connection in the thread.
    const auto search =
        Hooks().LatestWeatherYear ? Hooks().LatestWeatherYear : FindLatestWeatherYear;
    const int token = loadToken_;
    // probe, search and token are copied into the thread, so it never reads window members that
    // later calls change; the thread starts only after the controls are disabled.
    loader_ = QThread::create([this, search, probe, token] {
      const std::optional<int> year = search(probe);
      // Delivered in the window's thread; dropped when the window is gone
      // (its destructor waits for this thread first).
      QMetaObject::invokeMethod(
          this, [this, token, year] { WeatherYearFound(token, year); }, Qt::QueuedConnection);
    });
    BusyIndicator->show();
    for (QWidget* w : std::initializer_list<QWidget*>{EditYear, btnCalculate, btnShowData}) {
      w->setEnabled(false);
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    loader_->start();
    return;
  }
  // The same search as for a table directory, here in the window's thread.
  if (const std::optional<int> year =
          LatestWeatherYear(db, sql, setup_.Params.StartDay, QDate::currentDate().year())) {
    year_ = *year;
    EditYear->setText(QString::number(*year));
  }
}

// Loads the model's settings into setup_ and its query into MemoSelect, then shows them. A failed
// load sets settingsSavable_ false, so neither SaveSettings nor SaveBeforeLeaving writes over the
// file it could not read.
void TFormXYLOR::ReadSettings() {
  const QString path = modelDirectory_ + QStringLiteral("IniVals.ini");
  if (modelDirectory_.isEmpty()) {
    return;
  }
  // A model without the file is a file without keys: every value takes its
  // default rather than staying from the model shown before.
  SetupError failure;
  std::optional<ModelSetup> loaded =
      LoadModelSetup(modelDirectory_, SetupReader::Desktop, &failure);
  if (!loaded) {
    settingsSavable_ = false;
    ShowMessageBox(MessageKind::Error, "Cannot read " + path + ": " + failure.Detail);
    return;
  }
  // The coefficient set is the program's choice, not the model's.
  loaded->CoefficientSet = setup_.CoefficientSet;
  setup_ = std::move(*loaded);
  settingsSavable_ = true;
  const TModelParams& p = setup_.Params;
  // An edit shows the value in force (read, or the default) in the user's
  // format: the file's "." would be no number to a user's edit with a comma.
  weather_->SetSettings(setup_.WeatherActualizeCommand, setup_.WeatherActualizeParams);
  weather_->SetModel(modelDirectory_);
  databasePath_.clear();  // the previous model's tables are not this one's
  SetDatabasePath(setup_.DatabasePath);
  EditStartDay->setText(QString::number(p.StartDay));
  EditK->setText(FloatToStr(p.K));
  EditGlag->setText(FloatToStr(p.Glag));
  EditDayLength->setText(FloatToStr(p.DayLength));
  // No station position: 0 never sets the sun-position library's position.
  lambda_ = setup_.GeoLambda;
  phi_ = setup_.GeoPhi;
  EditLambda->setText(FloatToStr(lambda_));
  EditPhi->setText(FloatToStr(phi_));
  // Clearing and setting the text emit textChanged, which clears the results of the model shown
  // before.
  MemoSelect->clear();
  // The default file description, so a model without Weather.sql is never encoded the way the
  // previous model's file was.
  queryFile_ = QueryFileText();
  QFile sql(modelDirectory_ + QStringLiteral("Weather.sql"));
  if (sql.exists()) {
    if (sql.open(QIODevice::ReadOnly)) {
      queryFile_ = DecodeQueryFile(sql.readAll());
      MemoSelect->setPlainText(queryFile_.text);
    } else {
      ShowMessageBox(MessageKind::Error,
                     "Cannot read " + sql.fileName() + ": " + sql.errorString());
    }
  }
  // The text as loaded; WriteSettings writes Weather.sql only when the edit's text differs from
  // it.
  queryShown_ = MemoSelect->toPlainText();
  RememberFilesOnDisk();
  // FloatAsWritten is also what ApplyEdit compares against, so an altitude edit left alone never
  // counts as a change.
  EditStAltit->setText(FloatToStr(FloatAsWritten(p.StandardAltitude)));
  EditDegPerMavg->setText(FloatToStr(p.DegPerMavg));
  EditDegPerMmax->setText(FloatToStr(p.DegPerMmax));
  SetSunCalc(p.SunCalc);
  if (!setup_.BadNumbers.isEmpty()) {
    // Saving would put the shown values over the ones the file holds.
    settingsSavable_ = false;
    ShowMessageBox(MessageKind::Error, "Values of " + path + " are not numbers: " +
                                           setup_.BadNumbers.join(QStringLiteral(", ")) +
                                           ". The settings will not be saved.");
  }
}

namespace {

// nullopt for a file that cannot be opened, which includes a file that does not exist.
std::optional<QByteArray> FileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  return file.readAll();
}

}  // namespace

// The bytes of both files as last read or written by this window; FilesChangedOnDisk compares
// against them.
void TFormXYLOR::RememberFilesOnDisk() {
  iniOnDisk_ = FileBytes(modelDirectory_ + QStringLiteral("IniVals.ini"));
  sqlOnDisk_ = FileBytes(modelDirectory_ + QStringLiteral("Weather.sql"));
}

QStringList TFormXYLOR::FilesChangedOnDisk() const {
  // A file that is gone holds nobody's values: writing it anew loses nothing.
  QStringList changed;
  const std::pair<const char*, const std::optional<QByteArray>*> files[] = {
      {"IniVals.ini", &iniOnDisk_}, {"Weather.sql", &sqlOnDisk_}};
  for (const auto& [name, read] : files) {
    const std::optional<QByteArray> now = FileBytes(modelDirectory_ + QLatin1String(name));
    // Reported when the file exists now and differs, including a file that did not exist when it
    // was remembered; a file missing now is not reported.
    if (now && now != *read) {
      changed.append(QLatin1String(name));
    }
  }
  return changed;
}

// True means go on and write. False with *discard set means keep the other program's files; false
// without it means cancel. With no file changed it returns true without asking.
bool TFormXYLOR::ResolveChangedFiles(bool* discard) {
  *discard = false;
  const QStringList changed = FilesChangedOnDisk();
  if (changed.isEmpty()) {
    return true;
  }
  QMessageBox box(QMessageBox::Warning, QStringLiteral("XYLOR"),
                  "Another program changed " + changed.join(QStringLiteral(" and ")) +
                      " of model " + modelName_ + " (" + QDir::toNativeSeparators(modelDirectory_) +
                      ") since it was read here.\n\nSave: replace it with the values shown "
                      "here.\nDiscard: keep the other program's file; the changes made here are "
                      "lost.\nCancel: keep both for now.",
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
  box.setObjectName(QStringLiteral("ChangedOnDiskBox"));
  box.setDefaultButton(QMessageBox::Cancel);
  UserPrompts().Exec(box);
  // A box closed without a button counts as Cancel.
  const QMessageBox::StandardButton answer = box.clickedButton() != nullptr
                                                 ? box.standardButton(box.clickedButton())
                                                 : QMessageBox::Cancel;
  if (answer == QMessageBox::Discard) {
    *discard = true;
    return false;
  }
  return answer == QMessageBox::Save;
}

// SaveSettings with the result dropped; failures are shown by it.
void TFormXYLOR::CommitData() {
  SaveSettings();
}

// False when there is nothing to save, when the user kept the other program's files or cancelled,
// or when writing failed, which is shown.
bool TFormXYLOR::SaveSettings() {
  if (modelDirectory_.isEmpty() || !settingsSavable_) {
    return false;
  }
  bool discard = false;
  if (!ResolveChangedFiles(&discard)) {
    return false;
  }
  QString error;
  if (!WriteSettings(&error)) {
    ShowMessageBox(MessageKind::Error, error);
    return false;
  }
  return true;
}

// True means the caller may leave the model or close. Writing is retried until it succeeds, the
// user discards the edits, or cancels.
bool TFormXYLOR::SaveBeforeLeaving() {
  if (modelDirectory_.isEmpty() || !settingsSavable_) {
    return true;  // nothing of this model is to be saved
  }
  bool discard = false;
  if (!ResolveChangedFiles(&discard)) {
    return discard;  // kept the other program's files, or stay
  }
  for (;;) {
    QString error;
    if (WriteSettings(&error)) {
      return true;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("XYLOR"),
                    "The settings of model " + modelName_ + " could not be saved: " + error,
                    QMessageBox::Retry | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("SaveFailedBox"));
    box.setDefaultButton(QMessageBox::Retry);
    UserPrompts().Exec(box);
    const QMessageBox::StandardButton answer = box.standardButton(box.clickedButton());
    if (answer == QMessageBox::Discard) {
      return true;
    }
    if (answer != QMessageBox::Retry) {
      return false;  // Cancel or closed: stay on the model, edits kept
    }
  }
}

// Copies the database path and position into setup_, then writes IniVals.ini and, when the query
// text changed, Weather.sql in the encoding it was read with.
bool TFormXYLOR::WriteSettings(QString* errorOut) {
  setup_.DatabasePath = EditDatabasePath->text();
  setup_.GeoLambda = lambda_;
  setup_.GeoPhi = phi_;
  // The query first: a text its file's encoding cannot hold stops the save
  // before anything is written.
  const QString text = MemoSelect->toPlainText();
  const QString sqlPath = modelDirectory_ + QStringLiteral("Weather.sql");
  std::optional<QByteArray> sqlBytes;
  // An empty query never replaces the file on disk, and an unchanged one is not rewritten.
  if (!text.isEmpty() && text != queryShown_) {
    QString error;
    sqlBytes = EncodeQueryFile(text, queryFile_, &error);
    if (!sqlBytes) {
      *errorOut = "Cannot save " + sqlPath + ": " + error;
      return false;
    }
  }
  QString error;
  const QString path = modelDirectory_ + QStringLiteral("IniVals.ini");
  if (!SaveModelSetup(modelDirectory_, setup_, &error)) {
    *errorOut = "Cannot save " + path + ": " + error;
    return false;
  }
  if (sqlBytes) {
    if (!SaveFileBytes(sqlPath, *sqlBytes, &error)) {
      *errorOut = error;
      // IniVals.ini is already written; remembering its new bytes keeps this window's own write
      // from counting as another program's change, while Weather.sql keeps its old snapshot.
      iniOnDisk_ = FileBytes(path);
      return false;
    }
    queryShown_ = text;
  }
  // What is on disk now is this window's.
  RememberFilesOnDisk();
  return true;
}

void TFormXYLOR::CloseConnection() {
  dbtools::CloseDatabase(QLatin1String(XylorConnection));
}

// For kind 1 the MS SQL connection is returned only while connected; otherwise an invalid
// QSqlDatabase, which callers test with isValid. For kind 0 the named connection is fetched
// without being opened.
QSqlDatabase TFormXYLOR::Database() const {
  if (databaseKind_ == 1) {
    return msSqlDatabase_.isEmpty() ? QSqlDatabase() : dbtools::MSSqlDatabase();
  }
  return QSqlDatabase::database(QLatin1String(XylorConnection), false);
}

// A path ending in ".ini", in any case, is an MS SQL settings file; an empty path only closes the
// connection and leaves the kind as it was; anything else is a table directory.
void TFormXYLOR::SetDatabasePath(const QString& path) {
  CloseConnection();
  EditDatabasePath->setText(path);
  if (path.right(4).toLower() == QLatin1String(".ini")) {
    databasePath_.clear();
    ConnectDatabaseKind(1);
    return;
  }
  if (path.isEmpty()) {
    return;
  }
  databasePath_ = path;
  databaseKind_ = 0;
  ConnectDatabaseKind(0);
}

// Kind 0 closes any MS SQL connection and opens databasePath_ as a table directory, a failure
// leaving the connection closed with a warning. Kind 1 reads the settings file from
// EditDatabasePath, and an empty error text shows no message.
void TFormXYLOR::ConnectDatabaseKind(int kind) {
  CloseConnection();
  databaseKind_ = kind;
  if (kind == 0) {
    msSqlDatabase_.clear();
    if (dbtools::MSSqlConnected()) {
      dbtools::CloseMSSql();
    }
    if (databasePath_.isEmpty()) {
      return;
    }
    QString error;
    if (!dbtools::OpenTableDirectory(QLatin1String(XylorConnection), databasePath_, &error)) {
      ShowMessageBox(MessageKind::Warning, error);
    }
    return;
  }
  const QString file = EditDatabasePath->text();
  if (!QFileInfo(file).isFile()) {
    msSqlDatabase_.clear();
    ShowMessageBox(MessageKind::Warning, "File " + file + " does not exist!");
    return;
  }
  dbtools::SetMSSqlSettingsFile(file);
  QString error;
  if (dbtools::ConnectMSSql(QString(), QString(), ProgramKey(), dbtools::MSSqlDialogPrompts(this),
                            dbtools::MSSqlLoginDialog(this, QString()), &error)) {
    // The non-empty name marks the MS SQL connection as usable for Database().
    msSqlDatabase_ = dbtools::MSSqlDatabase().connectionName();
  } else {
    msSqlDatabase_.clear();
    if (!error.isEmpty()) {
      ShowMessageBox(MessageKind::Error, error);
    }
  }
}

// Exclusivity is turned off while setting the buttons, because an exclusive group cannot uncheck
// its last checked button; -1 unchecks both. rgSunClick then reads the state back, so a source
// with no button, for example 5, ends as -1 in the parameters.
void TFormXYLOR::SetSunCalc(int source) {
  setup_.Params.SunCalc = source;
  sunButtons_->setExclusive(false);
  for (QAbstractButton* button : sunButtons_->buttons()) {
    button->setChecked(sunButtons_->id(button) == source);
  }
  sunButtons_->setExclusive(true);
  rgSunClick();
}

// Keeps SunCalc equal to the checked button, or -1 with none; the sun test button is only shown
// for sunshine duration.
void TFormXYLOR::rgSunClick() {
  const int source = sunButtons_->checkedId();
  setup_.Params.SunCalc = source;
  switch (source) {
    case 0:
      rgSun->setToolTip(QStringLiteral("Global radiation (Wh/m2) in field E_Wh_m2"));
      break;
    case 1:
      rgSun->setToolTip(QStringLiteral("Duration of sunshine (h) in field Sun_h"));
      break;
    default:
      rgSun->setToolTip(QStringLiteral("Select type of input."));
  }
  btnTestSun->setVisible(source == 1);
}

// Reads, checks and stores the text of one edit by the rule of that edit; an edit without a rule
// is accepted unchanged. Each refusal increments refusals_ for the Return check in keyPressEvent,
// shows why and returns false with the stored value left as it was.
bool TFormXYLOR::ApplyEdit(QLineEdit* edit) {
  TModelParams& p = setup_.Params;
  // How a text is read: a whole number, a number in the user's format, or a
  // position number (the user's format or "."; an empty lambda or phi means 0,
  // no position, while an empty altitude is no number: 0 m would move every
  // temperature).
  enum class Kind { Integer, Number, Position };
  struct Rule {
    QLineEdit* edit;
    const char* name;
    ValueRange range;
    Kind kind;
    double current;
    std::function<void(double)> store;
  };
  // The lambdas capture p by reference to setup_.Params, so storing writes the live parameters.
  const Rule rules[] = {
      {EditStartDay, "Start day", StartDayRange, Kind::Integer, double(p.StartDay),
       [&](double v) { p.StartDay = static_cast<std::int32_t>(v); }},
      {EditK, "Parameter K", KRange, Kind::Number, p.K, [&](double v) { p.K = v; }},
      {EditYear, "Year", YearRange, Kind::Integer, double(year_),
       [this](double v) { year_ = static_cast<int>(v); }},
      {EditDayLength, "Day length", DayLengthRange, Kind::Number, p.DayLength,
       [&](double v) { p.DayLength = v; }},
      {EditGlag, "G lag", GlagRange, Kind::Number, p.Glag, [&](double v) { p.Glag = v; }},
      {EditRadPrc, "Radiation %", RadiationPercentRange, Kind::Number, radiationFactor_ * 100,
       [this](double v) { radiationFactor_ = v / 100; }},
      {EditDegPerMavg, "Incr Tavg", LapseRateRange, Kind::Number, p.DegPerMavg,
       [&](double v) { p.DegPerMavg = v; }},
      {EditDegPerMmax, "Incr Tmax", LapseRateRange, Kind::Number, p.DegPerMmax,
       [&](double v) { p.DegPerMmax = v; }},
      {EditLambda, "Lambda (E)", LongitudeRange, Kind::Position, lambda_,
       [this](double v) { lambda_ = v; }},
      {EditPhi, "Phi (N)", LatitudeRange, Kind::Position, phi_, [this](double v) { phi_ = v; }},
      {EditStAltit, "Altitude (m)", SiteAltitudeRange, Kind::Position,
       FloatAsWritten(p.StandardAltitude),
       [&](double v) { p.StandardAltitude = static_cast<float>(v); }},
      {EditTargetAltit, "Target altitude (m)", SiteAltitudeRange, Kind::Number, targetAltitude_,
       [this](double v) { targetAltitude_ = v; }},
  };
  const Rule* rule = nullptr;
  for (const Rule& r : rules) {
    if (r.edit == edit) {
      rule = &r;
    }
  }
  if (rule == nullptr) {
    return true;
  }
  // An empty radiation % is taken as 100, the factor 1.
  if (edit == EditRadPrc && edit->text().trimmed().isEmpty()) {
    edit->setText(QStringLiteral("100"));
  }
  const QString text = edit->text().trimmed();
  double value = 0;
  try {
    switch (rule->kind) {
      case Kind::Integer:
        value = StrToInt(text);
        break;
      case Kind::Number:
        value = FiniteFloat(text);
        break;
      case Kind::Position:
        // The station altitude is read like a position but an empty text is refused, because
        // OMKStrToFloat cannot read it.
        value = text.isEmpty() && edit != EditStAltit ? 0 : OMKStrToFloat(text);
        break;
    }
  } catch (const EConvertError&) {
    // The range too: a whole number too large to read is still a number.
    ++refusals_;
    ShowMessageBox(MessageKind::Error,
                   QStringLiteral("%1: \"%2\" is not a %3 in %4.")
                       .arg(rule->name, text,
                            rule->kind == Kind::Integer ? QStringLiteral("whole number")
                                                        : QStringLiteral("number"),
                            QString::fromStdString(RangeText(rule->range))));
    return false;
  }
  // Example: Radiation % "150" reads as 150, inside 0 to 1000, and is stored as a factor of 1.5;
  // "1200" is refused with the range in the message.
  if (!InRange(rule->range, value)) {
    ++refusals_;
    ShowMessageBox(MessageKind::Error,
                   QStringLiteral("%1: %2 is outside %3.")
                       .arg(rule->name, text, QString::fromStdString(RangeText(rule->range))));
    return false;
  }
  // Only a changed value is stored and clears the results; a changed lambda, phi or station
  // altitude also makes the next sun use check the position again.
  if (value != rule->current) {
    rule->store(value);
    if (rule->kind == Kind::Position) {
      positionSet_ = false;
    }
    ClearResults();
  }
  return true;
}

// Edits before the refused one stay applied; focus goes to the edit whose text was refused.
bool TFormXYLOR::ApplyEdits() {
  for (QLineEdit* edit :
       {EditStartDay, EditK, EditYear, EditDayLength, EditGlag, EditRadPrc, EditLambda, EditPhi,
        EditStAltit, EditTargetAltit, EditDegPerMavg, EditDegPerMmax}) {
    if (!ApplyEdit(edit)) {
      edit->setFocus();
      return false;
    }
  }
  return true;
}

// The grid goes back to one empty row and Forecast is disabled; emptying lastRun_ and lastRows_
// makes Save CSV report no results.
void TFormXYLOR::ClearResults() {
  GridRes->clearContents();
  GridRes->setRowCount(1);
  GridRes->setToolTip(QString());
  btnForecast->setEnabled(false);
  LabelResultRadiation->clear();
  lastRun_ = RunRecord();
  lastRows_.clear();
}

void TFormXYLOR::EditStartDayExit() {
  ApplyEdit(EditStartDay);
}
void TFormXYLOR::EditKExit() {
  ApplyEdit(EditK);
}
void TFormXYLOR::EditYearExit() {
  ApplyEdit(EditYear);
}
void TFormXYLOR::EditDayLengthExit() {
  ApplyEdit(EditDayLength);
}
void TFormXYLOR::EditGlagExit() {
  ApplyEdit(EditGlag);
}
void TFormXYLOR::EditDegPerMavgExit() {
  ApplyEdit(EditDegPerMavg);
}
void TFormXYLOR::EditDegPerMmaxExit() {
  ApplyEdit(EditDegPerMmax);
}
void TFormXYLOR::EditLambdaExit() {
  ApplyEdit(EditLambda);
}
void TFormXYLOR::EditPhiExit() {
  ApplyEdit(EditPhi);
}
void TFormXYLOR::EditStAltitExit() {
  ApplyEdit(EditStAltit);
}
void TFormXYLOR::EditRadPrcExit() {
  ApplyEdit(EditRadPrc);
}
void TFormXYLOR::EditTargetAltitExit() {
  ApplyEdit(EditTargetAltit);
}

// Reads the edit's text, not targetAltitude_, so a value not yet applied counts; unreadable text
// gives 0, which means no altitude correction.
double TFormXYLOR::TargetAltitude() const {
  try {
    return FiniteFloat(EditTargetAltit->text());
  } catch (const EConvertError&) {
    return 0;
  }
}

// Called by the sun test window through the hook; only an actual change clears the results.
void TFormXYLOR::SetCoefficientSet(int index) {
  if (index != setup_.CoefficientSet) {
    setup_.CoefficientSet = index;
    ClearResults();
  }
}

// Both lambda and phi must be non-zero, so either one at exactly 0 counts as no position.
// sunPlace_ is written only here, from a position ValidSunPosition accepted.
void TFormXYLOR::SetPosition() {
  if (lambda_ != 0 && phi_ != 0) {
    positionSet_ = ValidSunPosition(lambda_, phi_);
    if (positionSet_) {
      sunPlace_ = {lambda_, phi_};
    } else {
      ShowMessageBox(MessageKind::Warning,
                     QString::fromStdString(InvalidPositionMessage(lambda_, phi_)));
    }
  } else {
    positionSet_ = false;
  }
}

// Throws until a place was accepted; every caller catches std::exception and shows its text.
double TFormXYLOR::DayLengthAtPlace(TDateTime date) const {
  if (!sunPlace_) {
    throw std::runtime_error("Geo position is not set (Lambda and Phi must not be 0)!");
  }
  return SunTermsAt(sunPlace_->first, sunPlace_->second, date).DayLength;
}

// The date is the given day of year in year_.
double TFormXYLOR::DayLengthOfDay(int dy) {
  if (!positionSet_) {
    SetPosition();
  }
  return DayLengthAtPlace(DateOfDayOfYear(year_, dy));
}

void TFormXYLOR::btnStartSunLightClick() {
  try {
    const double hours = DayLengthOfDay(setup_.Params.StartDay);
    // Hours to two decimals: to the minute, no digits of the arithmetic.
    ShowMessageBox(MessageKind::Information,
                   "Sun light duration on start day (h) = " + QLocale().toString(hours, 'f', 2));
  } catch (const std::exception& e) {
    ShowMessageBox(MessageKind::Error, QString::fromStdString(e.what()));
  }
}

// Without a place the throw from DayLengthAtPlace shows an error and the test window does not
// open.
void TFormXYLOR::btnTestSunClick() {
  if (!positionSet_) {
    SetPosition();
  }
  if (!Hooks().SunTest) {
    ShowMessageBox(MessageKind::Information, QStringLiteral("The sun test is not available."));
    return;
  }
  try {
    const TDateTime today = Today();
    Hooks().SunTest(*this, today, DayLengthAtPlace(today));
  } catch (const std::exception& e) {
    ShowMessageBox(MessageKind::Error, QString::fromStdString(e.what()));
  }
}

void TFormXYLOR::btnInfoClick() {
  if (FormInfo != nullptr) {
    UserPrompts().Exec(*FormInfo);
  }
}

void TFormXYLOR::btnWebClick() {
  // The help file lies in the common directory that the constructor or the start-up determined.
  const QString path = CommonOMKPath + QLatin1String(HelpFileName);
  if (!QFileInfo(path).isFile()) {
    ShowMessageBox(MessageKind::Warning, "Help file " + path + " does not exist!");
    return;
  }
  if (!Hooks().OpenUrl || !Hooks().OpenUrl(QUrl::fromLocalFile(path))) {
    ShowMessageBox(MessageKind::Warning, "Cannot open " + path + " in the browser.");
  }
}

void TFormXYLOR::btnTwoWeightsClick() {
  if (!Hooks().StationWeights) {
    ShowMessageBox(MessageKind::Information,
                   QStringLiteral("The station weights are not available."));
    return;
  }
  Hooks().StationWeights(*this);
}

void TFormXYLOR::btnForecastClick() {
  if (!Hooks().Forecast) {
    ShowMessageBox(MessageKind::Information, QStringLiteral("The forecast is not available."));
    return;
  }
  Hooks().Forecast(*this);
}

// The CSV is written as UTF-8 from lastRun_ and lastRows_, the results of the last run shown.
void TFormXYLOR::btnSaveCsvClick() {
  // Only what the grid shows: results cleared since the last run are gone.
  if (lastRows_.empty()) {
    ShowMessageBox(MessageKind::Information, QStringLiteral("There are no results to save."));
    return;
  }
  const std::optional<QString> name =
      AskCsvFileName(this, QStringLiteral("Save results as"), modelDirectory_);
  if (!name) {
    return;
  }
  QString error;
  if (!SaveFileBytes(*name, ResultCsvText(lastRun_, lastRows_).toUtf8(), &error)) {
    ShowMessageBox(MessageKind::Error, error);
  }
}

void TFormXYLOR::btnOpenPathClick() {
  // Asked first: a cancelled choice leaves the connection in force alone.
  const QString directory =
      SelectDirectoryExt(DataFolder(), QStringLiteral("Select data tables directory"));
  if (directory.isEmpty()) {
    return;
  }
  CloseConnection();
  databaseKind_ = 0;
  ClearResults();
  SetDatabasePath(directory);
}

// Start folder of the file dialogs: the table directory in use, else the model's folder.
QString TFormXYLOR::DataFolder() const {
  return databasePath_.isEmpty() ? modelDirectory_ : databasePath_;
}

// The folder of the DEM file named in the model's settings. Example: "dem/alps.asc" in model
// folder M gives M/dem.
QString TFormXYLOR::DemFolder() const {
  const QString dem = setup_.Lines.Value(QStringLiteral("DEM")).trimmed();
  if (dem.isEmpty()) {
    return modelDirectory_;
  }
  // A relative name is read against the model's folder.
  return ExpandDirName(QFileInfo(QDir(modelDirectory_), dem).absolutePath());
}

// The chosen file goes into the edit first because ConnectDatabaseKind(1) reads it from there;
// WriteSettings later saves it as the database path, which SetDatabasePath recognises by its
// ".ini" ending.
void TFormXYLOR::btnMSSQLClick() {
  const QString file = UserPrompts().OpenFileName(
      this, QStringLiteral("MS SQL database setting"),
      {QStringLiteral("Ini file (*.ini)"), QStringLiteral("Any file (*)")}, CommonOMKPath);
  if (file.isEmpty()) {
    return;
  }
  EditDatabasePath->setText(file);
  databasePath_.clear();
  ClearResults();
  ConnectDatabaseKind(1);
}

void TFormXYLOR::btnDEMClick() {
  const QString file = UserPrompts().OpenFileName(
      this, QStringLiteral("Select file with DEM"),
      {QStringLiteral("ASCII grid (*.asc)"), QStringLiteral("dBase table (*.dbf)"),
       QStringLiteral("Any file (*)")},
      DemFolder());
  if (!file.isEmpty()) {
    // Kept in setup_'s lines and written with the model's settings.
    setup_.Lines.SetValue(QStringLiteral("DEM"), file);
  }
}

void TFormXYLOR::btnOtherTableClick() {
  // With MS SQL the user picks one of the server's tables; a cancelled or empty choice shows
  // nothing.
  if (databaseKind_ == 1) {
    const QStringList tables = dbtools::ListMSSqlTables();
    const std::optional<QString> table = SelectCaseItem(this, QStringLiteral("Set geolocation"),
                                                        QStringLiteral("Tables"), tables, -1);
    if (table && !table->isEmpty()) {
      dbtools::ShowMSSqlTable(*table, this);
    }
    return;
  }
  const QString file = UserPrompts().OpenFileName(
      this, QStringLiteral("Open DB table of stations"),
      {QStringLiteral("Paradox table (*.db)"), QStringLiteral("dBase / FoxPro table (*.dbf)"),
       QStringLiteral("Any file (*)")},
      DataFolder());
  if (file.isEmpty() || !Hooks().OpenStationTable) {
    return;
  }
  Hooks().OpenStationTable(*this, file);
}

// Reads position and altitude from a chosen table window, falling back to GEOLAMBDA and GEOPHI;
// the texts "No field" and "Error" from TableWindowFieldText stop the import with a message.
void TFormXYLOR::btnGetGeoClick() {
  const TFormTable* window = SelectTableWindow();
  if (window == nullptr) {
    return;
  }
  const auto field = [&](const QString& name, const QString& other) {
    QString text = TableWindowFieldText(window, name);
    if (text == QLatin1String("No field") && !other.isEmpty()) {
      text = TableWindowFieldText(window, other);
    }
    return text;
  };
  const QString lambda = field(QStringLiteral("LAMBDA"), QStringLiteral("GEOLAMBDA"));
  const QString phi = field(QStringLiteral("PHI"), QStringLiteral("GEOPHI"));
  const QString altitude = field(QStringLiteral("ALTITUDE"), QString());
  // A field that is not there is a failed import, never a position of 0;
  // the message names what the table lacks.
  const std::pair<const QString&, const char*> fields[] = {
      {lambda, "LAMBDA or GEOLAMBDA"}, {phi, "PHI or GEOPHI"}, {altitude, "ALTITUDE"}};
  for (const auto& [text, names] : fields) {
    if (text == QLatin1String("No field") || text == QLatin1String("Error")) {
      ShowMessageBox(MessageKind::Error,
                     QStringLiteral("Error during data import! %1 %2.")
                         .arg(text == QLatin1String("No field")
                                  ? QStringLiteral("The table window has no field")
                                  : QStringLiteral("Cannot read the field"),
                              QLatin1String(names)));
      return;
    }
  }
  // The edits show the texts as read, while the values stored are read by PositionNumber;
  // positionSet_ false makes the next sun use check the new place.
  EditLambda->setText(lambda);
  EditPhi->setText(phi);
  EditStAltit->setText(altitude);
  lambda_ = PositionNumber(lambda);
  phi_ = PositionNumber(phi);
  setup_.Params.StandardAltitude = static_cast<float>(PositionNumber(altitude));
  positionSet_ = false;
}

// Only the year and target altitude are applied; the outlook starts on today's month and day in
// the chosen year.
void TFormXYLOR::btnOutlookClick() {
  if (!ApplyEdit(EditYear) || !ApplyEdit(EditTargetAltit)) {
    return;
  }
  const QDate today = QDate::currentDate();
  // Example: today is 29 February and the year is 2023, so the date is invalid and 28 February
  // 2023 is used.
  QDate date(year_, today.month(), today.day());
  if (!date.isValid()) {
    date = QDate(year_, today.month(), 28);  // 29 February of a common year
  }
  // A target altitude of 0 asks for none: the model's grid answers.
  const double altitude = TargetAltitude();
  ShowOutlook(modelName_, modelDirectory_, lambda_, phi_,
              altitude != 0 ? std::optional<float>(static_cast<float>(altitude)) : std::nullopt,
              date);
}

// Runs the query with the chosen year and the start day in force and shows the rows in a table
// window owned by this window.
void TFormXYLOR::btnShowDataClick() {
  if (!ApplyEdit(EditYear)) {
    return;
  }
  const QSqlDatabase db = Database();
  if (!db.isValid() || !db.isOpen()) {
    ShowMessageBox(MessageKind::Error, QStringLiteral("No database is connected."));
    return;
  }
  QSqlQuery query(db);
  QString error;
  if (!PrepareModelWeatherQuery(&query, MemoSelect->toPlainText(), year_, setup_.Params.StartDay,
                                &error)) {
    ShowMessageBox(MessageKind::Error, error);
    return;
  }
  if (!query.exec()) {
    ShowMessageBox(MessageKind::Error, query.lastError().text());
    return;
  }
  auto* window = new TFormTable(this);
  auto* model = new QSqlQueryModel(window);
  model->setQuery(std::move(query));
  window->ShowDataSet(QStringLiteral("Weather data %1").arg(year_), model);
}

// Loading the text emits textChanged, which clears the results; the text reaches Weather.sql only
// when the settings are saved, since it then differs from queryShown_.
void TFormXYLOR::MemoLoadClick() {
  const QString file = UserPrompts().OpenFileName(
      this, QStringLiteral("Open SQL command"),
      {QStringLiteral("SQL command file (*.sql)"), QStringLiteral("Any file (*)")}, DataFolder());
  if (file.isEmpty()) {
    return;
  }
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) {
    ShowMessageBox(MessageKind::Error, "Cannot read " + file + ": " + in.errorString());
    return;
  }
  MemoSelect->setPlainText(DecodeQueryFile(in.readAll()).text);
}

// Filter 0 is the SQL filter, so a name without suffix gets ".sql" only there. The text is written
// as UTF-8, unlike WriteSettings, which keeps the encoding of the model's file.
void TFormXYLOR::MemoSaveClick() {
  const std::optional<Prompts::SaveChoice> choice = UserPrompts().SaveFileName(
      this, QStringLiteral("Save SQL command"),
      {QStringLiteral("SQL command file (*.sql)"), QStringLiteral("Any file (*)")}, DataFolder());
  if (!choice || choice->fileName.isEmpty()) {
    return;
  }
  QString name = choice->fileName;
  if (choice->filter == 0 && QFileInfo(name).suffix().isEmpty()) {
    name += QStringLiteral(".sql");
  }
  QString error;
  if (!SaveFileBytes(name, MemoSelect->toPlainText().toUtf8(), &error)) {
    ShowMessageBox(MessageKind::Error, error);
  }
}

namespace {

// The demo model's installer: in the programs' share folder, installed and in
// the build tree alike ("<bin>/../share/xylor/scripts/").
QString DemoInstaller() {
  // cleanPath resolves the "..", giving a path next to the program's own directory.
  return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                         QStringLiteral("/../share/xylor/scripts/install_demo_model"));
}

}  // namespace

// Asks how to get a first model: the demo installer, the selection window on a list not yet
// written, or later (also Escape). Returns whether the list file exists afterwards.
bool TFormXYLOR::OfferFirstModel() {
  const QString list = xylor::ModelListPath(appDataDirectory_);
  QMessageBox box(QMessageBox::Question, QStringLiteral("XYLOR"),
                  "There is no model list in " + QDir::toNativeSeparators(appDataDirectory_) +
                      " yet, so there is no model to calculate with.\n\nInstall the demo "
                      "model (a weather station with the year 2024), or add a model folder of "
                      "your own?",
                  QMessageBox::NoButton, this);
  box.setObjectName(QStringLiteral("NoModelListBox"));
  QPushButton* demo = box.addButton(QStringLiteral("Install demo model"), QMessageBox::AcceptRole);
  demo->setObjectName(QStringLiteral("btnInstallDemo"));
  QPushButton* add = box.addButton(QStringLiteral("Add model..."), QMessageBox::ActionRole);
  add->setObjectName(QStringLiteral("btnAddModel"));
  QPushButton* later = box.addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
  later->setObjectName(QStringLiteral("btnLater"));
  box.setDefaultButton(demo);
  box.setEscapeButton(later);
  UserPrompts().Exec(box);
  if (box.clickedButton() == demo) {
    InstallDemoModel();
  } else if (box.clickedButton() == add && Hooks().SelectModel) {
    // The window starts with an empty list; "Add model" fills it and the
    // window writes it when it closes.
    Hooks().SelectModel(this, list);
  }
  modelListPath_ = QFileInfo::exists(list) ? list : QString();
  return !modelListPath_.isEmpty();
}

// Runs the installer with the application data directory as its argument and waits up to 60
// seconds in the window's thread. A failed start, a crash or a non-zero exit code shows the
// installer's error output, or the process error when that output is empty.
bool TFormXYLOR::InstallDemoModel() {
  const QString installer = DemoInstaller();
  QProcess process;
  process.setProgram(installer);
  process.setArguments({QDir::cleanPath(appDataDirectory_)});
  process.start();
  const bool finished = process.waitForStarted() && process.waitForFinished(60000);
  if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    const QString reason = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    ShowMessageBox(MessageKind::Error,
                   "The demo model could not be installed (" + QDir::toNativeSeparators(installer) +
                       "): " + (reason.isEmpty() ? process.errorString() : reason));
    return false;
  }
  return true;
}

// Without a model list the first model is offered, and a list that now exists is opened as at
// start-up; otherwise the model is left only after its settings are saved or discarded.
void TFormXYLOR::btnChangeModelClick() {
  if (modelListPath_.isEmpty()) {
    if (OfferFirstModel()) {
      CloseConnection();
      SelectModel(false);
    }
    return;
  }
  // A model whose edits could not be saved is left only when the user says so.
  if (!SaveBeforeLeaving()) {
    return;
  }
  CloseConnection();
  SelectModel();
}

// Checks the source and every edit, reads the weather rows, then draws three series on the graph
// window and fills the grid. The series are added before the season is computed, so a run that
// stops early still shows what it computed.
void TFormXYLOR::btnCalculateClick() {
  // Whatever happens below, the results shown so far are not those of this
  // run; a run that fails leaves none behind.
  ClearResults();
  if (sunButtons_->checkedId() < 0) {
    ShowMessageBox(MessageKind::Warning, QStringLiteral("Sun calculation is not selected!"));
    return;
  }
  // Every value on screen, as typed: a text an edit refused never runs.
  if (!ApplyEdits()) {
    return;
  }
  // The input is built only after ApplyEdits, so it holds the values just checked.
  CalculationInput input;
  input.AsIndex = cbInfestationIndex->isChecked();
  input.WithDayLength = cbDayLength->isChecked();
  input.Year = year_;
  input.Params = setup_.Params;
  input.CoefficientSet = setup_.CoefficientSet;
  input.RadiationFactor = radiationFactor_;
  input.TargetAltitude = static_cast<float>(targetAltitude_);

  const QSqlDatabase db = Database();
  if (!db.isValid() || !db.isOpen()) {
    ShowMessageBox(MessageKind::Error, QStringLiteral("No database is connected."));
    return;
  }
  if (!positionSet_) {
    SetPosition();
  }
  if (!positionSet_) {
    // The sun-position library would answer for the place set before, or
    // for none: never run at a place the user did not type.
    ShowMessageBox(MessageKind::Warning,
                   QStringLiteral("Geo position is not set (Lambda and Phi must not be 0)!"));
    return;
  }
  QString error;
  const std::optional<std::vector<TWeatherDay>> rows = RunWeatherQuery(
      db, MemoSelect->toPlainText(), year_, input.Params.StartDay, input.Params.SunCalc, &error);
  if (!rows) {
    ShowMessageBox(MessageKind::Error, error);
    return;
  }
  if (rows->empty()) {
    ShowMessageBox(MessageKind::Warning, NoWeatherRowsMessage(year_, input.Params.StartDay) +
                                             QStringLiteral(" Nothing was calculated."));
    return;
  }

  ShowGraphWindow();
  SetGraphTitle(QStringLiteral("XYLOR"));
  // The run's points carry date values; the chart needs its own x values.
  const auto toChart = [](const QList<QPointF>& points) {
    QList<QPointF> chart;
    chart.reserve(points.size());
    for (const QPointF& p : points) {
      chart.append({DateValueToChartX(p.x()), p.y()});
    }
    return chart;
  };
  const QString run =
      RunTitle(modelName_, year_, RunAltitude(input.TargetAltitude, input.Params.StandardAltitude));
  QLineSeries* infestation = AddGraphLine(2, Qt::red, InfestationTitle(run), Qt::SolidLine, true);
  QLineSeries* generation = AddGraphLine(2, Qt::black, GenerationTitle(run), Qt::SolidLine, true);
  QLineSeries* dayLength =
      input.WithDayLength ? AddGraphLine(1, Qt::yellow, DayLengthTitle(run, input.Params.DayLength),
                                         Qt::SolidLine, true)
                          : nullptr;
  DrawnRun drawn;
  drawn.Parameters = RunParameters(modelName_, input, lambda_, phi_);
  drawn.Series = {infestation, generation};
  // Run titles of an empty name give just the series kinds that NameRuns appends after each run's
  // name.
  drawn.Kinds = {InfestationTitle(QString()), GenerationTitle(QString())};
  if (dayLength != nullptr) {
    drawn.Series.append(dayLength);
    drawn.Kinds.append(DayLengthTitle(QString(), input.Params.DayLength));
  }
  runs_.append(drawn);
  NameRuns();
  // Forecast works only while the chart holds a run.
  connect(FormGraph, &TFormGraph::ChartCleared, this, &TFormXYLOR::GraphCleared,
          Qt::UniqueConnection);
  connect(FormGraph, &QObject::destroyed, this, &TFormXYLOR::GraphCleared, Qt::UniqueConnection);
  // The day-of-year axis keeps its own title.
  for (QAbstractAxis* axis : FormGraph->Chart()->axes(Qt::Horizontal)) {
    if (axis->type() == QAbstractAxis::AxisTypeDateTime) {
      axis->setTitleText(QStringLiteral("Date"));
    }
  }
  for (QAbstractAxis* axis : FormGraph->Chart()->axes(Qt::Vertical)) {
    axis->setTitleText(QStringLiteral("Generation"));
  }

  PlaceSun sun(lambda_, phi_);
  const CalculationResult result = CalculateSeason(*rows, input, sun);
  AppendGraphPoints(infestation, toChart(result.Infestation));
  AppendGraphPoints(generation, toChart(result.Generation));
  if (dayLength != nullptr) {
    AppendGraphPoints(dayLength, toChart(result.DayLength));
  }
  if (result.DevelopmentEnd) {
    SetForecastEnd(generation, *result.DevelopmentEnd);
  }
  // Removing the generation kind from the name NameRuns gave leaves the run's name, including any
  // differing parameters or number; Incomplete is still empty at this point.
  lastRun_ = {generation->name().chopped(GenerationTitle(QString()).size()),
              modelName_,
              input,
              lambda_,
              phi_,
              result.Error,
              result.StoppedAt,
              result.FirstDay,
              result.LastDay};
  lastRows_ = result.Rows;
  LabelResultRadiation->setText(RadiationText(input.Params.SunCalc, input.CoefficientSet));
  // A run that stopped early keeps what it computed, ending with the row
  // "Stopped at", and the grid says why; Forecast stays off.
  const QList<QStringList> cells = ResultGridTexts(result);
  // At least one row, so the grid never has no row.
  GridRes->setRowCount(std::max<int>(1, static_cast<int>(cells.size())));
  for (int row = 0; row < cells.size(); ++row) {
    for (int column = 0; column < 2; ++column) {
      GridRes->setItem(row, column, new QTableWidgetItem(cells[row][column]));
    }
  }
  // The answer comes to the front, also over this window.
  ShowGraphWindow();
  FormGraph->raise();
  FormGraph->activateWindow();
  if (!result.Ok()) {
    // The series carry it too, so the legend, the chart's CSV and the
    // forecast's list never show them as a whole season.
    runs_.back().Incomplete =
        result.StoppedAt
            ? QStringLiteral(" (incomplete: stopped at %1)").arg(FormatShortDate(*result.StoppedAt))
            : QStringLiteral(" (incomplete)");
    NameRuns();
    GridRes->setToolTip(result.Error);
    ShowMessageBox(MessageKind::Error, result.Error);
    return;
  }
  btnForecast->setEnabled(true);
}

void TFormXYLOR::GraphCleared() {
  btnForecast->setEnabled(false);
}

// The series pointers are null once the chart deleted them; a run with none left is dropped. Names
// are then made over the remaining runs, so they can change when a differing run goes; names[i]
// belongs to runs_[i].
void TFormXYLOR::NameRuns() {
  // Runs whose series are all gone (a cleared or closed chart) name nothing.
  runs_.erase(std::remove_if(runs_.begin(), runs_.end(),
                             [](const DrawnRun& run) {
                               return std::all_of(run.Series.begin(), run.Series.end(),
                                                  [](const auto& s) { return s.isNull(); });
                             }),
              runs_.end());
  QList<QList<RunParameter>> parameters;
  for (const DrawnRun& run : runs_) {
    parameters.append(run.Parameters);
  }
  const QStringList names = RunNames(parameters);
  for (qsizetype i = 0; i < runs_.size(); ++i) {
    const QString description = RunDescription(runs_[i].Parameters);
    for (qsizetype k = 0; k < runs_[i].Series.size(); ++k) {
      if (QAbstractSeries* series = runs_[i].Series[k]) {
        SetSeriesToolTip(series, description);
        series->setName(names[i] + runs_[i].Kinds[k] + runs_[i].Incomplete);
      }
    }
  }
  if (FormGraph != nullptr) {
    FormGraph->UpdateSeriesList();
  }
}

// Copies the rows and columns that hold any selected cell, in grid order, as tab-separated text
// with the hidden header first. Example: cells (0,0) and (1,1) selected give both rows with both
// columns.
QString TFormXYLOR::SelectedResultsText() const {
  // The rows and columns holding a selected cell; all of them without one.
  std::set<int> rows;
  std::set<int> columns;
  for (const QModelIndex& index : GridRes->selectionModel()->selectedIndexes()) {
    rows.insert(index.row());
    columns.insert(index.column());
  }
  if (rows.empty()) {
    for (int r = 0; r < GridRes->rowCount(); ++r) {
      rows.insert(r);
    }
    for (int c = 0; c < GridRes->columnCount(); ++c) {
      columns.insert(c);
    }
  }
  QStringList lines;
  QStringList header;
  for (int c : columns) {
    const QTableWidgetItem* item = GridRes->horizontalHeaderItem(c);
    header.append(item != nullptr ? item->text() : QString());
  }
  lines.append(header.join(QLatin1Char('\t')));
  for (int r : rows) {
    QStringList cells;
    for (int c : columns) {
      const QTableWidgetItem* item = GridRes->item(r, c);
      cells.append(item != nullptr ? item->text() : QString());
    }
    lines.append(cells.join(QLatin1Char('\t')));
  }
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void TFormXYLOR::GridCopyClick() {
  QApplication::clipboard()->setText(SelectedResultsText());
}

// The settings are saved, or discarded, first, then the other windows are closed; a refusal of
// either keeps the window open. closed_ tells the destructor the connection is already closed.
void TFormXYLOR::closeEvent(QCloseEvent* event) {
  if (!SaveBeforeLeaving() || !CloseProgramWindows(this)) {
    event->ignore();
    return;
  }
  SaveState();
  CloseConnection();
  if (dbtools::MSSqlConnected()) {
    dbtools::CloseMSSql();
  }
  closed_ = true;
  QWidget::closeEvent(event);
}

}  // namespace xylor::desktop
