// The analysis of a text field: the field's text in an edit on top and, below,
// the 8-bit code of each of its characters, four columns each; the codes of
// the characters selected in the edit are selected with them.
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

namespace xylor {

class TableDataSource;

// The codes of text in the 8-bit Central European code page (windows-1250),
// each right-aligned in four characters; a character the code page lacks
// shows as the code of "?".
QString CharacterCodes(const QString& text);
// The part of the codes that belongs to the selection of the text (start and
// length in characters; length 0: the character at start).
struct CodeRange {
  int start;
  int length;
};
CodeRange CodeSelection(int selectionStart, int selectionLength);

class TFormTextFieldAnalyze : public QWidget {
  Q_OBJECT

 public:
  TFormTextFieldAnalyze(const QString& fieldName, const QString& text, QWidget* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SelectCodes();

  QLineEdit* DBEdit;
  QPlainTextEdit* Memo1;
};

// Opens a new analysis window at position for the field of that record.
TFormTextFieldAnalyze* AnalyzeTextField(TableDataSource* source, const QString& fieldName,
                                        int record, QPoint position);

}  // namespace xylor
