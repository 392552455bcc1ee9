/*
 * Main window of XYLORsql, the interactive SQL batch. It gathers the station-year statement, the
 * data statement, the results and limit table names, the chosen model's parameters and the
 * radiation coefficient set, and passes them to RunBatch over the shared MS SQL connection.
 * Start-up (startup steps, model catalogue, sun library) runs on the first window activation, not
 * in the constructor, and cbModel stays empty until that succeeds. Choosing a model fills params_
 * and choosing a radiation model sets coefficientSet_; both are read only when Calculate is
 * pressed. The Connect and Settings buttons drive the dbtools connection functions, and the
 * destructor closes that connection.
 */
#include "sql_batch/ui/form_xylorsql.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

#include "common/omk_common.h"
#include "common/ui/form_info.h"
#include "common/ui/prompts.h"
#include "common/ui/startup.h"
#include "dbtools/connections/mssql_connection.h"
#include "dbtools/ui/form_mssql.h"
#include "dbtools/ui/form_table.h"
#include "model/sun_library.h"
#include "model/sun_rad.h"
#include "sql_batch/sql_batch.h"
#include "sql_batch/unattended.h"

#include <utility>

namespace xylor::sqlbatch {
namespace {

// Object names let widgets be found with findChild, as the screenshot tool does for cbModel.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  return button;
}

// SQL lines are not wrapped; long lines scroll sideways.
QPlainTextEdit* Memo(QWidget* parent, const char* name, const QString& text) {
  auto* memo = new QPlainTextEdit(text, parent);
  memo->setObjectName(name);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  return memo;
}

// The program's settings key opened at start-up: it may name the server and
// the database for this program.
SettingsKey* ProgramKey() {
  // Returns null while FormInfo is unset; callers pass that pointer straight to the dbtools
  // functions.
  return FormInfo != nullptr ? &FormInfo->Reg() : nullptr;
}

}  // namespace

