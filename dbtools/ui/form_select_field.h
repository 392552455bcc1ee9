// The field choice of the table window's commands: the dataset's fields of
// the kinds a command can use, one or several of them.
#pragma once

#include "dbtools/ui/field_tools.h"

#include <QDialog>

#include <optional>
#include <set>

class QListWidget;
class QPushButton;

namespace xylor {

// An empty set offers every field.
using FieldKinds = std::set<FieldKind>;

// The kinds "Save as text" writes: text, numbers, logicals, dates and times.
const FieldKinds& SaveAsTextKinds();

// The names of the fields whose kind is in kinds, in the dataset's order.
QStringList FieldNamesOfKinds(const QList<FieldInfo>& fields, const FieldKinds& kinds);

class TFormSelectField : public QDialog {
  Q_OBJECT

 public:
  TFormSelectField(const QString& caption, const QStringList& fieldNames, bool multiple,
                   QWidget* parent = nullptr);

  // The chosen names in list order.
  QStringList Chosen() const;

 private:
  void UpdateOk();

  QListWidget* ListBoxFields;
  QPushButton* BtnAll = nullptr;
  QPushButton* BtnNone = nullptr;
  QPushButton* BtnOK;
  QPushButton* BtnCancel;
};

// The single choice: the window with the dataset's fields of those kinds, not
// yet shown; the caller owns it.
TFormSelectField* SelectField(const QString& caption, const QSqlQueryModel* dataSet,
                              const FieldKinds& kinds, QWidget* parent = nullptr);
// The multiple choice, modal: the chosen names in list order, or nullopt when
// cancelled.
std::optional<QStringList> SelectFields(const QString& caption, const QSqlQueryModel* dataSet,
                                        const FieldKinds& kinds, QWidget* parent = nullptr);

}  // namespace xylor
