// The main window of XYLOR: a configured model and its weather database, the
// model parameters, the station position and the target altitude, and one
// season run drawn into the graph window with the onset and generation dates
// in a small grid. The run itself is calculation.h; the side windows, the
// model selection and the query tools come in through MainWindowHooks.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <QList>
#include <QPointer>

#include <functional>
#include <optional>
#include <utility>

#include "common/date_time.h"
#include "common/settings_list.h"
#include "desktop/main_window/calculation.h"
#include "desktop/main_window/query_file.h"
#include "modellib/model_setup.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QAbstractSeries;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;
class QRadioButton;
class QSqlDatabase;
class QTableWidget;

namespace xylor {
class TFormTable;
}

namespace xylor::desktop {

class TFormXYLOR;
class WeatherActualizer;

// A model chosen from the model list: its name and directory.
struct ModelChoice {
  QString Name;
  QString Directory;
};

// Where the start looks for the latest year of weather: a table directory
// and the model's query, asked from this year back.
struct WeatherYearProbe {
  QString Directory;
  QString Sql;
  int StartDay = 1;
  int FromYear = 0;
};

// What the main window calls but does not build. Set them before the window
// is created or between uses; an empty hook makes its button say it is not
// available.
struct MainWindowHooks {
  // The model selection on the model list file; nullopt when cancelled.
  std::function<std::optional<ModelChoice>(QWidget* parent, const QString& modelListPath)>
      SelectModel;
  // Opens a stations table file (all its fields) in a table window through
  // the query tools; "->" later reads the current record of whichever table
  // window the user picks, so the window may also come later (a builder the
  // user confirms first).
  std::function<void(TFormXYLOR& form, const QString& tableFile)> OpenStationTable;
  std::function<void(TFormXYLOR& form)> Forecast;
  std::function<void(TFormXYLOR& form)> StationWeights;
  // The sun test window with a date and its day length (hours).
  std::function<void(TFormXYLOR& form, TDateTime date, double hours)> SunTest;
  // Opens a document in the user's browser; true when it was handed over.
  std::function<bool(const QUrl& url)> OpenUrl;
  // The search for the latest year of weather, run in a thread of its own;
  // empty: FindLatestWeatherYear.
  std::function<std::optional<int>(const WeatherYearProbe& probe)> LatestWeatherYear;
};

// The latest year, from probe.FromYear back over a century, for which the
// query returns a row, or nullopt. Runs in any thread: it opens a connection
// of its own on the directory and stops early when the thread is asked to.
std::optional<int> FindLatestWeatherYear(const WeatherYearProbe& probe);

// The program's own hooks: the "Select model" window, OpenStationTable,
// the forecast, station weights and sun test windows, and
// QDesktopServices::openUrl.
MainWindowHooks ProgramHooks();
// The hooks in force; ProgramHooks() until changed.
MainWindowHooks& Hooks();

// The "Select model" window on the list file.
std::optional<ModelChoice> SelectModelWindow(QWidget* parent, const QString& modelListPath);

// The first model of the list file (a chooser that asks nobody), or nullopt (with a warning) when
// the list cannot be read or is empty.
std::optional<ModelChoice> FirstModelOfList(QWidget* parent, const QString& modelListPath);

// The query builder on the weather tables' connection, starting with the
// table file and all its fields; without an open table directory, the table
// alone in a table window (OpenStationTableDirect).
void OpenStationTable(TFormXYLOR& form, const QString& tableFile);

// Opens the table file with all its fields in a table window of its own
// (attached to the connection "dbXylorStations"); null with a message when it
// cannot be opened.
TFormTable* OpenStationTableDirect(QWidget* parent, const QString& tableFile);

// The help page shipped in the common directory.
inline constexpr const char* HelpFileName = "XYLOR_help.html";

// The Paradox/dBase connection of the main window.
inline constexpr const char* XylorConnection = "dbXylor";

class TFormXYLOR : public QWidget {
  Q_OBJECT

 public:
  explicit TFormXYLOR(QWidget* parent = nullptr);
  ~TFormXYLOR() override;

  int Year() const { return year_; }
  double Lambda() const { return lambda_; }
  double Phi() const { return phi_; }
  double RadiationFactor() const { return radiationFactor_; }
  bool PositionSet() const { return positionSet_; }
  int DatabaseKind() const { return databaseKind_; }
  const QString& DatabasePath() const { return databasePath_; }
  const QString& ModelDirectory() const { return modelDirectory_; }
  const QString& ModelListPath() const { return modelListPath_; }
  const KeyValueList& Settings() const { return setup_.Lines; }
  // The model's settings list, for side windows that keep their values in it
  // (saved with the model's settings).
  KeyValueList& Settings() { return setup_.Lines; }
  // The model's setup as shown: parameters, coefficient set, lines.
  const ModelSetup& Setup() const { return setup_; }
  // The program's radiation coefficient set (the sun test window chooses it).
  // Another set clears the results: they were computed with the one before.
  void SetCoefficientSet(int index);
  // The target altitude typed, m; 0 when the text is not a number.
  double TargetAltitude() const;
  const QString& WeatherActualizeCommand() const { return setup_.WeatherActualizeCommand; }
  const QString& WeatherActualizeParams() const { return setup_.WeatherActualizeParams; }
  // The connection the weather query runs on (invalid when none).
  QSqlDatabase Database() const;