// Builds only the widgets, layout and signal connections. The model list and the sun library are
// loaded later, in FormActivate.
TFormXYLORsql::TFormXYLORsql(QWidget* parent) : QWidget(parent) {
  setObjectName("FormXYLORsql");
  setWindowTitle("XYLOR MS SQL");
  InitCommonDirectory(WindowPrompts());

  btnSettings = Button(this, "btnSettings", "Settings");
  btnConnect = Button(this, "btnConnect", "Connect");
  // The default table names match those of the unattended run, XYLOR and Xylor_limits.
  EditTresult = new QLineEdit("XYLOR", this);
  EditTresult->setObjectName("EditTresult");
  EditLimitDates = new QLineEdit("Xylor_limits", this);
  EditLimitDates->setObjectName("EditLimitDates");
  MemoSQLcycle = Memo(this, "MemoSQLcycle", DefaultCycleSql);
  btnSQLcycle = Button(this, "btnSQLcycle", "...");
  MemoSQLdata = Memo(this, "MemoSQLdata", DefaultDataSql);
  cbModel = new QComboBox(this);
  cbModel->setObjectName("cbModel");
  cbSun = new QComboBox(this);
  cbSun->setObjectName("cbSun");
  // Item order fixes the index: 0 is Rudolfov, 1 is Valmor. cbSunChange stores this index as
  // coefficientSet_, the same numbering as --sun.
  cbSun->addItems({"Rudolfov", "Valmor"});
  btnCalculate = Button(this, "btnCalculate", "Calculate");
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  // Progress is shown in percent and appears only while a batch runs.
  ProgressBar->setRange(0, 100);
  ProgressBar->hide();
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setSizeGripEnabled(false);
  StatusStation = new QLabel(StatusBar);
  StatusStation->setObjectName("StatusPanel0");
  StatusYear = new QLabel(StatusBar);
  StatusYear->setObjectName("StatusPanel1");
  // Station and year share the bar equally. After a run, the same two labels show the outcome and
  // the counts.
  StatusBar->addWidget(StatusStation, 1);
  StatusBar->addWidget(StatusYear, 1);

  // Database and model side by side, the two statements below them, the
  // run at the bottom; the status bar spans the window's foot.
  auto* database = new QGroupBox("Database", this);
  auto* databaseButtons = new QHBoxLayout;
  databaseButtons->addWidget(btnSettings);
  databaseButtons->addWidget(btnConnect);
  databaseButtons->addStretch();
  auto* tables = new QFormLayout(database);
  tables->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  tables->addRow(databaseButtons);
  tables->addRow(new QLabel("Table results", database), EditTresult);
  tables->addRow(new QLabel("Table of limit dates", database), EditLimitDates);

  auto* model = new QGroupBox("Model", this);
  auto* modelRows = new QFormLayout(model);
  modelRows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  modelRows->addRow(new QLabel("XYLOR model", model), cbModel);
  modelRows->addRow(new QLabel("Radiation model", model), cbSun);
  cbModel->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  cbModel->setMinimumContentsLength(10);
  for (QLineEdit* edit : {EditTresult, EditLimitDates}) {
    // Each table-name field is at least as wide as 18 'x' characters in its own font.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QString(18, u'x')));
  }

  auto* settings = new QHBoxLayout;
  // The Database group gets three parts of the width, the Model group two.
  settings->addWidget(database, 3);
  settings->addWidget(model, 2);

  btnSQLcycle->setToolTip("Show the station-years the statement lists");
  btnSQLcycle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The button is the width of "...." plus 24 px of padding.
  btnSQLcycle->setFixedWidth(btnSQLcycle->fontMetrics().horizontalAdvance("....") + 24);
  auto* cycleHead = new QHBoxLayout;
  cycleHead->addWidget(new QLabel("SQL station - year (for cycle)", this));
  cycleHead->addStretch();
  cycleHead->addWidget(btnSQLcycle);

  // Room for the default statements without scrolling.
  const QFont sqlFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // Each memo is at least 60 fixed-width characters wide and 5 or 13 lines tall, plus padding. For
  // example, a 15 px line spacing gives the cycle memo 5*15+12 = 87 px.
  for (auto [memo, lines] : {std::pair{MemoSQLcycle, 5}, std::pair{MemoSQLdata, 13}}) {
    memo->setFont(sqlFont);
    const QFontMetrics metrics(sqlFont);
    memo->setMinimumSize(metrics.horizontalAdvance(QString(60, u'x')) + 24,
                         metrics.lineSpacing() * lines + 12);
  }

  auto* run = new QHBoxLayout;
  run->addWidget(ProgressBar, 1);
  run->addStretch();
  run->addWidget(btnCalculate);
  btnCalculate->setDefault(true);
  btnCalculate->setMinimumWidth(btnCalculate->sizeHint().width() + 24);

  auto* content = new QVBoxLayout;
  content->addLayout(settings);
  content->addSpacing(4);
  content->addLayout(cycleHead);
  content->addWidget(MemoSQLcycle, 1);
  content->addSpacing(4);
  content->addWidget(new QLabel("SQL for data", this));
  // Extra height goes three parts to the data memo and one part to the cycle memo.
  content->addWidget(MemoSQLdata, 3);
  content->addSpacing(4);
  content->addLayout(run);
  auto* layout = new QVBoxLayout(this);
  // The outer layout has no margins, so the status bar reaches the window edges. Only the inner
  // content layout gets the style's margins.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  content->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin),
                              style()->pixelMetric(QStyle::PM_LayoutTopMargin),
                              style()->pixelMetric(QStyle::PM_LayoutRightMargin),
                              style()->pixelMetric(QStyle::PM_LayoutBottomMargin));
  layout->addLayout(content, 1);
  layout->addWidget(StatusBar);

  connect(btnSettings, &QPushButton::clicked, this, &TFormXYLORsql::btnSettingsClick);
  connect(btnConnect, &QPushButton::clicked, this, &TFormXYLORsql::btnConnectClick);
  connect(btnSQLcycle, &QPushButton::clicked, this, &TFormXYLORsql::btnSQLcycleClick);
  connect(btnCalculate, &QPushButton::clicked, this, &TFormXYLORsql::btnCalculateClick);
  connect(cbModel, &QComboBox::currentIndexChanged, this, &TFormXYLORsql::cbModelChange);
  connect(cbSun, &QComboBox::currentIndexChanged, this, &TFormXYLORsql::cbSunChange);
}

