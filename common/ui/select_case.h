// The choice dialog "Select case": one of a few items in a radio group.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QButtonGroup;
class QGridLayout;
class QGroupBox;
class QPushButton;

namespace xylor {

// The items of one text: separated by ";", each may be enclosed in double
// quotes (a quoted item may hold ";"; "" inside quotes is one quote); blanks
// around an item are dropped.
QStringList SplitCaseItems(const QString& items);

// Quotes each item and joins them with ";", so SplitCaseItems gives them back.
QString JoinCaseItems(const QStringList& items);

// The chosen index, or nullopt when the dialog was closed without OK. Commands
// that overwrite or export use this form, so a cancel never acts as a choice
// of the default item. Centred on form, or on the main window when form is
// null. A defaultIndex outside the items preselects nothing.
std::optional<int> SelectCaseChoice(QWidget* form, const QString& dlgCaption,
                                    const QString& groupCaption, const QString& items,
                                    int defaultIndex, bool canAdd = false);

// As SelectCaseChoice, but the chosen item's text, which may be one the user
// added; nullopt when closed without OK or nothing was chosen.
std::optional<QString> SelectCaseItem(QWidget* form, const QString& dlgCaption,
                                      const QString& groupCaption, const QStringList& items,
                                      int defaultIndex, bool canAdd = false);
// As above, but any way of closing other than OK returns defaultIndex.
int SelectCase(QWidget* form, const QString& dlgCaption, const QString& groupCaption,
               const QString& items, int defaultIndex, bool canAdd = false);

// The window behind SelectCase; created on first use and kept.
class TFormSelectCase : public QDialog {
  Q_OBJECT

 public:
  explicit TFormSelectCase(QWidget* parent = nullptr);

  // Fills and sizes the dialog; exec() then shows it.
  void Prepare(QWidget* form, const QString& dlgCaption, const QString& groupCaption,
               const QStringList& items, int defaultIndex, bool canAdd);
  int SelectedIndex() const;
  const QStringList& Items() const { return items_; }

 public slots:
  void BtnAddClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void RebuildGroup(int selected, int columns);
  void ComputeSize();

  QGroupBox* RadioGroup;
  QGridLayout* radioLayout_;
  QButtonGroup* buttons_;
  QPushButton* BtnOK;
  QPushButton* BtnCancel;
  QPushButton* BtnAdd;
  QStringList items_;
  QWidget* centreOn_ = nullptr;
  int columns_ = 1;
};

}  // namespace xylor