  // Takes lambda and phi as the place of the sun terms when neither is 0;
  // otherwise the position stays unset and the place taken before stays.
  void SetPosition();
  // The place of the sun terms: lambda and phi as SetPosition took them last.
  std::optional<std::pair<double, double>> SunPlace() const { return sunPlace_; }
  // The day length (hours) of day of year dy of the year shown at SunPlace;
  // throws std::runtime_error when no place was taken yet.
  double DayLengthOfDay(int dy);
  // Saves "IniVals.ini" (and "Weather.sql" when the memo holds a query) of the
  // model directory; false after a message when it could not. Files another
  // program changed since they were read are overwritten only when the user
  // says so.
  bool SaveSettings();
  // The session ends (logout): the model's settings are saved as on close.
  void CommitData();
  void ReadSettings();
  // The name of the model shown (empty without a model list).
  const QString& ModelName() const { return modelName_; }
  void SetDatabasePath(const QString& path);
  // Empties the result grid and disables Forecast: call whenever the shown
  // results no longer belong to the model and parameters on screen (another
  // model, a changed value, a failed run). The chart keeps its series.
  void ClearResults();
  // While the weather tables are searched for their latest year (in the
  // background): a busy indicator shows, Year, Calculate and Show data wait.
  bool WeatherLoading() const { return loader_ != nullptr; }
  // The result grid's selection (all of it when nothing is selected) as
  // tab-separated lines under a header line; put on the clipboard by Copy.
  QString SelectedResultsText() const;

 signals:
  // The search for the latest year of weather has ended (the year is shown
  // when one was found).
  void WeatherLoaded();

 public slots:
  void FormActivate();
  void btnInfoClick();
  void btnWebClick();
  void btnStartSunLightClick();
  void btnTestSunClick();
  void btnOpenPathClick();
  void btnMSSQLClick();
  void btnDEMClick();
  void btnOtherTableClick();
  void btnGetGeoClick();
  void btnShowDataClick();
  // The "Outlook" window for the model, place and year on screen (the
  // year's date of today).
  void btnOutlookClick();
  void btnTwoWeightsClick();
  void btnChangeModelClick();
  void btnCalculateClick();
  void btnForecastClick();
  // Writes the result grid of the last run as a CSV file.
  void btnSaveCsvClick();
  // Copies the selected results (SelectedResultsText) to the clipboard.
  void GridCopyClick();
  void rgSunClick();
  void MemoLoadClick();
  void MemoSaveClick();
  void EditStartDayExit();
  void EditKExit();
  void EditYearExit();
  void EditDayLengthExit();
  void EditGlagExit();
  void EditDegPerMavgExit();
  void EditDegPerMmaxExit();
  void EditLambdaExit();
  void EditPhiExit();
  void EditStAltitExit();
  void EditRadPrcExit();
  void EditTargetAltitExit();

 private slots:
  // The chart lost its runs: Forecast has nothing to work on.
  void GraphCleared();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Return runs Calculate (or presses the button that has the focus).
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  // ask: the "Select model" window; otherwise the model used last (or the
  // first of the list) without a question.
  void SelectModel(bool ask = true);
  std::optional<ModelChoice> StartModel() const;
  // Without a model list there is no model to calculate with: offers to
  // install the demo model or to add a model of the user's own (the "Select
  // model" window on the new list). True when a model list exists afterwards
  // (modelListPath_ then names it).
  bool OfferFirstModel();
  // Runs the demo model's installer into the application data directory;
  // false after a message when it failed.
  bool InstallDemoModel();
  // Saves the model's settings; when that fails, asks whether to retry,
  // discard the changes or stay. True when the model may be left.
  bool SaveBeforeLeaving();
  bool WriteSettings(QString* error);
  // The model's files another program changed since they were read.
  QStringList FilesChangedOnDisk() const;
  // Records the model's files as they are now (after a read or a write).
  void RememberFilesOnDisk();
  // When another program changed the model's files, asks whether to
  // overwrite them with the values shown, keep them (discarding the edits
  // here) or stay. Save: true; keep: *discard = true; stay: false.
  bool ResolveChangedFiles(bool* discard);
  // What the program remembers between starts, under its settings key.
  void RestoreState();
  void SaveState();
  // Where the file prompts start: the weather tables' folder (the model's
  // folder without one) and the folder of the elevation grid.
  QString DataFolder() const;
  QString DemFolder() const;
  // Shows the latest year for which the model's query returns weather; on a
  // table directory the search runs in the background (WeatherLoading).
  void ShowLatestWeatherYear();
  void StopWeatherLoading();
  void WeatherYearFound(int token, std::optional<int> year);
  // Names the runs on the chart by what differs between them (RunNames) and
  // gives their series the full parameters as tool tip.
  void NameRuns();
  void ConnectDatabaseKind(int kind);
  void CloseConnection();
  void ShowParams();
  // Reads the edit's text into its parameter when it is a number within the
  // parameter's bounds; otherwise an error message names the text and the
  // bounds, the value stays and false comes back. A changed value clears the
  // results.
  bool ApplyEdit(QLineEdit* edit);
  // ApplyEdit of every parameter, position and altitude edit; false at the
  // first one refused.
  bool ApplyEdits();
  void SetSunCalc(int source);