// Closes the shared MS SQL connection that the buttons of this window opened.
TFormXYLORsql::~TFormXYLORsql() {
  dbtools::CloseMSSql();
}

// Every activation calls FormActivate, which returns at once after one successful start.
bool TFormXYLORsql::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    FormActivate();
  }
  return QWidget::event(event);
}

void TFormXYLORsql::FormActivate() {
  // The information window's own event loop can activate this window again
  // before the start-up has finished.
  if (started_ || starting_) {
    return;
  }
  // starting_ is true only for the length of this call. The rollback restores it on every return,
  // so a failed catalogue read leaves both flags false and the next activation tries again.
  const QScopedValueRollback<bool> guard(starting_, true);
  const std::optional<QString> appData =
      RunStartup(StartupSteps::For(ProgramKind::SqlBatch), WindowPrompts());
  if (!appData) {
    // A failed or cancelled start-up ends the application with status 1.
    QCoreApplication::exit(1);
    return;
  }
  QString error;
  std::optional<std::vector<CatalogEntry>> catalog = LoadModelCatalog(*appData, &error);
  if (!catalog) {
    // Tried again at the next activation.
    ShowMessageBox(MessageKind::Error, "Cannot read " + ModelListPath(*appData) + ": " + error);
    return;
  }
  started_ = true;
  modelList_ = std::move(*catalog);
  // Signals are blocked while the list is refilled, so clearing and adding items never call
  // cbModelChange. Index -1 leaves no model chosen, and params_ stays as it was until the user
  // picks one.
  const QSignalBlocker blocker(cbModel);
  cbModel->clear();
  for (const CatalogEntry& entry : modelList_) {
    cbModel->addItem(entry.Name);
  }
  cbModel->setCurrentIndex(-1);
  LoadSunLibrary();
}

void TFormXYLORsql::cbModelChange(int index) {
  // Index -1 (an empty or cleared combo) and any index outside modelList_ are ignored.
  if (index < 0 || index >= static_cast<int>(modelList_.size())) {
    return;
  }
  const QString& directory = modelList_[static_cast<std::size_t>(index)].Directory;
  QString error;
  if (!LoadBatchModelParams(directory, &params_, &error)) {
    // On failure params_ is reset to a default TModelParams, so the previous model's values never
    // remain. A later Calculate runs with those defaults.
    params_ = TModelParams();
    ShowMessageBox(MessageKind::Warning, error);
  }
}

void TFormXYLORsql::cbSunChange(int index) {
  // An index outside RadiationModelSets keeps the previous coefficient set.
  if (index >= 0 && index < static_cast<int>(RadiationModelSets.size())) {
    coefficientSet_ = index;
  }
}

void TFormXYLORsql::btnConnectClick() {
  // The button toggles: when connected, it closes only the connection and relabels itself.
  if (dbtools::MSSqlConnected()) {
    dbtools::CloseMSSqlConnectionOnly();
    btnConnect->setText("Connect");
    return;
  }
  QString error;
  // Connecting only reads the ODBC files; they are written when the user
  // saves the settings.
  dbtools::ConnectMSSql("", "", ProgramKey(), dbtools::MSSqlDialogPrompts(this),
                        dbtools::MSSqlLoginDialog(this, ""), &error,
                        dbtools::DataSourceWrites::Never);
  if (!error.isEmpty()) {
    ShowMessageBox(MessageKind::Error, error);
  }
  // The label follows the actual connection state, whether or not the attempt reported an error.
  btnConnect->setText(dbtools::MSSqlConnected() ? "Disconnect" : "Connect");
}

