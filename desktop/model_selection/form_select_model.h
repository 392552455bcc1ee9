// The "Select model" window: the user picks one of the models of the model
// list file "modellist.ini" and edits that list (add, rename, change the
// directory, drag or sort the rows). The window is created per call of
// SelectModel and freed after it.
//
// Entry point for the main window:
//
//   if (auto model = xylor::desktop::SelectModel(appData + "modellist.ini", this)) {
//     // model->name, model->directory (may be empty or missing: the main
//     // window warns and asks again), model->id (line in the file, or -1)
//   } else {
//     // cancelled, or no row was current: keep the model in use
//   }
//
// Closing the window in any way first writes the list when it was changed;
// nobody is asked. Failures (a list that cannot be read or written) go to the
// message sink.
#pragma once

#include "common/settings_list.h"

#include <QDialog>
#include <QString>

#include <optional>

class QAction;
class QPushButton;
class QTableWidget;

namespace xylor::desktop {

struct SelectedModel {
  QString name;       // as written to the list file (cleaned)
  QString directory;  // as in the list, without a trailing separator added
  int id = -1;        // the line of the name in the list file after closing, or -1
};

// Shows the window modally through the process-wide prompts, with the row of
// the model `current` (compared without case) selected when the list has it.
// Nothing when the user cancelled (Escape, the close button) or no row was
// current: the caller keeps its model.
std::optional<SelectedModel> SelectModel(const QString& listPath, QWidget* parent = nullptr,
                                         const QString& current = QString());

class TFormSelectModel : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kColumnWidth = 180;  // pixels, default width of a column
  static constexpr int kRowHeight = 20;     // pixels

  explicit TFormSelectModel(const QString& listPath, QWidget* parent = nullptr);

  // Fills the grid from the list file; a missing file is an empty list. A
  // file that exists but cannot be read is reported and the window then only
  // selects: it never writes over a list it could not read.
  bool LoadList();
  // Writes the rows that have a directory through a temporary file renamed
  // over the list; on failure the old file stays, the window stays modified
  // and the sink gets the reason.
  bool SaveList();
  bool Modified() const { return modified_; }

  // The current row, or nothing.
  std::optional<SelectedModel> Current() const;
  // Makes the row of the model named `name` (compared without case) current;
  // false when the list has no such model.
  bool SelectName(const QString& name);

 public slots:
  void btnAddClick();
  void btnDirectoryClick();
  void miRenameClick();
  void btnSortClick();
  void btnSaveClick();
  void btnSelectClick();

 protected:
  // Saves a changed list before closing. When that fails the window stays
  // open once, so the changes are not lost unseen; closing again discards.
  void done(int result) override;

 private:
  // SaveList whose failure message ends with `remedy`.
  bool SaveList(const QString& remedy);
  void SetModified(bool modified);
  void AppendRow(const QString& name, const QString& directory);
  void SetCell(int row, int col, const QString& text);
  QString CellText(int row, int col) const;

  QTableWidget* GridModels;
  QPushButton* btnAdd;
  QPushButton* btnDirectory;
  QPushButton* btnSort;
  QPushButton* btnSave;
  QPushButton* btnSelect;
  QAction* miChangeDirectory;
  QAction* miRename;

  QString listPath_;
  KeyValueList onDisk_;  // the list as the file holds it
  bool modified_ = false;
  bool editable_ = true;
  bool discardOnClose_ = false;
};

}  // namespace xylor::desktop
