// "Weather data actualize": the outside program (and its parameters) that
// refreshes the weather database, kept by the main window with its model
// settings (WeatherActualizeCommand, WeatherActualizeParams), and the start
// of that program.
//
// Entry point for the main window: give its button to a WeatherActualizer
// with the two database callbacks and the stored settings,
//
//   auto* weather = new xylor::desktop::WeatherActualizer(
//       btnWeatherActualize, {[this] { return CloseDatabaseIfOpen(); },
//                             [this] { ReopenDatabase(); }});
//   weather->SetSettings(command, params);
//   connect(weather, &WeatherActualizer::SettingsChanged, this, ...store them...);
//
// A right click on the button edits the settings; a click starts the program.
#pragma once

#include <QDialog>
#include <QObject>
#include <QString>

#include <functional>

class QAbstractButton;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace xylor::desktop {

// The main window's database connection, closed while the outside program
// starts so that it can write the database files.
struct DatabaseHooks {
  // Closes the connection; true when it was open (and is now closed).
  std::function<bool()> closeIfOpen;
  // Opens it again; called only after closeIfOpen returned true.
  std::function<void()> reopen;
};

// Starts `command` with `params` split as a command line (double quotes group
// words, no shell: nothing in the parameters is expanded or interpreted) in
// the current directory, without waiting for it; the connection is closed
// around the start. A program that cannot be started is reported on the
// message sink and gives false.
bool StartWeatherActualize(const QString& command, const QString& params,
                           const DatabaseHooks& hooks);

// Shows the settings dialog modally; on OK both texts are replaced and the
// result is true, on Cancel they stay.
bool WeatherSettings(QString& command, QString& params, QWidget* parent = nullptr);

// A model folder may come from anyone: its update command runs only once the
// user has seen it. Confirmations are remembered in the user's settings per
// model folder and exact command text (program and parameters); another text
// is asked again.
bool WeatherCommandConfirmed(const QString& modelDirectory, const QString& command,
                             const QString& params);
// False when the user's settings cannot be written (the user is then asked
// again next time).
bool RememberWeatherCommand(const QString& modelDirectory, const QString& command,
                            const QString& params);
// Shows the program and each of its arguments and asks (through the prompts)
// whether to run them; true on Yes. The message box is "ConfirmWeatherCommand".
bool AskToRunWeatherCommand(QWidget* parent, const QString& modelDirectory, const QString& command,
                            const QString& params);

class TFormWeatherActualize : public QDialog {
  Q_OBJECT

 public:
  TFormWeatherActualize(const QString& command, const QString& params, QWidget* parent = nullptr);
  QString Command() const;
  QString Params() const;

 public slots:
  void btnSelectApplicationClick();

 private:
  QLineEdit* EditApplication;
  QToolButton* btnSelectApplication;
  QLineEdit* EditParameters;
  QPushButton* btnOK;
  QPushButton* btnCancel;
};

// Drives the main window's "Weather data actualize" button; a child of it.
class WeatherActualizer : public QObject {
  Q_OBJECT

 public:
  WeatherActualizer(QAbstractButton* button, DatabaseHooks hooks);

  void SetSettings(const QString& command, const QString& params);
  // The folder of the model the settings belong to (for the confirmations).
  void SetModel(const QString& directory) { model_ = directory; }
  QString Command() const { return command_; }
  QString Params() const { return params_; }

 public slots:
  // The settings dialog; true when the user confirmed it.
  bool EditSettings();
  // Without a command the settings are asked first; still without one,
  // nothing happens (false). A command the user has not confirmed for this
  // model (typed in the settings dialog, or answered Yes) is shown and asked
  // first; No starts nothing. Otherwise StartWeatherActualize.
  bool Actualize();

 signals:
  // After the user confirmed the settings dialog.
  void SettingsChanged(const QString& command, const QString& params);

 private:
  QAbstractButton* button_;
  DatabaseHooks hooks_;
  QString command_;
  QString params_;
  QString model_;
};

}  // namespace xylor::desktop