void TFormXYLORsql::btnSettingsClick() {
  // The connection plan is prepared only when the settings dialog reports a save. The button label
  // is refreshed in either case.
  if (dbtools::EditMSSqlSetting(ProgramKey(), this)) {
    // Saved: the data source follows the settings now, and only the entries
    // the settings name change in the ODBC files.
    dbtools::MSSqlConnectionPlan plan;
    dbtools::PrepareMSSqlConnection(dbtools::MSSqlSettingsFile(), "", ProgramKey(),
                                    dbtools::MSSqlDialogPrompts(this), &plan);
  }
  btnConnect->setText(dbtools::MSSqlConnected() ? "Disconnect" : "Connect");
}

void TFormXYLORsql::btnSQLcycleClick() {
  if (!dbtools::MSSqlConnected()) {
    ShowMessageBox(MessageKind::Warning, "Not connected");
    return;
  }
  // The model is owned by the form until the query succeeds. On error it is deleted here; on
  // success it is moved to the table window, so it lives as long as that window.
  auto* model = new QSqlQueryModel(this);
  model->setQuery(MemoSQLcycle->toPlainText(), dbtools::MSSqlDatabase());
  if (model->lastError().isValid()) {
    ShowMessageBox(MessageKind::Error, model->lastError().text());
    delete model;
    return;
  }
  auto* window = new TFormTable(this);
  model->setParent(window);
  window->ShowDataSet("SQLcycle", model);
}

void TFormXYLORsql::btnCalculateClick() {
  if (!dbtools::MSSqlConnected()) {
    ShowMessageBox(MessageKind::Warning, "Not connected");
    return;
  }
  BatchSettings settings;
  settings.CycleSql = MemoSQLcycle->toPlainText();
  settings.DataSql = MemoSQLdata->toPlainText();
  // Table names are trimmed, so stray spaces typed around a name do not reach the batch.
  settings.ResultsTable = EditTresult->text().trimmed();
  settings.LimitsTable = EditLimitDates->text().trimmed();
  settings.Params = params_;
  settings.CoefficientSet = coefficientSet_;
  ProgressBar->setValue(0);
  ProgressBar->show();
  const BatchOutcome outcome = RunBatch(
      dbtools::MSSqlDatabase(), settings, [&](int i, int n, const QString& station, int year) {
        // Percent of station-years begun, for example i=1 of n=3 gives 33. The n>0 test avoids
        // dividing by zero when the cycle statement lists nothing.
        ProgressBar->setValue(n > 0 ? i * 100 / n : 0);
        StatusStation->setText(station);
        StatusYear->setText(QString::number(year));
        // Repaints the window during the run but excludes user input, so clicks made during the
        // batch are not handled.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      });
  ProgressBar->hide();
  if (!outcome.Warning.isEmpty()) {
    ShowMessageBox(MessageKind::Warning, outcome.Warning);
  }
  // Each rejected station-year by its key and the reason; the rest were
  // stored all the same.
  QStringList rejected;
  for (const RejectedStationYear& r : outcome.Rejected) {
    rejected << QString("%1 %2: %3").arg(r.Station).arg(r.Year).arg(r.Reason);
  }
  const QString rejectedText =
      rejected.isEmpty()
          ? QString()
          : QString("%1 station-years rejected, not stored:\n").arg(rejected.size()) +
                rejected.join(u'\n');
  // A run that did not finish shows "Stopped" with stored of total, for example "2 of 5". The
  // error is followed by any rejections collected before the stop.
  if (!outcome.Finished()) {
    StatusStation->setText("Stopped");
    StatusYear->setText(QString("%1 of %2").arg(outcome.Stored).arg(outcome.StationYears));
    ShowMessageBox(MessageKind::Error,
                   outcome.Error + (rejectedText.isEmpty() ? QString() : "\n\n" + rejectedText));
    return;
  }
  // The run finished but some station-years were rejected. The others were stored, and the counts
  // show how many.
  if (!rejected.isEmpty()) {
    StatusStation->setText("Completed, some rejected");
    StatusYear->setText(QString("%1 of %2").arg(outcome.Stored).arg(outcome.StationYears));
    ShowMessageBox(MessageKind::Warning, rejectedText);
    return;
  }
  // Every station-year was stored, so only the total is shown.
  StatusStation->setText("Completed");
  StatusYear->setText(QString::number(outcome.StationYears));
}

}  // namespace xylor::sqlbatch