  bool started_ = false;
  bool starting_ = false;
  bool closed_ = false;
  int year_;
  double lambda_ = 0;
  double phi_ = 0;
  double radiationFactor_ = 1;
  double targetAltitude_ = 0;  // m, as last accepted from its edit
  bool positionSet_ = false;
  std::optional<std::pair<double, double>> sunPlace_;
  // The day length of the date at sunPlace_; throws without one.
  double DayLengthAtPlace(TDateTime date) const;
  int databaseKind_ = 0;
  QString databasePath_;
  QString modelDirectory_;
  QString modelListPath_;
  QString appDataDirectory_;  // with "/"; where the model list belongs
  // The last run drawn: what it was computed with and its rows, for the CSV
  // of the grid.
  RunRecord lastRun_;
  std::vector<ResultRow> lastRows_;
  // The runs drawn on the chart: what they were computed with and their
  // series (gone when the chart was cleared or closed).
  struct DrawnRun {
    QList<RunParameter> Parameters;
    QList<QPointer<QAbstractSeries>> Series;
    QStringList Kinds;   // ": Infestation", ... after the run's name
    QString Incomplete;  // " (incomplete: stopped at ...)" after the kind
  };
  QList<DrawnRun> runs_;
  // The background search for the latest weather year and its token (a
  // result of an earlier search is dropped).
  QThread* loader_ = nullptr;
  int loadToken_ = 0;
  // Texts refused so far, and their count when Return was pressed in an
  // edit (-1: not in an edit): a Return whose edit refused its text runs
  // nothing.
  int refusals_ = 0;
  int refusalsAtReturn_ = -1;
  // The model's setup: "IniVals.ini" as read (its lines kept for the save),
  // the parameters in force and the program's coefficient set.
  ModelSetup setup_;
  QString modelName_;
  // "Weather.sql" as read: its encoding, and the memo's text then, so an
  // untouched query is never rewritten.
  QueryFileText queryFile_;
  QString queryShown_;
  // False after the settings file could not be read whole: saving then
  // would replace values the user never saw.
  bool settingsSavable_ = true;
  // The bytes of "IniVals.ini" and "Weather.sql" as read or last written
  // (nullopt: no file), so a save sees when another program (another
  // instance on the same model) changed them meanwhile.
  std::optional<QByteArray> iniOnDisk_;
  std::optional<QByteArray> sqlOnDisk_;
  QString msSqlDatabase_;

  QPushButton* btnInfo;
  QPushButton* btnWeb;
  QPushButton* btnWeatherActualize;
  WeatherActualizer* weather_;
  QLineEdit* EditStartDay;
  QPushButton* btnStartSunLight;
  QLineEdit* EditK;
  QLineEdit* EditYear;
  QLineEdit* EditDayLength;
  QLineEdit* EditGlag;
  QLineEdit* EditRadPrc;
  QGroupBox* rgSun;
  QButtonGroup* sunButtons_;
  QGroupBox* PanelGeo;
  QPushButton* btnDEM;
  QPushButton* btnOtherTable;
  QPushButton* btnGetGeo;
  QLineEdit* EditLambda;
  QLineEdit* EditPhi;
  QLineEdit* EditStAltit;
  QLineEdit* EditDatabasePath;
  QPushButton* btnOpenPath;
  QPushButton* btnMSSQL;
  QPlainTextEdit* MemoSelect;
  QLineEdit* EditTargetAltit;
  QLineEdit* EditDegPerMavg;
  QLineEdit* EditDegPerMmax;
  QPushButton* btnTestSun;
  QPushButton* btnTwoWeights;
  QPushButton* btnShowData;
  QPushButton* btnOutlook;
  QCheckBox* cbDayLength;
  QCheckBox* cbInfestationIndex;
  QPushButton* btnChangeModel;
  QTableWidget* GridRes;
  // What the results' radiation came from (source and coefficient set).
  QLabel* LabelResultRadiation;
  QPushButton* btnCalculate;
  QPushButton* btnForecast;
  QPushButton* btnSaveCsv;
  QProgressBar* BusyIndicator;
};

}  // namespace xylor::desktop
