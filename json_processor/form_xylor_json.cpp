/*
 * A Qt window drives batch processing of request files. Directory fields, a checkbox and the
 * hidden settleSeconds_ are gathered into a BatchSettings value each time one is needed, and the
 * Process button is enabled only while those settings are prepared. Startup is deferred to the
 * first show: FormActivate runs the startup steps, sets AppDataDir_, shows the settings from
 * StartBatchProgram, and with a run argument processes the source folder and closes. Closing calls
 * EndBatchProgram at most once. activated_ and finished_ order these steps, and exitCode_ records
 * startup or batch failures.
 */
#include "json_processor/form_xylor_json.h"

#include "common/message_sink.h"
#include "common/omk_common.h"
#include "common/ui/select_directory.h"
#include "common/ui/startup.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace xylor {
namespace {

// A tool button with the style's standard open-folder icon, owned by parent.
QToolButton* FolderButton(QWidget* parent, const char* name) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setIcon(parent->style()->standardIcon(QStyle::SP_DirOpenIcon));
  return button;
}

QLineEdit* DirectoryEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

}  // namespace

// Every widget is parented to the form, so Qt deletes it with the form and the destructor stays
// default.
TFormXylor_JSON::TFormXylor_JSON(ModelLibraryBinding& library, QWidget* parent)
    : QWidget(parent), xylor_(library) {
  setObjectName(QStringLiteral("FormXylor_JSON"));
  setWindowTitle(QStringLiteral("Xylor JSON"));
  setMinimumSize(350, 150);
  resize(480, 360);

  EditSource = DirectoryEdit(this, "EditSource");
  btnSource = FolderButton(this, "btnSource");
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setText(QStringLiteral("->"));
  SpeedButton1->setToolTip(QStringLiteral("Search for files"));
  FileList = new QListWidget(this);
  FileList->setObjectName(QStringLiteral("FileList"));
  cbDeleteSource = new QCheckBox(QStringLiteral("Delete source"), this);
  cbDeleteSource->setObjectName(QStringLiteral("cbDeleteSource"));
  EditDestin = DirectoryEdit(this, "EditDestin");
  btnDestin = FolderButton(this, "btnDestin");
  EditArchiv = DirectoryEdit(this, "EditArchiv");
  btnArchiv = FolderButton(this, "btnArchiv");
  btnProcess = new QPushButton(QStringLiteral("Process"), this);
  btnProcess->setObjectName(QStringLiteral("btnProcess"));

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Source dir"), this), 0, 0);
  grid->addWidget(EditSource, 0, 1);
  grid->addWidget(btnSource, 0, 2);
  grid->addWidget(SpeedButton1, 0, 3);
  grid->addWidget(FileList, 1, 0, 1, 4);
  grid->addWidget(cbDeleteSource, 2, 0, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("Destination dir"), this), 3, 0);
  grid->addWidget(EditDestin, 3, 1);
  grid->addWidget(btnDestin, 3, 2);
  grid->addWidget(new QLabel(QStringLiteral("Archiv dir"), this), 4, 0);
  grid->addWidget(EditArchiv, 4, 1);
  grid->addWidget(btnArchiv, 4, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnProcess);
  grid->addLayout(buttons, 5, 0, 1, 4);
  // Only the file list row takes extra height when the window grows.
  grid->setRowStretch(1, 1);

  // Any edit to a directory field re-evaluates whether processing can start.
  for (QLineEdit* edit : {EditSource, EditDestin, EditArchiv}) {
    connect(edit, &QLineEdit::textChanged, this, &TFormXylor_JSON::DirectoryChanged);
  }
  connect(btnSource, &QToolButton::clicked, this, &TFormXylor_JSON::btnSourceClick);
  connect(btnDestin, &QToolButton::clicked, this, &TFormXylor_JSON::btnDestinClick);
  connect(btnArchiv, &QToolButton::clicked, this, &TFormXylor_JSON::btnArchivClick);
  connect(SpeedButton1, &QToolButton::clicked, this, &TFormXylor_JSON::SpeedButton1Click);
  connect(btnProcess, &QPushButton::clicked, this, &TFormXylor_JSON::btnProcessClick);
  connect(FileList, &QListWidget::itemDoubleClicked, this, &TFormXylor_JSON::FileListDblClick);
  // Sets the Process button's state from the still-empty fields before any settings are loaded.
  DirectoryChanged();

  // FormCreate: the common directory, also the place of run-time libraries.
  InitCommonDirectory(WindowPrompts());
}

