// See form_memo_view.h.
#include "dbtools/ui/form_memo_view.h"

#include "dbtools/ui/form_table.h"

#include <QPlainTextEdit>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QVBoxLayout>

namespace xylor {
namespace {

// A function-local static list of the open views in the order they were opened, created on first
// use. Views are added in the constructor and removed on close and on destruction.
QList<TFormMemoField*>& Views() {
  static QList<TFormMemoField*> views;
  return views;
}

}  // namespace

// Qt::Window makes the view a separate window even with a parent. WA_DeleteOnClose makes closing
// it delete it later.
TFormMemoField::TFormMemoField(TableDataSource* source, const QString& fieldName, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint),
      source_(source),
      fieldName_(fieldName),
      fieldKey_(fieldName.toUpper()) {
  setObjectName(QStringLiteral("FormMemoField"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("[%1]").arg(fieldName));
  DBMemo = new QPlainTextEdit(this);
  DBMemo->setObjectName(QStringLiteral("DBMemo"));
  // Shown, not edited: edits would bypass the record-by-record posting.
  DBMemo->setReadOnly(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(DBMemo);
  resize(360, 240);
  Views().append(this);
  if (source != nullptr) {
    // source_ is a QPointer, and the view closes itself when its data source is destroyed.
    connect(source, &QObject::destroyed, this, &QWidget::close);
  }
}

TFormMemoField::~TFormMemoField() {
  // Removing again covers a view deleted without being closed. removeOne does nothing when
  // closeEvent already took it out.
  Views().removeOne(this);
}

void TFormMemoField::closeEvent(QCloseEvent* event) {
  // Out of the list at once: the window is deleted only later, and a view
  // asked for meanwhile must be a new one.
  Views().removeOne(this);
  QWidget::closeEvent(event);
}

void TFormMemoField::ShowRecord(int record) {
  QSqlQueryModel* dataSet = source_ ? source_->DataSet() : nullptr;
  const int column = dataSet ? dataSet->record().indexOf(fieldName_) : -1;
  // Cleared when the source is gone (the QPointer reads null), the field is not in the dataset's
  // record, or the record is out of range, such as -1.
  if (column < 0 || record < 0 || record >= dataSet->rowCount()) {
    DBMemo->clear();
    return;
  }
  DBMemo->setPlainText(dataSet->data(dataSet->index(record, column)).toString());
}

TFormMemoField* ShowMemoView(TableDataSource* source, const QString& fieldName, int record) {
  TFormMemoField* view = nullptr;
  for (TFormMemoField* open : Views()) {
    // Matching is by source and upper-cased name, so "Notes" and "NOTES" share one view.
    if (open->Source() == source && open->FieldKey() == fieldName.toUpper()) {
      view = open;
      break;
    }
  }
  if (view == nullptr) {
    view = new TFormMemoField(source, fieldName);
  }
  view->ShowRecord(record);
  view->show();
  view->raise();
  view->activateWindow();
  return view;
}

void MemoViewsShowRecord(TableDataSource* source, int record) {
  for (TFormMemoField* view : Views()) {
    if (view->Source() == source) {
      view->ShowRecord(record);
    }
  }
}

void CloseMemoViews(TableDataSource* source) {
  // The loop runs over a copy because close() removes the view from Views() in closeEvent.
  for (TFormMemoField* view : QList<TFormMemoField*>(Views())) {
    if (view->Source() == source) {
      view->close();
    }
  }
}

QList<TFormMemoField*> MemoViews() {
  return Views();
}

}  // namespace xylor
