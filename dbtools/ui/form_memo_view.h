// Views of one long text field of the table window's data: one window per
// data source and field, on top of the others, showing the field of the
// record the table window stands on. Asking again for the same source and
// field shows the open view instead of a second one.
#pragma once

#include <QPointer>
#include <QWidget>

class QPlainTextEdit;

namespace xylor {

class TableDataSource;

class TFormMemoField : public QWidget {
  Q_OBJECT

 public:
  TFormMemoField(TableDataSource* source, const QString& fieldName, QWidget* parent = nullptr);
  ~TFormMemoField() override;

  TableDataSource* Source() const { return source_; }
  // The field name in upper case, as views are matched.
  const QString& FieldKey() const { return fieldKey_; }
  // Shows the field of that record (-1: none).
  void ShowRecord(int record);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QPointer<TableDataSource> source_;
  QString fieldName_;
  QString fieldKey_;
  QPlainTextEdit* DBMemo;
};

// Shows the view of that source and field at record, creating it when none is
// open. The view frees itself when closed, and closes with its data source.
TFormMemoField* ShowMemoView(TableDataSource* source, const QString& fieldName, int record);
// The table window moved to another record: the views of its source follow.
void MemoViewsShowRecord(TableDataSource* source, int record);
// Closes every view of that source (the table window is closing).
void CloseMemoViews(TableDataSource* source);
// The open views, in the order they were opened.
QList<TFormMemoField*> MemoViews();

}  // namespace xylor
