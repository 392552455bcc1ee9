/*
 * Starts the configured outside program detached, closing the database connection around the
 * start, and provides a small dialog for editing the program and its parameters. WeatherActualizer
 * ties these to a button. A click goes through Actualize: it asks for settings when the command is
 * blank, then looks for a stored confirmation, asks with a message box if there is none, and
 * finally calls StartWeatherActualize. A right click arrives as a custom context menu request and
 * opens the dialog through EditSettings. Confirmations live in the user settings under a SHA-256
 * of the model folder, command and parameters; both a Yes answer and a dialog OK store one.
 */
#include "desktop/model_selection/weather_actualize.h"

#include "common/message_sink.h"
#include "common/settings/settings_key.h"
#include "common/ui/prompts.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace xylor::desktop {

bool StartWeatherActualize(const QString& command, const QString& params,
                           const DatabaseHooks& hooks) {
  // The && short-circuits, so a missing closeIfOpen counts as "not closed", and reopen is then
  // skipped as well.
  const bool closed = hooks.closeIfOpen && hooks.closeIfOpen();
  QProcess process;
  process.setProgram(command);
  // splitCommand splits on blanks and groups double-quoted words. For example, -x "a b" becomes
  // the two arguments "-x" and "a b", handed to the program directly with no shell.
  process.setArguments(QProcess::splitCommand(params));
  const bool started = process.startDetached();
  // The connection is reopened right after the start, whatever the start's result, but only if
  // this call was the one that closed it.
  if (closed && hooks.reopen) {
    hooks.reopen();
  }
  // The process's errorString explains the failure, and the program's path is shown with native
  // separators.
  if (!started) {
    ShowMessage(MessageKind::Error,
                QStringLiteral("Cannot start %1: %2")
                    .arg(QDir::toNativeSeparators(command), process.errorString())
                    .toStdString());
  }
  return started;
}

TFormWeatherActualize::TFormWeatherActualize(const QString& command, const QString& params,
                                             QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("FormWeatherActualize"));
  setWindowTitle(QStringLiteral("Weather data actualize"));
  EditApplication = new QLineEdit(command, this);
  EditApplication->setObjectName(QStringLiteral("EditApplication"));
  EditApplication->setMinimumWidth(360);
  btnSelectApplication = new QToolButton(this);
  btnSelectApplication->setObjectName(QStringLiteral("btnSelectApplication"));
  btnSelectApplication->setText(QStringLiteral("..."));
  btnSelectApplication->setToolTip(QStringLiteral("Select application"));
  EditParameters = new QLineEdit(params, this);
  EditParameters->setObjectName(QStringLiteral("EditParameters"));
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  // As the default button, OK is pressed by Enter in either edit, which accepts the dialog.
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));

  auto* application = new QHBoxLayout;
  application->addWidget(EditApplication, 1);
  application->addWidget(btnSelectApplication);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Application"), application);
  form->addRow(QStringLiteral("Parameters"), EditParameters);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addSpacing(6);
  layout->addLayout(buttons);

  connect(btnSelectApplication, &QToolButton::clicked, this,
          &TFormWeatherActualize::btnSelectApplicationClick);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  adjustSize();
}

QString TFormWeatherActualize::Command() const {
  return EditApplication->text();
}

QString TFormWeatherActualize::Params() const {
  return EditParameters->text();
}

void TFormWeatherActualize::btnSelectApplicationClick() {
  const QString file = UserPrompts().OpenFileName(
      this, QStringLiteral("Select application"),
      {QStringLiteral("Executable (*.exe *.sh *.py)"), QStringLiteral("Any file (*)")});
  // An empty result means the chooser was cancelled, so the edit keeps its text.
  if (!file.isEmpty()) {
    EditApplication->setText(QDir::toNativeSeparators(file));
  }
}

bool WeatherSettings(QString& command, QString& params, QWidget* parent) {
  TFormWeatherActualize form(command, params, parent);
  // Only Accepted replaces the caller's strings; Cancel or closing the window leaves both as they
  // were.
  if (UserPrompts().Exec(form) != QDialog::Accepted) {
    return false;
  }
  command = form.Command();
  params = form.Params();
  return true;
}

