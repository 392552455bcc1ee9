// See form_select_field.h.
#include "dbtools/ui/form_select_field.h"

#include "common/ui/prompts.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace xylor {

// The set is a function-local static built on the first call, so every caller gets a reference to
// the same object, valid for the rest of the program.
const FieldKinds& SaveAsTextKinds() {
  static const FieldKinds kinds = {FieldKind::String,  FieldKind::Integer, FieldKind::Boolean,
                                   FieldKind::Float,   FieldKind::Date,    FieldKind::Time,
                                   FieldKind::DateTime};
  return kinds;
}

// An empty kinds set lets every field through; otherwise a field is kept only when its kind is in
// the set. For example, fields A (String) and B (Integer) with kinds {String} give ["A"]. Names
// keep the order of fields, and duplicates pass through as given.
QStringList FieldNamesOfKinds(const QList<FieldInfo>& fields, const FieldKinds& kinds) {
  QStringList names;
  for (const FieldInfo& field : fields) {
    if (kinds.empty() || kinds.count(field.kind) > 0) {
      names.append(field.name);
    }
  }
  return names;
}

TFormSelectField::TFormSelectField(const QString& caption, const QStringList& fieldNames,
                                   bool multiple, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("FormSelectField"));
  setWindowTitle(caption);
  ListBoxFields = new QListWidget(this);
  ListBoxFields->setObjectName(QStringLiteral("ListBoxFields"));
  ListBoxFields->addItems(fieldNames);
  // In multiple mode a click toggles an item without any modifier key, so several fields can be
  // picked with the mouse alone.
  ListBoxFields->setSelectionMode(multiple ? QAbstractItemView::MultiSelection
                                           : QAbstractItemView::SingleSelection);
  auto* buttons = new QDialogButtonBox(this);
  BtnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  BtnOK->setObjectName(QStringLiteral("BtnOK"));
  BtnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ListBoxFields, 1);
  // The All and None buttons exist only in multiple mode; in single mode BtnAll and BtnNone stay
  // nullptr.
  if (multiple) {
    BtnAll = new QPushButton(QStringLiteral("All"), this);
    BtnAll->setObjectName(QStringLiteral("BtnAll"));
    BtnNone = new QPushButton(QStringLiteral("None"), this);
    BtnNone->setObjectName(QStringLiteral("BtnNone"));
    connect(BtnAll, &QPushButton::clicked, ListBoxFields, &QListWidget::selectAll);
    connect(BtnNone, &QPushButton::clicked, ListBoxFields, &QListWidget::clearSelection);
    auto* row = new QHBoxLayout;
    row->addWidget(BtnAll);
    row->addWidget(BtnNone);
    row->addStretch(1);
    layout->addLayout(row);
  }
  layout->addWidget(buttons);
  connect(ListBoxFields, &QListWidget::itemSelectionChanged, this, [this] { UpdateOk(); });
  // No item is selected at first, so this call starts the dialog with OK disabled until the user
  // picks a field.
  UpdateOk();
  resize(260, 320);
}

void TFormSelectField::UpdateOk() {
  BtnOK->setEnabled(!ListBoxFields->selectedItems().isEmpty());
}

// The list is walked row by row rather than read through selectedItems(), so the names come out in
// list order whatever order they were clicked in.
QStringList TFormSelectField::Chosen() const {
  QStringList names;
  for (int i = 0; i < ListBoxFields->count(); ++i) {
    if (ListBoxFields->item(i)->isSelected()) {
      names.append(ListBoxFields->item(i)->text());
    }
  }
  return names;
}

// The dialog is built on the heap in single-selection mode and is not shown here. With a parent,
// Qt also deletes it together with that parent.
TFormSelectField* SelectField(const QString& caption, const QSqlQueryModel* dataSet,
                              const FieldKinds& kinds, QWidget* parent) {
  return new TFormSelectField(caption, FieldNamesOfKinds(DataSetFields(dataSet), kinds), false,
                              parent);
}

// The dialog lives on the stack and runs modally through UserPrompts. Any result other than
// Accepted gives nullopt, and the names are read before the dialog goes out of scope.
std::optional<QStringList> SelectFields(const QString& caption, const QSqlQueryModel* dataSet,
                                        const FieldKinds& kinds, QWidget* parent) {
  TFormSelectField dialog(caption, FieldNamesOfKinds(DataSetFields(dataSet), kinds), true, parent);
  if (UserPrompts().Exec(dialog) != QDialog::Accepted) {
    return std::nullopt;
  }
  return dialog.Chosen();
}

}  // namespace xylor