TFormXylor_JSON::~TFormXylor_JSON() = default;

// Built from the current widget values, so it follows edits immediately.
bool TFormXylor_JSON::IsPrepared() const {
  return Settings().IsPrepared();
}

// settleSeconds_ has no widget; it is carried over from the loaded settings so that saving keeps
// it.
BatchSettings TFormXylor_JSON::Settings() const {
  BatchSettings s;
  s.source = EditSource->text();
  s.destination = EditDestin->text();
  s.archive = EditArchiv->text();
  s.deleteSource = cbDeleteSource->isChecked();
  s.settleSeconds = settleSeconds_;
  return s;
}

// Depends on AppDataDir_, which is set only after FormActivate succeeds.
QString TFormXylor_JSON::IniPath() const {
  return ExpandDirName(AppDataDir_) + QString::fromLatin1(kSettingsFileName);
}

void TFormXylor_JSON::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!activated_) {
    // A zero-delay timer lets the window appear before the startup prompts run. Several shows
    // before activation can queue several timers, which is why FormActivate checks activated_
    // again.
    QTimer::singleShot(0, this, &TFormXylor_JSON::FormActivate);
  }
}

void TFormXylor_JSON::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery()) {
    event->accept();
  } else {
    // Never reached in practice, because FormCloseQuery always returns true.
    event->ignore();
  }
}

void TFormXylor_JSON::FormActivate() {
  if (activated_) {
    return;
  }
  const std::optional<QString> appData =
      RunStartup(StartupSteps::For(ProgramKind::JsonProcessor), WindowPrompts());
  // Set before the failure branch, so a later show never repeats startup.
  activated_ = true;
  if (!appData) {
    exitCode_ = kExitStartupFailed;
    // finished_ keeps FormCloseQuery from calling EndBatchProgram when startup failed, and the
    // startup failure code is passed to the event loop's exit.
    finished_ = true;
    QCoreApplication::exit(exitCode_);
    close();
    return;
  }
  AppDataDir_ = *appData;
  ShowSettings(StartBatchProgram(xylor_, AppDataDir_));
  // Settings must be shown first, so a run argument processes the loaded source directory.
  ProcessParams();
}

bool TFormXylor_JSON::FormCloseQuery() {
  // EndBatchProgram runs only once and only after a successful activation; a failure is reported,
  // but the window still closes.
  if (!finished_ && activated_) {
    finished_ = true;
    QString error;
    if (!EndBatchProgram(xylor_, AppDataDir_, Settings(), &error)) {
      ShowMessage(MessageKind::Error, error.toStdString());
    }
  }
  return true;
}

void TFormXylor_JSON::IniRead() {
  BatchSettings s;
  // The settings start at their defaults and are overwritten by whatever ReadBatchSettings finds
  // at IniPath().
  ReadBatchSettings(IniPath(), s);
  ShowSettings(s);
}

void TFormXylor_JSON::ShowSettings(const BatchSettings& s) {
  EditSource->setText(s.source);
  EditDestin->setText(s.destination);
  EditArchiv->setText(s.archive);
  cbDeleteSource->setChecked(s.deleteSource);
  settleSeconds_ = s.settleSeconds;
  // A problem found while loading is shown as a warning; the values are still applied.
  if (!s.settingsProblem.isEmpty()) {
    ShowMessage(MessageKind::Warning, s.settingsProblem.toStdString());
  }
  if (!s.source.isEmpty()) {
    SearchSourceDir(s.source);
  }
  // setChecked does not fire textChanged, so the button state is recomputed once after all fields
  // are set.
  DirectoryChanged();
}

void TFormXylor_JSON::IniWrite() {
  QString error;
  if (!WriteBatchSettings(IniPath(), Settings(), &error)) {
    ShowMessage(MessageKind::Error, error.toStdString());
  }
}