namespace {

const QString kConfirmedGroup = QStringLiteral("WeatherActualizeConfirmed/");

// One key per model folder and command text; the texts themselves may hold
// characters no settings key can.
QString ConfirmationKey(const QString& modelDirectory, const QString& command,
                        const QString& params) {
  // cleanPath makes "/models/A/" and "/models/A" share one key. The newlines separate the three
  // parts before they are hashed.
  const QByteArray text =
      (QDir::cleanPath(modelDirectory) + u'\n' + command + u'\n' + params).toUtf8();
  // The 64 hex characters form a valid key whatever the texts hold. The trailing slash in
  // kConfirmedGroup puts every key into one settings group.
  return kConfirmedGroup +
         QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

}  // namespace

bool WeatherCommandConfirmed(const QString& modelDirectory, const QString& command,
                             const QString& params) {
  const auto settings = OpenOmkSettings(SettingsRoot::User);
  // The stored value is the command text itself; a confirmation counts only when the stored value
  // equals the current command.
  return settings->value(ConfirmationKey(modelDirectory, command, params)).toString() == command;
}

bool RememberWeatherCommand(const QString& modelDirectory, const QString& command,
                            const QString& params) {
  const auto settings = OpenOmkSettings(SettingsRoot::User);
  // sync writes the value out at once, so status() can report whether it reached storage.
  settings->setValue(ConfirmationKey(modelDirectory, command, params), command);
  settings->sync();
  return settings->status() == QSettings::NoError;
}

bool AskToRunWeatherCommand(QWidget* parent, const QString& modelDirectory, const QString& command,
                            const QString& params) {
  QString text = QStringLiteral("The model %1 updates its weather data with this program:\n\n%2\n")
                     .arg(QDir::toNativeSeparators(modelDirectory), command);
  // The arguments are split exactly as StartWeatherActualize splits them, so the user sees the
  // very arguments the program would get. The brackets make leading and trailing blanks visible.
  const QStringList arguments = QProcess::splitCommand(params);
  if (arguments.isEmpty()) {
    text += QStringLiteral("\nwithout arguments.\n");
  } else {
    text += QStringLiteral("\nwith the arguments\n");
    for (const QString& argument : arguments) {
      text += QStringLiteral("  [%1]\n").arg(argument);
    }
  }
  text += QStringLiteral(
      "\nRun it? Run only programs you trust: it runs with your rights. You are asked again "
      "when the command changes.");
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Weather data actualize"), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setObjectName(QStringLiteral("ConfirmWeatherCommand"));
  // No is the default, so pressing Enter does not run the program.
  box.setDefaultButton(QMessageBox::No);
  UserPrompts().Exec(box);
  // If no button was clicked, the clicked button is null, which counts as No.
  return box.clickedButton() != nullptr &&
         box.standardButton(box.clickedButton()) == QMessageBox::Yes;
}

WeatherActualizer::WeatherActualizer(QAbstractButton* button, DatabaseHooks hooks)
    : QObject(button), button_(button), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("WeatherActualize"));
  // A right click (or the menu key) edits the settings instead of showing a
  // context menu.
  button_->setContextMenuPolicy(Qt::CustomContextMenu);
  // A plain click runs Actualize; the bool results of both slots are dropped when they run from a
  // signal.
  connect(button_, &QWidget::customContextMenuRequested, this, &WeatherActualizer::EditSettings);
  connect(button_, &QAbstractButton::clicked, this, &WeatherActualizer::Actualize);
}

void WeatherActualizer::SetSettings(const QString& command, const QString& params) {
  command_ = command;
  params_ = params;
}

bool WeatherActualizer::EditSettings() {
  // The dialog edits command_ and params_ in place, but only on OK. It is parented to the button's
  // window.
  if (!WeatherSettings(command_, params_, button_->window())) {
    return false;
  }
  // What the user typed is the user's own command.
  RememberWeatherCommand(model_, command_, params_);
  // The return value of RememberWeatherCommand is ignored; if it cannot write, the next click asks
  // for confirmation again.
  emit SettingsChanged(command_, params_);
  return true;
}

bool WeatherActualizer::Actualize() {
  // A command of blanks only counts as missing.
  if (command_.trimmed().isEmpty()) {
    EditSettings();
    // The command is checked again after the dialog, because Cancel, or OK with a blank command,
    // leaves nothing to start.
    if (command_.trimmed().isEmpty()) {
      return false;
    }
  }
  if (!WeatherCommandConfirmed(model_, command_, params_)) {
    if (!AskToRunWeatherCommand(button_->window(), model_, command_, params_)) {
      return false;
    }
    // The answer is stored only after Yes, so the next click with the same model and texts skips
    // the question.
    RememberWeatherCommand(model_, command_, params_);
  }
  return StartWeatherActualize(command_, params_, hooks_);
}

}  // namespace xylor::desktop
