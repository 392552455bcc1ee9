// The window of Xylor_JSON: source, destination and archive directories, the
// request files found, and "Process". The work is done by json_batch.h; the
// window reads its controls, calls it and shows the answer.
#pragma once

#include "json_processor/json_batch.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace xylor {

class TFormXylor_JSON : public QWidget {
  Q_OBJECT

 public:
  // The unattended run ("/run") does not use the window: see RunUnattended.
  explicit TFormXylor_JSON(ModelLibraryBinding& library = XylorLibrary(),
                           QWidget* parent = nullptr);
  ~TFormXylor_JSON() override;

  JsonRequestProcessor& Xylor() { return xylor_; }
  const QString& AppDataDir() const { return AppDataDir_; }
  // 0 after a run that ended well, 1 when the batch stopped on an error, 2
  // when start-up failed.
  int ExitCode() const { return exitCode_; }
  bool IsPrepared() const;

 public slots:
  void FormActivate();
  bool FormCloseQuery();
  void IniRead();
  void IniWrite();
  void DirectoryChanged();
  void btnSourceClick();
  void btnDestinClick();
  void btnArchivClick();
  void SpeedButton1Click();
  void SearchSourceDir(const QString& directory);
  void btnProcessClick();
  void FileListDblClick();
  void Process();
  void ProcessParams();
  void RunProcessing();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  BatchSettings Settings() const;
  QString IniPath() const;
  void ShowOutcome(const BatchOutcome& outcome);
  void ShowSettings(const BatchSettings& settings);

  QLineEdit* EditSource;
  QToolButton* btnSource;
  QToolButton* SpeedButton1;
  QListWidget* FileList;
  QCheckBox* cbDeleteSource;
  QLineEdit* EditDestin;
  QToolButton* btnDestin;
  QLineEdit* EditArchiv;
  QToolButton* btnArchiv;
  QPushButton* btnProcess;

  JsonRequestProcessor xylor_;
  QString AppDataDir_;
  bool activated_ = false;  // the once-only start-up flag
  bool finished_ = false;   // FinitModels and IniWrite done
  int exitCode_ = 0;
  double settleSeconds_ = BatchSettings{}.settleSeconds;  // from the settings file
};

}  // namespace xylor
