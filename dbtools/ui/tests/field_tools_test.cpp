// The field tools' operations on dBase and Paradox tables of a table
// directory: every fill mode, the import of matching records, and a record the
// engine refuses in the middle of an operation.
#include "dbtools/ui/field_tools.h"
#include "common/settings/app_directories.h"
#include "common/tests/locale_scope.h"
#include "common/ui/lng_module.h"
#include "common/ui/tests/gui_test_support.h"
#include "dbtools/connections/database.h"
#include "dbtools/formats/table_file.h"
#include "dbtools/ui/form_replace_field.h"
#include "dbtools/ui/form_table.h"
#include "dbtools/ui/form_text_input.h"
#include "dbtools/ui/text_file_lines.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

namespace xylor {
namespace {

using dbtools::CloseDatabase;
using dbtools::OpenTableDirectory;
using dbtools::PrepareQuery;

// Shared by Open, Exec and the model; Column uses a second connection of its own, and TearDown
// closes both.
const char* const kConnection = "field_tools";

// ID, NAME, AREA, CODE of the four records every test starts from.
struct Fixture {
  QString file;   // the table file's name
  QString table;  // the name the model opens (the stem: Qt reads a dot as a schema)
};

// Each test runs once per table format (see the instantiation at the end) in its own temporary
// directory, starting from the four records that Create writes.
class FieldTools : public ::testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // ASSERT_TRUE above returns from SetUp if the temporary directory could not be made, so Create
    // never runs against a missing folder.
    Create();
  }
  // The four records anew, in a new file.
  void Create() {
    // Open drops the model, and the connection is then closed, so neither refers to the old file
    // when it is removed; on the first call the remove simply finds no file.
    Open();
    CloseDatabase(kConnection);
    QFile::remove(dir_.filePath(GetParam().file));
    Open();
    // The SQL names the table by its file name with the extension, while the model at 173 takes
    // the stem (see Fixture).
    Exec(QStringLiteral("CREATE TABLE \"%1\" (ID INTEGER, NAME VARCHAR(8), AREA NUMERIC(8,2), "
                        "CODE VARCHAR(6))")
             .arg(GetParam().file));
    // The expectations of every test are traced from these rows: ID 1 to 4; NAME '7', '12345',
    // 'x1', NULL; AREA 0, 2.5, 0, 1; CODE 'aaaa', 'b', 'aab', 'b'.
    Exec(QStringLiteral("INSERT INTO \"%1\" VALUES (1,'7',0,'aaaa'), (2,'12345',2.5,'b'), "
                        "(3,'x1',0,'aab'), (4,NULL,1,'b')")
             .arg(GetParam().file));
    // Opened again after the writes, so the model below reads the table that the statements just
    // made.
    Open();
    model_ = std::make_unique<QSqlTableModel>(nullptr, QSqlDatabase::database(kConnection));
    model_->setTable(GetParam().table);
    // An ASSERT in a helper returns from Create only: the calling test records the failure but
    // goes on running.
    ASSERT_TRUE(model_->select()) << model_->lastError().text().toStdString();
  }
  // The model goes first because it reads through kConnection; the check connection is closed too,
  // in case a test ended while Column had it open.
  void TearDown() override {
    model_.reset();
    CloseDatabase(kConnection);
    CloseDatabase(QStringLiteral("field_tools_check"));
  }