void TFormXylor_JSON::DirectoryChanged() {
  btnProcess->setEnabled(IsPrepared());
}

void TFormXylor_JSON::btnSourceClick() {
  const QString dir =
      SelectDirectoryExt(EditSource->text(), QStringLiteral("Directory of source files"));
  // Cancel keeps the directory instead of clearing it.
  if (!dir.isEmpty()) {
    EditSource->setText(dir);
  }
  // Rescans even after Cancel, so the button also refreshes the file list.
  SearchSourceDir(EditSource->text());
}

void TFormXylor_JSON::btnDestinClick() {
  const QString dir =
      SelectDirectoryExt(EditDestin->text(), QStringLiteral("Destination directory"));
  if (!dir.isEmpty()) {
    EditDestin->setText(dir);
  }
}

void TFormXylor_JSON::btnArchivClick() {
  const QString dir = SelectDirectoryExt(EditArchiv->text(), QStringLiteral("Archiv directory"));
  if (!dir.isEmpty()) {
    EditArchiv->setText(dir);
  }
}

void TFormXylor_JSON::SpeedButton1Click() {
  SearchSourceDir(EditSource->text());
}

void TFormXylor_JSON::SearchSourceDir(const QString& directory) {
  FileList->clear();
  // Qualified to reach the namespace function; an unqualified call would resolve to this member
  // and recurse.
  FileList->addItems(xylor::SearchSourceDir(directory));
}

void TFormXylor_JSON::btnProcessClick() {
  // An empty list does nothing, even when the settings are prepared.
  if (FileList->count() > 0) {
    Process();
  }
}

// Only the first matching case is reported, in this order: error, busy, failed files, rejected
// files. exitCode_ is set for the error and failed cases and is never reset here.
void TFormXylor_JSON::ShowOutcome(const BatchOutcome& outcome) {
  if (!outcome.ok) {
    exitCode_ = kExitBatchStopped;
    ShowMessage(MessageKind::Error, outcome.error.toStdString());
  } else if (outcome.busy) {
    ShowMessage(MessageKind::Warning,
                "Another run is processing the source directory; nothing was done.");
  } else if (!outcome.failed.isEmpty()) {
    exitCode_ = kExitBatchStopped;
    ShowMessage(MessageKind::Error, QStringLiteral("Requests not answered, left in the queue:\n")
                                        .append(outcome.failed.join(u'\n'))
                                        .toStdString());
  } else if (outcome.rejected > 0) {
    ShowMessage(MessageKind::Warning,
                QStringLiteral("%1 request files were rejected: see the folder \"%2\" of the "
                               "source directory.")
                    .arg(outcome.rejected)
                    .arg(QString::fromLatin1(kRejectedFolder))
                    .toStdString());
  }
}

void TFormXylor_JSON::FileListDblClick() {
  const QListWidgetItem* item = FileList->currentItem();
  if (item == nullptr) {
    return;
  }
  // Processes only the selected file and leaves the list as it is; Process rescans afterwards.
  ShowOutcome(ProcessSingle(xylor_, Settings(), item->text(), StageTablePath(AppDataDir_)));
}

void TFormXylor_JSON::Process() {
  QStringList files;
  for (int i = 0; i < FileList->count(); ++i) {
    files << FileList->item(i)->text();
  }
  // Files are passed in list order, and the rescan then shows what is left in the source
  // directory.
  ShowOutcome(xylor::Process(xylor_, Settings(), files, StageTablePath(AppDataDir_)));
  SearchSourceDir(EditSource->text());
}

void TFormXylor_JSON::ProcessParams() {
  // Without a run argument the form just waits for the user.
  if (HasRunArgument(QCoreApplication::arguments())) {
    RunProcessing();
  }
}

void TFormXylor_JSON::RunProcessing() {
  // Rescans first, so files that arrived after activation are included. The form closes even when
  // there is nothing to process, which ends the batch program through FormCloseQuery.
  SearchSourceDir(EditSource->text());
  if (FileList->count() > 0) {
    Process();
  }
  close();
}

}  // namespace xylor
