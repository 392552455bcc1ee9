// See form_text_field_analyze.h.
#include "dbtools/ui/form_text_field_analyze.h"

#include "dbtools/ui/form_table.h"

#include <QEvent>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStringEncoder>
#include <QTextCursor>
#include <QVBoxLayout>

namespace xylor {

// Shows a text field's characters as byte codes: each character becomes a four-wide,
// right-justified column holding its windows-1250 code, so character i's code fills positions 4*i
// to 4*i+3 of the code view. The line edit rewrites the code view on every change. After each key
// or mouse release in the edit, the codes under its selection or cursor are selected.
// AnalyzeTextField reads one record's field from a data source and opens such a window at a given
// place.
QString CharacterCodes(const QString& text) {
  QStringEncoder encoder("windows-1250", QStringConverter::Flag::Stateless);
  QString codes;
  for (const QChar c : text) {
    QByteArray byte = encoder.isValid() ? QByteArray(encoder.encode(QString(c))) : QByteArray();
    if (byte.size() != 1) {
      // A character the encoder cannot give as exactly one byte uses its own code when below 256,
      // else the code of '?'.
      byte = c.unicode() < 256 ? QByteArray(1, static_cast<char>(c.unicode())) : QByteArray("?");
    }
    codes += QString::number(static_cast<unsigned char>(byte[0])).rightJustified(4);
  }
  return codes;
}

CodeRange CodeSelection(int selectionStart, int selectionLength) {
  // Selection start 2, length 3 gives start 8, length 12; with no selection the length is 4, the
  // one code at the cursor.
  return {4 * selectionStart, selectionLength > 0 ? 4 * selectionLength : 4};
}

TFormTextFieldAnalyze::TFormTextFieldAnalyze(const QString& fieldName, const QString& text,
                                             QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("FormTextFieldAnalyze"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Text field analyze [%1]").arg(fieldName));
  DBEdit = new QLineEdit(this);
  DBEdit->setObjectName(QStringLiteral("DBEdit"));
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(DBEdit);
  layout->addWidget(Memo1, 1);
  connect(DBEdit, &QLineEdit::textChanged, Memo1,
          [this](const QString& t) { Memo1->setPlainText(CharacterCodes(t)); });
  DBEdit->installEventFilter(this);
  // Set after the connection so the initial text already fills the code view.
  DBEdit->setText(text);
  resize(420, 200);
}

bool TFormTextFieldAnalyze::eventFilter(QObject* watched, QEvent* event) {
  if (watched == DBEdit &&
      (event->type() == QEvent::KeyRelease || event->type() == QEvent::MouseButtonRelease)) {
    // Reacting on release means the edit has already moved its cursor or selection.
    SelectCodes();
  }
  return QWidget::eventFilter(watched, event);
}

void TFormTextFieldAnalyze::SelectCodes() {
  const bool selected = DBEdit->hasSelectedText();
  const int start = selected ? DBEdit->selectionStart() : DBEdit->cursorPosition();
  const CodeRange range =
      CodeSelection(start, selected ? static_cast<int>(DBEdit->selectedText().size()) : 0);
  const int end =
      std::min(range.start + range.length, static_cast<int>(Memo1->toPlainText().size()));
  QTextCursor cursor(Memo1->document());
  cursor.setPosition(std::min(range.start, end));
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  Memo1->setTextCursor(cursor);
}

TFormTextFieldAnalyze* AnalyzeTextField(TableDataSource* source, const QString& fieldName,
                                        int record, QPoint position) {
  QSqlQueryModel* dataSet = source ? source->DataSet() : nullptr;
  const int column = dataSet ? dataSet->record().indexOf(fieldName) : -1;
  QString text;
  // A missing dataset or field, or a record out of range, leaves the text empty.
  if (column >= 0 && record >= 0 && record < dataSet->rowCount()) {
    text = dataSet->data(dataSet->index(record, column)).toString();
  }
  // No parent; WA_DeleteOnClose frees it when closed.
  auto* window = new TFormTextFieldAnalyze(fieldName, text);
  window->move(position);
  window->show();
  return window;
}

}  // namespace xylor