  // Resetting the model before reopening keeps a model from outliving the connection it was built
  // on.
  void Open() {
    model_.reset();
    QString error;
    ASSERT_TRUE(OpenTableDirectory(kConnection, dir_.path(), &error)) << error.toStdString();
  }
  // No values are bound; a failure in preparing or in running fails the test with the driver's
  // error text.
  void Exec(const QString& sql) {
    QSqlQuery q(QSqlDatabase::database(kConnection));
    QString error;
    ASSERT_TRUE(PrepareQuery(&q, sql, {}, &error)) << error.toStdString();
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
  }
  // A field of every record as a fresh connection reads it from the file.
  QStringList Column(const QString& field) {
    // Reading through a separate connection, opened and closed on each call, shows what the file
    // holds, not what the model or kConnection may still cache.
    const QString check = QStringLiteral("field_tools_check");
    QString error;
    EXPECT_TRUE(OpenTableDirectory(check, dir_.path(), &error)) << error.toStdString();
    QStringList values;
    {
      QSqlQuery q(QSqlDatabase::database(check));
      // There is no ORDER BY: the expected lists follow the records in the order they were
      // inserted.
      EXPECT_TRUE(q.exec(QStringLiteral("SELECT %1 FROM \"%2\"").arg(field, GetParam().file)))
          << q.lastError().text().toStdString();
      while (q.next()) {
        // A null becomes the text "NULL", so it is not confused with an empty string.
        values << (q.isNull(0) ? QStringLiteral("NULL") : q.value(0).toString());
      }
    }
    CloseDatabase(check);
    return values;
  }
  // The bytes go to disk unchanged, with no encoding applied; the file is closed when it goes out
  // of scope on return, before the caller reads the path.
  QString WriteFile(const QString& name, const QByteArray& text) {
    QFile file(dir_.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return file.fileName();
  }
  // If Open fails, the failure is recorded but RunFill still runs on the editor.
  FillOutcome Fill(const FillRequest& request) {
    RecordEditor editor;
    QString error;
    EXPECT_TRUE(editor.Open(model_.get(), &error)) << error.toStdString();
    return RunFill(editor, request);
  }

  // Removed with the fixture, so the parameters and tests never share files.
  QTemporaryDir dir_;
  std::unique_ptr<QSqlTableModel> model_;
};

// Answers the next message box with OK and keeps its text.
void AnswerOk(testing::ScriptedPrompts& prompts, QString* text = nullptr) {
  // The handler answers only the next message box; text, when given, must outlive the dialog,
  // which the callers ensure by passing locals.
  prompts.OnDialog<QMessageBox>([text](QMessageBox& box) {
    if (text != nullptr) {
      *text = box.text();
    }
    box.button(QMessageBox::Ok)->click();
  });
}

// Every member apart from mode and field keeps its default.
FillRequest Request(FillMode mode, const char* field) {
  FillRequest r;
  r.mode = mode;
  r.field = QLatin1String(field);
  return r;
}

TEST_P(FieldTools, EveryFillMode) {
  // The value file's first line is a header; lines give the text after the
  // first tab up to the next one, or the whole line without a tab.
  const QString values = WriteFile(QStringLiteral("values.txt"), "head\nr1\tA\tz\nr2\tB\nC\n");
  struct Case {
    const char* id;
    FillRequest request;
    const char* field;
    QStringList expected;
  };
  // Only records whose AREA is 0 (records 1 and 3) take 3.5; the values 2.5 and 1 stay.
  FillRequest constantZero = Request(FillMode::Constant, "AREA");
  constantZero.constant = QStringLiteral("3.5");
  constantZero.onlyZero = true;
  FillRequest constantFromActive = Request(FillMode::Constant, "NAME");
  constantFromActive.constant = QStringLiteral("ab");
  // startRecord counts from 0: index 2 is the third record, so records 3 and 4 get "ab" and the
  // first two keep their names.
  constantFromActive.startRecord = 2;
  FillRequest series = Request(FillMode::Series, "ID");
  // From 5 with step -2 over four records gives 5, 3, 1, -1.
  series.from = 5;
  series.step = -2;
  FillRequest fromFile = Request(FillMode::FromFile, "CODE");
  // The header "head" is skipped; the three lines give A, B and C to records 1 to 3, and record 4,
  // with no line, keeps "b".
  fromFile.fileName = values;
  FillRequest number = Request(FillMode::NumberInText, "NAME");
  // With length 4, "7" becomes "0007", "12345" is already longer and stays, "x1" is no number and
  // stays, and NULL becomes "0000".
  number.numberLength = 4;
  FillRequest replace = Request(FillMode::ReplaceText, "CODE");
  replace.find = QStringLiteral("aa");
  // The replacement repeats until no "aa" is left: "aaaa" becomes "a", "aab" becomes "ab", and "b"
  // has nothing to replace.
  replace.replace = QStringLiteral("a");
  const Case cases[] = {
      {"erase", Request(FillMode::Erase, "AREA"), "AREA", {"NULL", "NULL", "NULL", "NULL"}},
      {"constant only zero", constantZero, "AREA", {"3.5", "2.5", "3.5", "1"}},
      {"constant from the active record", constantFromActive, "NAME", {"7", "12345", "ab", "ab"}},
      {"series", series, "ID", {"5", "3", "1", "-1"}},
      {"from file", fromFile, "CODE", {"A", "B", "C", "b"}},
      {"number in text", number, "NAME", {"0007", "12345", "x1", "0000"}},
      {"replace text", replace, "CODE", {"a", "b", "ab", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Each case starts from the four records again, so no case sees another case's writes.
    Create();
    const FillOutcome outcome = Fill(c.request);
    EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(Column(QLatin1String(c.field)), c.expected);
  }
}

TEST_P(FieldTools, RefusedRecordStopsAndEarlierRecordsStay) {
  FillRequest r = Request(FillMode::FromFile, "ID");
  r.fileName = WriteFile(QStringLiteral("ids.txt"), "ID\n10\n20\nnot a number\n40\n");
  const FillOutcome outcome = Fill(r);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.posted, 2);
  EXPECT_TRUE(outcome.error.startsWith(QStringLiteral("Record 3: ")))
      << outcome.error.toStdString();
  // The posted count of 2 and the column agree: the records before the refusal stay written.
  EXPECT_EQ(Column(QStringLiteral("ID")), (QStringList{"10", "20", "3", "4"}));
  // The file is whole: its own reader takes it.
  dbtools::TableContent content;
  std::string error;
  EXPECT_TRUE(
      dbtools::LoadTableFile(dir_.filePath(GetParam().file).toStdString(), &content, &error))
      << error;
  // All four rows are still read, so the refused record did not leave the file cut short.
  EXPECT_EQ(content.rows.size(), 4u);
}

TEST_P(FieldTools, FaultyRequestsWriteNothing) {
  // Each request is refused before any record is touched: posted stays 0 and CODE keeps its
  // starting values. That is also why the cases do not call Create between them.
  FillRequest missing = Request(FillMode::FromFile, "CODE");
  missing.fileName = dir_.filePath(QStringLiteral("none.txt"));
  FillRequest endless = Request(FillMode::ReplaceText, "CODE");
  endless.find = QStringLiteral("a");
  // Replacing repeatedly would never end here, since each "ba" holds a new "a", so the request is
  // refused up front.
  endless.replace = QStringLiteral("ba");
  const struct {
    const char* id;
    FillRequest request;
    QString error;
  } cases[] = {
      {"missing file", missing, MissingFileMessage(missing.fileName)},
      {"endless replacement", endless, "The replacement \"ba\" contains the searched text \"a\""},
      {"number into a number field", Request(FillMode::NumberInText, "ID"),
       "Field ID holds no text"},
      {"unknown field", Request(FillMode::Constant, "NOPE"), "The table has no field NOPE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const FillOutcome outcome = Fill(c.request);
    EXPECT_EQ(outcome.posted, 0);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(Column(QStringLiteral("CODE")), (QStringList{"aaaa", "b", "aab", "b"}));
  }
}

// Edits of the grid not yet saved would be lost when the table is read again.
TEST_P(FieldTools, UnsavedGridChangesAreNotDropped) {
  // With manual submit, setData changes only the model's cache; Open refuses rather than reread
  // the table, and the typed text stays in the model.
  model_->setEditStrategy(QSqlTableModel::OnManualSubmit);
  ASSERT_TRUE(model_->setData(model_->index(0, 1), "typed"));
  RecordEditor editor;
  QString error;
  EXPECT_FALSE(editor.Open(model_.get(), &error));
  EXPECT_EQ(error, "The grid holds changes not yet saved: save or discard them first");
  EXPECT_EQ(model_->data(model_->index(0, 1)).toString(), "typed");
}

TEST_P(FieldTools, ImportUpdatesTheFirstMatchingRecordOnly) {
  RecordEditor editor;
  QString error;
  ASSERT_TRUE(editor.Open(model_.get(), &error)) << error.toStdString();
  // Keyed by CODE (two records hold "b": the first is changed), one column
  // skipped, a line without a match, and a constant key on top.
  const FillOutcome outcome =
      ImportTextLines(editor, {{"CODE", "P"}, {kSkipColumn, ""}, {"NAME", ""}, {"AREA", ""}}, ';',
                      {"b;ignored;first b;7.25", "zzz;x;none;1", "", "aab;x;third"});
  EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
  EXPECT_EQ(outcome.posted, 2);
  EXPECT_EQ(Column(QStringLiteral("NAME")), (QStringList{"7", "first b", "third", "NULL"}));
  EXPECT_EQ(Column(QStringLiteral("AREA")), (QStringList{"0", "7.25", "NULL", "1"}));

  // The editor is opened again before each import.
  ASSERT_TRUE(editor.Open(model_.get(), &error)) << error.toStdString();
  const FillOutcome constant =
      ImportTextLines(editor, {{"CODE", "P"}, {"NAME", ""}, {"ID", "P:4"}}, '\t', {"b\tlast b"});
  EXPECT_TRUE(constant.ok) << constant.error.toStdString();
  EXPECT_EQ(Column(QStringLiteral("NAME")), (QStringList{"7", "first b", "third", "last b"}));

  ASSERT_TRUE(editor.Open(model_.get(), &error)) << error.toStdString();
  // A column list with no "P" entry has no key, and the import is refused.
  const FillOutcome keyless = ImportTextLines(editor, {{"NAME", ""}}, '\t', {"x"});
  EXPECT_FALSE(keyless.ok);
  EXPECT_EQ(keyless.error, "No key column is chosen");
}

// A file as Python's csv module writes it: values in quotes, holding the
// separator and a line break, and a quoted key.
TEST_P(FieldTools, ImportHonoursQuotes) {
  // The quoted file is written by an external interpreter; without one the test is skipped rather
  // than failed.
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (python.isEmpty()) {
    GTEST_SKIP() << "python3 is not installed";
  }
  const QString path = dir_.filePath(QStringLiteral("quoted.csv"));
  QProcess writer;
  // QUOTE_NONNUMERIC quotes the texts and leaves the numbers bare; the third name holds a CR LF
  // inside its quotes.
  writer.start(python, {"-c",
                        "import csv,sys\n"
                        "w=csv.writer(open(sys.argv[1],'w',newline='',encoding='utf-8'),"
                        "delimiter=';',quoting=csv.QUOTE_NONNUMERIC)\n"
                        "w.writerows([['b','\u017d\u010f\u00e1r',5.0],['aab','x;y',2.5],"
                        "['aaaa','p\\r\\nq',1.0]])\n",
                        path});
  ASSERT_TRUE(writer.waitForFinished(60000));
  ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const TextFileLines lines = DecodeTextLines(file.readAll(), QStringLiteral("windows-1250"));
  // Three records take four lines, because the quoted line break splits the third record across
  // two lines.
  ASSERT_EQ(lines.lines.size(), 4);

  RecordEditor editor;
  QString error;
  ASSERT_TRUE(editor.Open(model_.get(), &error)) << error.toStdString();
  const FillOutcome outcome =
      ImportTextLines(editor, {{"CODE", "P"}, {"NAME", ""}, {"AREA", ""}}, ';', lines.lines,
                      lines.unreadable, QStringLiteral("\r\n"));
  EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
  EXPECT_EQ(outcome.posted, 3);
  EXPECT_TRUE(outcome.refused.isEmpty());
  // Records 1 to 3 are matched by aaaa, b and aab; record 4, the second "b", is left alone, so its
  // NAME stays NULL and its AREA stays 1.
  EXPECT_EQ(Column(QStringLiteral("NAME")),
            (QStringList{"p\r\nq", QString::fromUtf8("Žďár"), "x;y", "NULL"}));
  EXPECT_EQ(Column(QStringLiteral("AREA")), (QStringList{"1", "5", "2.5", "1"}));
}

// The fill dialog as the table window runs it: the operation the controls
// describe, the start record, and the erase question that leads back.
TEST_P(FieldTools, FillDialog) {
  using testing::Child;
  // Builds the dialog script for a series fill; fromFirst picks the start group's first or active
  // button.
  auto series = [](bool fromFirst) {
    return [fromFirst](TFormReplaceField& d) {
      auto* fields = Child<QComboBox>(&d, "CBfields");
      EXPECT_FALSE(Child<QPushButton>(&d, "BtnOK")->isEnabled());  // no field chosen yet
      fields->setCurrentIndex(fields->findText("ID"));
      EXPECT_FALSE(Child<QRadioButton>(&d, "RadioButton5")->isEnabled());  // ID holds no text
      Child<QLineEdit>(&d, "EditFrom")->setText("5");
      Child<QLineEdit>(&d, "EditStep")->setText("-2");
      // Focus entering the step field is what selects the series mode, checked at 421; setting the
      // text alone is not enough.
      QFocusEvent enter(QEvent::FocusIn, Qt::TabFocusReason);
      QCoreApplication::sendEvent(Child<QLineEdit>(&d, "EditStep"), &enter);
      EXPECT_TRUE(Child<QRadioButton>(&d, "RadioButton3")->isChecked());
      Child<QRadioButton>(&d, fromFirst ? "RG_startFirst" : "RG_startActive")->click();
      Child<QPushButton>(&d, "BtnOK")->click();
    };
  };
  TableDataSource source(model_.get());
  {
    testing::ScriptedPrompts prompts;
    prompts.OnDialog<TFormReplaceField>(series(true));
    QString summary;
    AnswerOk(prompts, &summary);
    // Record index 2 is passed as the active record; it counts only when the script picks
    // RG_startActive.
    EXPECT_TRUE(FillFieldValues(&source, 2, nullptr, nullptr));
    EXPECT_EQ(summary, "Fill of the field ID:\nWritten: 4 records.");
    EXPECT_EQ(Column("ID"), (QStringList{"5", "3", "1", "-1"}));
    EXPECT_EQ(model_->rowCount(), 4);
    // The model shows -1 in the fourth row, so the grid read the table again after the fill.
    EXPECT_EQ(model_->data(model_->index(3, 0)).toInt(), -1);  // the grid reads the table again
  }
  {
    testing::ScriptedPrompts prompts;
    prompts.OnDialog<TFormReplaceField>(series(false));
    AnswerOk(prompts);
    EXPECT_TRUE(FillFieldValues(&source, 2, nullptr, nullptr));
    // Starting at index 2 rewrites records 3 and 4 with 5 and 3; records 1 and 2 keep the 5 and 3
    // of the previous block.
    EXPECT_EQ(Column("ID"), (QStringList{"5", "3", "5", "3"}));
  }
  {
    // Cancel on the erase question shows the dialog again; its Cancel ends.
    testing::ScriptedPrompts prompts;
    prompts.OnDialog<TFormReplaceField>([](TFormReplaceField& d) {
      auto* fields = Child<QComboBox>(&d, "CBfields");
      fields->setCurrentIndex(fields->findText("CODE"));
      // A text field chosen with no other change leaves the first option checked, which leads to
      // the erase question.
      EXPECT_TRUE(Child<QRadioButton>(&d, "RadioButton1")->isChecked());
      Child<QPushButton>(&d, "BtnOK")->click();
    });
    prompts.OnDialog<QMessageBox>([](QMessageBox& box) {
      EXPECT_EQ(box.text(), "Erase all values in the field CODE?");
      box.button(QMessageBox::Cancel)->click();
    });
    prompts.OnDialog<TFormReplaceField>(
        [](TFormReplaceField& d) { Child<QPushButton>(&d, "BtnCancel")->click(); });
    // The dialog's own Cancel ends the run with false, and CODE is unchanged.
    EXPECT_FALSE(FillFieldValues(&source, 0, nullptr, nullptr));
    EXPECT_EQ(Column("CODE"), (QStringList{"aaaa", "b", "aab", "b"}));
  }
  {
    // A refused record is reported; the records before it stay.
    testing::ScriptedPrompts prompts;
    // After the header, "10" goes to record 1 and "bad" stops the run at record 2.
    const QString ids = WriteFile("ids.txt", "ID\n10\nbad\n");
    prompts.OnDialog<TFormReplaceField>([ids](TFormReplaceField& d) {
      auto* fields = Child<QComboBox>(&d, "CBfields");
      fields->setCurrentIndex(fields->findText("ID"));
      Child<QRadioButton>(&d, "RadioButton4")->click();
      Child<QLineEdit>(&d, "EditFile")->setText(ids);
      Child<QRadioButton>(&d, "RG_startFirst")->click();
      Child<QPushButton>(&d, "BtnOK")->click();
    });
    prompts.OnDialog<QMessageBox>([](QMessageBox& box) {
      // A failed run is no success: an error box, what was written, where it
      // stopped.
      EXPECT_EQ(box.icon(), QMessageBox::Critical);
      EXPECT_TRUE(
          box.text().startsWith("Fill of the field ID:\nWritten: 1 record.\nFailed: "
                                "Record 2: "))
          << box.text().toStdString();
      box.button(QMessageBox::Ok)->click();
    });
    // FillFieldValues still returns true after the failed run; the failure reaches the user
    // through the Critical box. Records 2 to 4 keep the values of the block above.
    EXPECT_TRUE(FillFieldValues(&source, 0, nullptr, nullptr));
    EXPECT_EQ(Column("ID"), (QStringList{"10", "3", "5", "3"}));
  }
}

// The import dialog builds the column list the import runs with.
TEST_P(FieldTools, ImportDialog) {
  using testing::Child;
  // The key 2 finds the second record; the key 9 matches none and is counted as skipped.
  const QString file = WriteFile("import.txt", "2;skipped;new name\n9;y;none\n");
  TableDataSource source(model_.get());
  testing::ScriptedPrompts prompts;
  prompts.OnDialog<TFormTextInput>([](TFormTextInput& d) {
    auto* fields = Child<QListWidget>(&d, "ListBoxAttrib");
    auto* grid = Child<QTableWidget>(&d, "SelectGrid");
    // Selects a field in the list, then presses the button that adds it to the grid as a key
    // (BtnPar) or as a value (BtnVal).
    auto add = [&](const char* field, const char* button) {
      fields->setCurrentItem(fields->findItems(field, Qt::MatchExactly).value(0));
      Child<QPushButton>(&d, button)->click();
    };
    add("ID", "BtnPar");
    add("ID", "BtnVal");  // a field already in the grid is not added again
    Child<QPushButton>(&d, "BtnSkip")->click();
    add("CODE", "BtnVal");
    Child<QPushButton>(&d, "BtnRemove")->click();  // the current (last) row goes
    add("NAME", "BtnVal");
    // Rows left: ID as key, a skip, and NAME; CODE was added and then removed.
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(0, 1)->text(), "P");
    EXPECT_EQ(grid->item(1, 0)->text(), kSkipColumn);
    EXPECT_EQ(grid->item(2, 0)->text(), "NAME");
    Child<QRadioButton>(&d, "RBother")->click();
    // With RBother chosen, the dialog's separator is ';', matching the file.
    EXPECT_EQ(d.Separator(), ';');
    Child<QPushButton>(&d, "BtnImport")->click();
  });
  QString summary;
  AnswerOk(prompts, &summary);
  EXPECT_TRUE(ImportTextFile(&source, file, nullptr));
  // A plain ASCII file is named as UTF-8 in the summary.
  EXPECT_EQ(summary,
            "Import from import.txt (UTF-8):\nWritten: 1 line.\n"
            "Skipped: 1 line (no record with its key).");
  EXPECT_EQ(Column("NAME"), (QStringList{"7", "new name", "x1", "NULL"}));
  // The model, not only the file, holds the imported name.
  EXPECT_EQ(model_->data(model_->index(1, 1)).toString(), "new name");
}

// Value files as other tools write them, read back from the table file. The
// 8-bit bytes are Python's: "Šumava".encode("cp1250") == b"\x8aumava",
// "Žďár".encode("cp1250") == b"\x8e\xef\xe1r", "Šumava".encode("iso-8859-2")
// == b"\xa9umava"; 0x81 is no character of windows-1250. The tables store
// text in windows-1250 (CP1250), which has no "ø".
TEST_P(FieldTools, FillFromFileReadsItsEncodingAndRefusesWhatTheTableCannotHold) {
  // Each case fills NAME from a value file whose first line is a header; written counts the
  // records posted, and refused lists the lines turned down.
  const struct {
    const char* id;
    QByteArray bytes;
    const char* codePage;  // chosen in the dialog; a UTF-8 file ignores it
    int written;
    QStringList names;
    QStringList refused;
  } cases[] = {
      {"windows-1250",
       "NAME\n\x8Aumava\nx\x81\n\x8E\xEF\xE1r\n",
       "windows-1250",
       2,
       {"Šumava", "12345", "Žďár", "NULL"},
       {"Line 3: byte 0x81 at column 2 is no character of code page windows-1250"}},
      {"ISO-8859-2",
       "NAME\r\n\xA9umava\r\n",
       "ISO-8859-2",
       1,
       {"Šumava", "12345", "x1", "NULL"},
       {}},
      {"UTF-8 with byte order mark",
       "\xEF\xBB\xBFNAME\n\xC3\xB8\n\xC4\x8D\xC3\xA1p\n",
       "windows-1252",
       1,
       {"7", "čáp", "x1", "NULL"},
       {"Line 2: the character \"ø\" (U+00F8) has no place in code page CP1250"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Create();
    FillRequest r = Request(FillMode::FromFile, "NAME");
    r.fileName = WriteFile(QStringLiteral("names.txt"), c.bytes);
    r.fileCodePage = QLatin1String(c.codePage);
    const FillOutcome outcome = Fill(r);
    EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.posted, c.written);
    EXPECT_EQ(outcome.refused, c.refused);
    EXPECT_EQ(Column(QStringLiteral("NAME")), c.names);
    // Stored in the table's own code page, never as "?" or U+FFFD.
    const QByteArray stored = [&] {
      QFile f(dir_.filePath(GetParam().file));
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_TRUE(stored.contains(c.names[0] == "7" ? QByteArray("\xE8\xE1p") : "\x8Aumava"));
    EXPECT_FALSE(stored.contains("\xEF\xBF\xBD"));
  }
}

// The import dialog reads the file in the code page chosen, shows it, and
// the import refuses lines it cannot read or store.
TEST_P(FieldTools, ImportReadsEightBitFilesAndRefusesLinesTheTableCannotHold) {
  using testing::Child;
  TableDataSource source(model_.get());
  const QString cp1250 =
      WriteFile("cp1250.txt", "1\t\x8E\xEF\xE1r\r\n2\tx\x81\r\n9\tnone\r\n3\t\x8Aumava\r\n");
  {
    testing::ScriptedPrompts prompts;
    prompts.OnDialog<TFormTextInput>([](TFormTextInput& d) {
      auto* memo = Child<QPlainTextEdit>(&d, "DataMemo");
      auto* codePage = Child<QComboBox>(&d, "CBcodePage");
      EXPECT_EQ(codePage->currentText(), "windows-1250");  // the default
      EXPECT_TRUE(codePage->isEnabled());
      EXPECT_EQ(memo->toPlainText().split('\n').value(0), "1\tŽďár");
      // Changing the code page decodes the preview again; the test goes back to windows-1250
      // before importing.
      codePage->setCurrentText("windows-1252");
      EXPECT_EQ(memo->toPlainText().split('\n').value(0), "1\tŽïár");
      codePage->setCurrentText("windows-1250");
      auto* fields = Child<QListWidget>(&d, "ListBoxAttrib");
      fields->setCurrentItem(fields->findItems("ID", Qt::MatchExactly).value(0));
      Child<QPushButton>(&d, "BtnPar")->click();
      fields->setCurrentItem(fields->findItems("NAME", Qt::MatchExactly).value(0));
      Child<QPushButton>(&d, "BtnVal")->click();
      Child<QPushButton>(&d, "BtnImport")->click();
    });
    prompts.OnDialog<QMessageBox>([](QMessageBox& box) {
      // A refused line turns the summary into a warning; "column 4" counts the key, the tab and
      // "x" before the byte.
      EXPECT_EQ(box.icon(), QMessageBox::Warning);  // something was refused: no success
      EXPECT_EQ(box.text(),
                "Import from cp1250.txt (windows-1250):\n"
                "Written: 2 lines.\n"
                "Skipped: 1 line (no record with its key).\n"
                "Refused, nothing written for them: 1 line.\n"
                "  Line 2: byte 0x81 at column 4 is no character of code page windows-1250");
      box.button(QMessageBox::Ok)->click();
    });
    EXPECT_TRUE(ImportTextFile(&source, cp1250, nullptr));
  }
  EXPECT_EQ(Column("NAME"), (QStringList{"Žďár", "12345", "Šumava", "NULL"}));

  // A UTF-8 file is read as UTF-8 whatever page is chosen; a character the
  // table's code page lacks refuses its line.
  const QString utf8 = WriteFile("utf8.txt", "4\t\xC3\xB8\n2\t\xC4\x8D\xC3\xA1p\n");
  {
    testing::ScriptedPrompts prompts;
    prompts.OnDialog<TFormTextInput>([](TFormTextInput& d) {
      // For a UTF-8 file the code page box is disabled, since the choice would not be used.
      EXPECT_FALSE(Child<QComboBox>(&d, "CBcodePage")->isEnabled());
      EXPECT_EQ(Child<QPlainTextEdit>(&d, "DataMemo")->toPlainText(), "4\tø\n2\tčáp");
      auto* fields = Child<QListWidget>(&d, "ListBoxAttrib");
      fields->setCurrentItem(fields->findItems("ID", Qt::MatchExactly).value(0));
      Child<QPushButton>(&d, "BtnPar")->click();
      fields->setCurrentItem(fields->findItems("NAME", Qt::MatchExactly).value(0));
      Child<QPushButton>(&d, "BtnVal")->click();
      Child<QPushButton>(&d, "BtnImport")->click();
    });
    QString summary;
    AnswerOk(prompts, &summary);
    EXPECT_TRUE(ImportTextFile(&source, utf8, nullptr));
    EXPECT_EQ(summary,
              "Import from utf8.txt (UTF-8):\nWritten: 1 line.\n"
              "Refused, nothing written for them: 1 line.\n"
              "  Line 1: field NAME: the character \"ø\" (U+00F8) has no place in code page "
              "CP1250");
  }
  // Record 4 keeps NULL because its line held "ø"; record 2 now has "čáp".
  EXPECT_EQ(Column("NAME"), (QStringList{"Žďár", "čáp", "Šumava", "NULL"}));

  // An independent reader: GDAL decodes dBase text by the file's language
  // driver.
  if (!GetParam().file.endsWith(".dbf")) {
    return;
  }
  if (QStandardPaths::findExecutable(QStringLiteral("ogrinfo")).isEmpty()) {
    GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
  }
  QProcess ogr;
  // -ro opens the file read-only and -al lists every feature of every layer with its fields.
  ogr.start(QStringLiteral("ogrinfo"),
            {QStringLiteral("-ro"), QStringLiteral("-al"), dir_.filePath(GetParam().file)});
  ASSERT_TRUE(ogr.waitForFinished(60000));
  const QString info = QString::fromUtf8(ogr.readAllStandardOutput());
  for (const char* name :
       {"NAME (String) = Žďár", "NAME (String) = čáp", "NAME (String) = Šumava"}) {
    EXPECT_TRUE(info.contains(QString::fromUtf8(name))) << name << "\n" << info.toStdString();
  }
}

// The fill dialog shows the value file as it will be read, its file prompt
// starts in the table's folder, and the code page chosen is the one used.
TEST_P(FieldTools, FillDialogPreviewsTheValueFile) {
  using testing::Child;
  const QString values = WriteFile("values.txt", "NAME\n\x8E\xEF\xE1r\n");
  TableDataSource source(model_.get());
  testing::ScriptedPrompts prompts;
  // The file prompt always answers with the value file; the start folder it was given is kept for
  // LastStart.
  prompts.OnOpenFileName([values](const QString&, const QStringList&) { return values; });
  prompts.OnDialog<TFormReplaceField>([&prompts, this](TFormReplaceField& d) {
    auto* memo = Child<QPlainTextEdit>(&d, "MemoFile");
    auto* codePage = Child<QComboBox>(&d, "CBcodePage");
    EXPECT_EQ(memo->toPlainText(), "");
    Child<QToolButton>(&d, "BtnFile")->click();
    EXPECT_EQ(prompts.LastStart(), QFileInfo(dir_.path()).absoluteFilePath());
    EXPECT_TRUE(Child<QRadioButton>(&d, "RadioButton4")->isChecked());
    // Picking a file checks the from-file option and shows the file decoded with the current code
    // page.
    EXPECT_EQ(memo->toPlainText(), "NAME\nŽďár");
    codePage->setCurrentText("windows-1252");
    EXPECT_EQ(memo->toPlainText(), "NAME\nŽïár");
    codePage->setCurrentText("windows-1250");
    auto* fields = Child<QComboBox>(&d, "CBfields");
    fields->setCurrentIndex(fields->findText("NAME"));
    Child<QRadioButton>(&d, "RG_startFirst")->click();
    Child<QPushButton>(&d, "BtnOK")->click();
  });
  QString summary;
  AnswerOk(prompts, &summary);
  EXPECT_TRUE(FillFieldValues(&source, 0, nullptr, nullptr));
  // The file has one value line, so record 1 is written and the other three are skipped.
  EXPECT_EQ(summary,
            "Fill of the field NAME:\nWritten: 1 record.\n"
            "Skipped: 3 records (no line for it in the file).");
  EXPECT_EQ(Column("NAME"), (QStringList{"Žďár", "12345", "x1", "NULL"}));
}

// Numbers typed into the fill dialog are read in the user's locale; series
// take whole numbers only. Nothing is written for a number that is none.
TEST_P(FieldTools, TypedNumbersFollowTheUserLocale) {
  using testing::Child;
  // In this locale the decimal separator is a comma, so "3,5" is a number and "2.5" is not.
  testing::LocaleScope czech("cs_CZ");
  FillRequest comma = Request(FillMode::Constant, "AREA");
  comma.constant = QStringLiteral("3,5");
  FillRequest point = comma;
  point.constant = QStringLiteral("2.5");
  FillRequest whole = Request(FillMode::Constant, "ID");
  whole.constant = QStringLiteral("1,5");
  const struct {
    const char* id;
    FillRequest request;
    const char* field;
    QStringList column;
    QString error;
  } cases[] = {
      {"decimal comma", comma, "AREA", {"3.5", "3.5", "3.5", "3.5"}, ""},
      {"decimal point",
       point,
       "AREA",
       {"0", "2.5", "0", "1"},
       "'2.5' is not a valid floating point value"},
      {"fraction into an integer",
       whole,
       "ID",
       {"1", "2", "3", "4"},
       "'1,5' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Create();
    const FillOutcome outcome = Fill(c.request);
    EXPECT_EQ(outcome.ok, c.error.isEmpty());
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(Column(QLatin1String(c.field)), c.column);
  }

  // A step that is no whole number is refused and the dialog comes back.
  Create();
  TableDataSource source(model_.get());
  testing::ScriptedPrompts prompts;
  prompts.OnDialog<TFormReplaceField>([](TFormReplaceField& d) {
    auto* fields = Child<QComboBox>(&d, "CBfields");
    fields->setCurrentIndex(fields->findText("ID"));
    Child<QRadioButton>(&d, "RadioButton3")->click();
    Child<QLineEdit>(&d, "EditStep")->setText("1,5");
    Child<QPushButton>(&d, "BtnOK")->click();
  });
  QString message;
  AnswerOk(prompts, &message);
  prompts.OnDialog<TFormReplaceField>(
      [](TFormReplaceField& d) { Child<QPushButton>(&d, "BtnCancel")->click(); });
  EXPECT_FALSE(FillFieldValues(&source, 0, nullptr, nullptr));
  EXPECT_EQ(message, "'1,5' is not a valid integer value");
  EXPECT_EQ(Column("ID"), (QStringList{"1", "2", "3", "4"}));
}

TEST(FillDialog, LanguageTexts) {
  using testing::Child;
  // Points the language lookup at the repository's common folder; it is cleared at the end so
  // other tests start without it.
  CommonOMKPath = QStringLiteral(XYLOR_COMMON_DIR "/");
  const TLngModule* lng = GetLngModule(409, "SetQuery");
  TFormReplaceField dialog({{"NAME", FieldKind::String, 8}, {"ID", FieldKind::AutoIncrement, 0}},
                           lng);
  EXPECT_EQ(dialog.windowTitle(), "Fill field values");  // first letter made upper case
  EXPECT_EQ(Child<QRadioButton>(&dialog, "RadioButton4")->text(), "From file");
  EXPECT_EQ(Child<QGroupBox>(&dialog, "RG_start")->title(), "Start at");
  EXPECT_EQ(Child<QCheckBox>(&dialog, "CBnull")->text(), "Only zero values");
  EXPECT_EQ(Child<QPushButton>(&dialog, "BtnCancel")->text(), "Cancel");
  auto* fields = Child<QComboBox>(&dialog, "CBfields");
  // Of the two fields, only NAME is listed.
  EXPECT_EQ(fields->count(), 1);  // an auto-increment field is never filled
  fields->setCurrentIndex(0);
  // The tooltip carries the width of the chosen field, 8 for NAME.
  EXPECT_EQ(Child<QLineEdit>(&dialog, "EditNumLen")->toolTip(), "Maximální velikost 8");
  CommonOMKPath.clear();
}

INSTANTIATE_TEST_SUITE_P(Formats, FieldTools,
                         ::testing::Values(Fixture{"plots.dbf", "plots"},
                                           Fixture{"plots.db", "plots"}),
                         [](const auto& info) {
                           // Names each instance by format: a file ending in ".dbf" is DBase, the
                           // other Paradox.
                           return info.param.file.endsWith(".dbf") ? std::string("DBase")
                                                                   : std::string("Paradox");
                         });

TEST(FieldToolsText, PureOperations) {
  const struct {
    const char* text;
    std::optional<QString> padded;
  } pads[] = {{"7", "0007"}, {"12345", "12345"}, {"x1", std::nullopt}, {"  ", "0000"}};
  for (const auto& c : pads) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PadNumberText(QLatin1String(c.text), 4, '0'), c.padded);
  }
  EXPECT_EQ(ReplaceRepeatedly("aaaa", "aa", "a"), "a");
  // An empty search text leaves the text as it is.
  EXPECT_EQ(ReplaceRepeatedly("abc", "", "x"), "abc");
  const struct {
    const char* line;
    QChar separator;
    int count;
    QStringList values;
  } splits[] = {
      {"a;b;c", ';', 3, {"a", "b", "c"}},
      {"a;b;c;d", ';', 3, {"a", "b", "c;d"}},  // the last takes the rest
      {"a;b", ';', 3, {"a", "b", ""}},
      {"  a   b  c ", ' ', 3, {"a", "b", "c"}},  // a run of blanks separates once
      {"a\t\tc", '\t', 3, {"a", "", "c"}},
      {"\"a;b\";\"say \"\"hi\"\"\";c", ';', 3, {"a;b", "say \"hi\"", "c"}},
      {"a;\"b;c\"", ';', 2, {"a", "b;c"}},           // a quoted last value is unquoted
      {"a;\"b\";c", ';', 2, {"a", "\"b\";c"}},       // the rest as it stands
      {"a;x\"y\";c", ';', 3, {"a", "x\"y\"", "c"}},  // quotes inside a value are text
  };
  for (const auto& c : splits) {
    SCOPED_TRACE(c.line);
    // The count is the number of values wanted: missing values come back empty, and the last one
    // takes the rest of the line.
    EXPECT_EQ(SplitImportLine(QLatin1String(c.line), c.count, c.separator), c.values);
  }
}

// Line ends and encodings as files bring them; the 8-bit bytes are those of
// the Python codecs named.
TEST(TextFileLines, Decoding) {
  const struct {
    const char* id;
    QByteArray bytes;
    QStringList lines;
    QString encoding;
    QList<int> unreadable;
  } cases[] = {
      {"CR LF, last line without an end", "a\r\nb", {"a", "b"}, "UTF-8", {}},
      {"an empty line kept, the last line end adds none", "a\n\nb\n", {"a", "", "b"}, "UTF-8", {}},
      {"byte order mark",
       "\xEF\xBB\xBF\xC5\xBD"
       "ab\n",
       {"Žab"},
       "UTF-8 with byte order mark",
       {}},
      // "Žďár".encode("cp1250")
      {"windows-1250", "\x8E\xEF\xE1r\n", {"Žďár"}, "windows-1250", {}},
      {"a byte windows-1250 lacks", "ok\xE1\nx\x81y\n", {"oká", "x\uFFFDy"}, "windows-1250", {1}},
      {"invalid UTF-8 after a byte order mark",
       "\xEF\xBB\xBF"
       "a\n\xC5\n",
       {"a", "\uFFFD"},
       "UTF-8 with byte order mark",
       {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // windows-1250 is the code page used when the bytes carry no byte order mark.
    const TextFileLines decoded = DecodeTextLines(c.bytes, QStringLiteral("windows-1250"));
    EXPECT_EQ(decoded.lines, c.lines);
    EXPECT_EQ(decoded.encoding, c.encoding);
    // unreadable is keyed by the zero-based line index: {1} marks the second line, whose bad byte
    // is kept as U+FFFD.
    EXPECT_EQ(decoded.unreadable.keys().size(), c.unreadable.size());
    for (int line : c.unreadable) {
      EXPECT_TRUE(decoded.unreadable.contains(line)) << line;
    }
  }
  EXPECT_EQ(UnwritableCharacter(QStringLiteral("Žďár"), QStringLiteral("CP1250")), std::nullopt);
  EXPECT_EQ(UnwritableCharacter(QStringLiteral("aø"), QStringLiteral("UTF-8")), std::nullopt);
  // nullopt means every character fits the code page; the first one that does not is named with
  // its code point.
  EXPECT_EQ(UnwritableCharacter(QStringLiteral("aøb"), QStringLiteral("CP1250")),
            "the character \"ø\" (U+00F8) has no place in code page CP1250");
}

}  // namespace
}  // namespace xylor
