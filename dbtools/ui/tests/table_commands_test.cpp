// The table window's commands on dBase, Paradox and text tables: each copy
// read back by a reader of its own (ogrinfo for dBase, unzip for the
// spreadsheet), saving fields as text, deleting all records, and refused
// copies that leave the destination as it was.
#include "dbtools/ui/table_commands.h"
#include "charttools/form_graph.h"
#include "common/tests/full_disk.h"
#include "common/ui/select_case.h"
#include "common/ui/tests/gui_test_support.h"
#include "dbtools/connections/batch_move.h"
#include "dbtools/connections/database.h"
#include "dbtools/connections/mssql_connection.h"
#include "dbtools/connections/table_dataset.h"
#include "dbtools/connections/xlsx_export.h"
#include "dbtools/tests/table_test_support.h"
#include "dbtools/ui/form_replace_field.h"
#include "dbtools/ui/form_select_field.h"
#include "dbtools/ui/form_table.h"
#include "dbtools/ui/form_text_input.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlTableModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QXYSeries>

#include <memory>

namespace xylor {
namespace {

using testing::Child;
using testing::ScriptedPrompts;

// A file that cannot be opened reads as an empty array, so a destination that was never created
// compares equal to empty content.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One part of an .xlsx package, through unzip as a separate reader.
QString ZipPart(const QString& xlsx, const QString& part) {
  // unzip -p writes one package part to standard output. The wait is capped at 30 seconds, and a
  // missing part or a failed run yields an empty string.
  QProcess unzip;
  unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, part});
  unzip.waitForFinished(30000);
  return QString::fromUtf8(unzip.readAllStandardOutput());
}

// The cells of the first sheet, row by row: strings (shared or inline) as
// they are, a number as "n:<value>", a date cell as "date:<serial>".
QList<QStringList> ReadSheet(const QString& xlsx) {
  // Shared strings are listed in file order, so a cell's <v> index finds its text by position.
  // Only the first <t> of each <si> is taken, as the raw XML text.
  QStringList shared;
  const QString strings = ZipPart(xlsx, QStringLiteral("xl/sharedStrings.xml"));
  static const QRegularExpression si(QStringLiteral("<si>.*?<t[^>]*>(.*?)</t>.*?</si>"));
  for (auto it = si.globalMatch(strings); it.hasNext();) {
    shared << it.next().captured(1);
  }
  const QString styles = ZipPart(xlsx, QStringLiteral("xl/styles.xml"));
  const QString sheet = ZipPart(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"));
  // Style indexes whose number format is one of the date formats written.
  QList<int> dateStyles;
  // Counting starts at <cellXfs, so the index of each matched <xf> is its position in that list,
  // the number a cell's s attribute refers to.
  const int xfs = styles.indexOf(QStringLiteral("<cellXfs"));
  static const QRegularExpression xf(QStringLiteral("<xf numFmtId=\"(\\d+)\""));
  int index = 0;
  for (auto it = xf.globalMatch(styles, xfs); it.hasNext(); ++index) {
    // Every style whose number format id is 164 or above is treated as a date style, and cells
    // with that style are reported as dates.
    if (it.next().captured(1).toInt() >= 164) {
      dateStyles << index;
    }
  }
  QList<QStringList> rows;
  static const QRegularExpression row(QStringLiteral("<row[^>]*>(.*?)</row>"));
  // The pattern expects the attributes in the order r, s, t and a value either in <v> or as inline
  // text. A cell with neither, such as an empty self-closing cell, matches nothing and leaves no
  // entry in its row.
  static const QRegularExpression cell(
      QStringLiteral("<c r=\"[A-Z]+\\d+\"(?: s=\"(\\d+)\")?(?: "
                     "t=\"(\\w+)\")?>(?:<v>(.*?)</v>|<is><t>(.*?)</t></is>)</c>"));
  for (auto r = row.globalMatch(sheet); r.hasNext();) {
    QStringList cells;
    const QString rowXml = r.next().captured(1);
    for (auto c = cell.globalMatch(rowXml); c.hasNext();) {
      const auto m = c.next();
      const QString type = m.captured(2);
      // For a shared string, <v> holds the index into the list read above.
      if (type == QLatin1String("s")) {
        cells << shared.value(m.captured(3).toInt());
      } else if (type == QLatin1String("inlineStr")) {
        cells << m.captured(4);
      } else if (dateStyles.contains(m.captured(1).toInt())) {
        cells << QStringLiteral("date:") + m.captured(3);
      } else if (type.isEmpty() || type == QLatin1String("n")) {
        cells << QStringLiteral("n:") + m.captured(3);
      } else {
        // Any other cell type, such as a boolean or a formula string, is reported as
        // "<type>:<value>".
        cells << type + QLatin1Char(':') + m.captured(3);
      }
    }
    rows << cells;
  }
  return rows;
}

// The fixture: the same plots in a dBase, a Paradox and a text table.
struct SourceCase {
  const char* name;
  const char* file;
};

class TableCommandsTest : public ::testing::TestWithParam<SourceCase> {
 protected:
  // Three rows are built in a throwaway SQLite database and copied into the parameter's table file
  // in the temporary directory. The SQLite connection is then removed, and that directory is
  // opened as the database "plots". A table model over the table "plots" is shown in a fresh
  // window.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    {
      auto mem = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
      mem.setDatabaseName(QStringLiteral(":memory:"));
      ASSERT_TRUE(mem.open());
      QSqlQuery q(mem);
      ASSERT_TRUE(q.exec("CREATE TABLE t(PLOT TEXT, AREA REAL, TREES INTEGER, SURVEYED DATE)"));
      ASSERT_TRUE(
          q.exec("INSERT INTO t VALUES ('007', 2.5, 120, '2024-05-03'),"
                 "('B12', 0.75, 48, '2024-06-30'), ('C-3', 11, 0, NULL)"));
      QSqlQuery rows(mem);
      // date() turns the stored text into an ISO date, and a NULL stays NULL, so the third record
      // has no date.
      ASSERT_TRUE(rows.exec("SELECT PLOT, AREA, TREES, date(SURVEYED) AS SURVEYED FROM t"));
      dbtools::BatchMoveResult result;
      QString error;
      ASSERT_TRUE(dbtools::CopyToTableFile(rows, Path(GetParam().file), dbtools::BatchMode::Copy,
                                           {}, &result, &error))
          << error.toStdString();
    }
    // Removal comes after the block, once the database handle and both queries using it are
    // destroyed.
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    QString error;
    ASSERT_TRUE(dbtools::OpenTableDirectory(QStringLiteral("plots"), dir_.path(), &error))
        << error.toStdString();
    model_ = std::make_unique<QSqlTableModel>(nullptr, QSqlDatabase::database("plots"));
    // A file name is no plain identifier: quoted, the dot is no schema separator.
    model_->setTable(QStringLiteral("plots"));  // a table directory names tables by file stem
    ASSERT_TRUE(model_->select()) << model_->lastError().text().toStdString();
    window_ = new TFormTable;
    window_->ShowDataSet(QStringLiteral("Plots"), model_.get());
  }
  // The window goes first, while the model it shows exists. The model is dropped before the
  // "plots" database closes under it.
  void TearDown() override {
    window_->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    model_.reset();
    dbtools::CloseDatabase(QStringLiteral("plots"));
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  // Runs BtnDBcopy towards path; the copy-mode question, when one comes, is
  // answered by modeAnswer.
  void CopyByButton(ScriptedPrompts& prompts, const QString& path) {
    // The first filter offered must be the dBase one. The choice keeps index 0 even for .xlsx or
    // .db paths, so the kind of copy follows the path given.
    prompts.OnSaveFileName([path](const QString&, const QStringList& filters) {
      EXPECT_EQ(filters.value(0), "dBase table (*.dbf)");
      return Prompts::SaveChoice{path, 0};
    });
    Child<QPushButton>(window_, "BtnDBcopy")->click();
  }

  QTemporaryDir dir_;
  std::unique_ptr<QSqlTableModel> model_;
  TFormTable* window_ = nullptr;
};

// Scripts the next message box. Its text is stored when a target is given, then Ok is clicked.
void AnswerOk(ScriptedPrompts& prompts, QString* text = nullptr) {
  prompts.OnDialog<QMessageBox>([text](QMessageBox& box) {
    if (text != nullptr) {
      *text = box.text();
    }
    box.button(QMessageBox::Ok)->click();
  });
}

// Item -1 cancels the selection. Any other value clicks radio "Item<n>" (counted from 0) and then
// OK, after the dialog's title has been checked.
void ChooseCase(ScriptedPrompts& prompts, int item, const QString& title) {
  prompts.OnDialog<TFormSelectCase>([item, title](TFormSelectCase& d) {
    EXPECT_EQ(d.windowTitle(), title);
    if (item < 0) {
      Child<QPushButton>(&d, "BtnCancel")->click();
      return;
    }
    Child<QAbstractButton>(&d, ("Item" + std::to_string(item)).c_str())->click();
    Child<QPushButton>(&d, "BtnOK")->click();
  });
}

TEST_P(TableCommandsTest, CopiesToADBaseTableReadBackByOgr) {
  ScriptedPrompts prompts;
  const QString out = Path("copy.dbf");
  QString summary;
  // The box text is recorded when the copy ends, so the summary below is the one shown to the
  // user.
  AnswerOk(prompts, &summary);
  CopyByButton(prompts, out);
  ASSERT_TRUE(QFile::exists(out));
  EXPECT_EQ(summary,
            "Data copy successful. Records written: 3 (3 appended, 0 updated); "
            "deleted: 0; skipped: 0; failed: 0.");

  // The copy is read back first through the program's own reader. Only the second check needs
  // ogrinfo, so a missing ogrinfo still leaves this part run.
  dbtools::TableDataset back;
  QString error;
  ASSERT_TRUE(back.Open(out, &error)) << error.toStdString();
  EXPECT_EQ(back.RecordCount(), 3);

  if (QStandardPaths::findExecutable(QStringLiteral("ogrinfo")).isEmpty()) {
    GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed; the independent dBase check is skipped";
  }
  QProcess ogr;
  // -ro opens the file read-only and -al lists every layer with all its features, which is what
  // the field lines below are matched against.
  ogr.start(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-al"), out});
  ASSERT_TRUE(ogr.waitForFinished(60000));
  const QString info = QString::fromUtf8(ogr.readAllStandardOutput());
  EXPECT_EQ(ogr.exitCode(), 0) << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("Feature Count: 3"))) << info.toStdString();
  // "007" must come back as a string with its zeros, and the date in ogrinfo's own year/month/day
  // form.
  for (const char* expected : {"PLOT (String) = 007", "PLOT (String) = C-3", "TREES (Integer",
                               "AREA (Real", "= 0.75", "SURVEYED (Date) = 2024/05/03"}) {
    SCOPED_TRACE(expected);
    EXPECT_TRUE(info.contains(QString::fromLatin1(expected))) << info.toStdString();
  }
}

TEST_P(TableCommandsTest, CopiesToASpreadsheetWithNumbersAndDates) {
  // unzip is required, not optional: without it every part would read as empty and the row checks
  // would fail misleadingly.
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
      << "the workbook is read back with unzip (scripts/bootstrap installs it)";
  ScriptedPrompts prompts;
  const QString out = Path("plots.xlsx");
  QString message;
  AnswerOk(prompts, &message);
  CopyByButton(prompts, out);
  EXPECT_TRUE(message.contains(out)) << message.toStdString();
  EXPECT_FALSE(Child<QWidget>(window_, "PanelPrg")->isVisible());
  // After the copy the progress panel is hidden again and the grid shows the fixture's model once
  // more.
  EXPECT_EQ(Child<QTableView>(window_, "DBGrid")->model(), model_.get());  // bound again

  const QList<QStringList> rows = ReadSheet(out);
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[0].join('|'), "PLOT|AREA|TREES|SURVEYED");
  // 2024-05-03 is day 45415 of the spreadsheet calendar.
  EXPECT_EQ(rows[1].join('|'), "007|n:2.5|n:120|date:45415");
  // 2024-06-30 is 58 days after 2024-05-03 (28 days left of May plus 30 of June), and 45415 + 58 =
  // 45473.
  EXPECT_EQ(rows[2].join('|'), "B12|n:0.75|n:48|date:45473");
  EXPECT_EQ(rows[3].join('|'), "C-3|n:11|n:0");  // the empty date is no cell
  // The workbook is built under a hidden temporary name, and no such file may remain once it is in
  // place.
  EXPECT_TRUE(QDir(dir_.path()).entryList({".xylor-tmp*"}, QDir::Hidden | QDir::Files).isEmpty());
}

// A spreadsheet number is a double: integers with more digits than it holds
// exactly stay text, digit for digit. Numbers carry a point in the file in a
// locale with a decimal comma too.
TEST(SpreadsheetCopy, LongIntegersKeepEveryDigit) {
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty());
  // Under a locale with a decimal comma, 2.5 must still be written with a point.
  const dbtools::testing::CzechLocale czech;
  ASSERT_TRUE(czech.ok());
  QTemporaryDir dir;
  auto mem = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("long"));
  mem.setDatabaseName(QStringLiteral(":memory:"));
  ASSERT_TRUE(mem.open());
  {
    QSqlQueryModel model;
    // 9007199254740992 is 2^53, still held exactly by a double, so it stays a number.
    // 12345678901234567 is odd and larger than 2^53, so a double cannot hold it, and it must come
    // out as text.
    model.setQuery("SELECT 12345678901234567 AS ID, 9007199254740992 AS EXACT, 2.5 AS V", mem);
    QString error;
    ASSERT_TRUE(dbtools::ExportToXlsx(&model, dir.filePath("long.xlsx"), {}, &error))
        << error.toStdString();
  }
  mem.close();
  // Assigning an empty handle drops the last reference, so removeDatabase finds the connection
  // unused.
  mem = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("long"));
  const QList<QStringList> rows = ReadSheet(dir.filePath("long.xlsx"));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[1].join('|'), "12345678901234567|n:9007199254740992|n:2.5");
}

// The spreadsheet calendar starts on 1900-01-01: earlier dates go out as ISO
// text (a serial of 0 or below shows as "####"), and the note names them.
TEST(SpreadsheetCopy, DatesBefore1900AreWrittenAsText) {
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty());
  QTemporaryDir dir;
  auto mem = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
  mem.setDatabaseName(QStringLiteral(":memory:"));
  ASSERT_TRUE(mem.open());
  QString note;
  {
    QSqlQueryModel model;
    // 1900-01-01 is serial 1 and noon on 2024-05-03 is 45415.5. The four values before 1900, two
    // in D and two in T, stay ISO text exactly as given, and the note counts them per column.
    model.setQuery(
        "SELECT 1 AS N, '1899-12-31' AS D, '1850-01-01 06:30:15' AS T UNION ALL "
        "SELECT 2, '1850-01-01', '1899-12-31' UNION ALL "
        "SELECT 3, '1900-01-01', '2024-05-03 12:00:00' ORDER BY N",
        mem);
    QString error;
    ASSERT_TRUE(dbtools::ExportToXlsx(&model, dir.filePath("old.xlsx"), {}, &error, &note))
        << error.toStdString();
  }
  mem.close();
  mem = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("old"));
  const QList<QStringList> rows = ReadSheet(dir.filePath("old.xlsx"));
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[1].join('|'), "n:1|1899-12-31|1850-01-01 06:30:15");
  EXPECT_EQ(rows[2].join('|'), "n:2|1850-01-01|1899-12-31");  // no time invented
  EXPECT_EQ(rows[3].join('|'), "n:3|date:1|date:45415.5");
  EXPECT_TRUE(note.contains(QStringLiteral("4 date value(s) before 1900"))) << note.toStdString();
  EXPECT_TRUE(note.contains(QStringLiteral("D (2)"))) << note.toStdString();
  EXPECT_TRUE(note.contains(QStringLiteral("T (2)"))) << note.toStdString();
}

// Texts holding line breaks, tabs and quotes keep their records whole: the
// file reads back through Python's csv module record for record.
TEST(SaveAsText, LineBreaksTabsAndQuotesStayInTheirRecord) {
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (python.isEmpty()) {
    GTEST_SKIP() << "python3 is not installed";
  }
  QTemporaryDir dir;
  auto mem = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("memo"));
  mem.setDatabaseName(QStringLiteral(":memory:"));
  ASSERT_TRUE(mem.open());
  int records = 0;
  {
    QSqlQueryModel model;
    // Record a holds a CR LF pair, record b a tab (the file's own delimiter) and record c double
    // quotes. Each would split or shift its record if written unquoted.
    model.setQuery(
        "SELECT 'a' AS ID, 'first' || char(13, 10) || 'second' AS MEMO UNION ALL "
        "SELECT 'b', 'tab' || char(9) || 'in' UNION ALL "
        "SELECT 'c', 'say \"hi\"'",
        mem);
    QString error;
    ASSERT_TRUE(
        SaveFieldsAsText(&model, dir.filePath("memo.txt"), {"ID", "MEMO"}, &records, &error))
        << error.toStdString();
  }
  mem.close();
  mem = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("memo"));
  EXPECT_EQ(records, 3);
  QProcess reader;
  // Python's csv reader with a tab delimiter serves as the independent check. The expected rows
  // show a leading "line" column numbering records from 1 after the header.
  reader.start(python, {"-c",
                        "import csv,sys\n"
                        "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8'),"
                        "delimiter='\\t'))\n"
                        "print(repr(rows))\n",
                        dir.filePath("memo.txt")});
  ASSERT_TRUE(reader.waitForFinished(60000));
  EXPECT_EQ(reader.readAllStandardOutput().trimmed().toStdString(),
            "[['line', 'ID', 'MEMO'], ['1', 'a', 'first\\r\\nsecond'], ['2', 'b', 'tab\\tin'], "
            "['3', 'c', 'say \"hi\"']]");
}

TEST_P(TableCommandsTest, SavesChosenFieldsAsText) {
  ScriptedPrompts prompts;
  const QString out = Path("fields.txt");
  // The text save offers "Text (*.txt)" first, unlike the copy prompt.
  prompts.OnSaveFileName([out](const QString&, const QStringList& filters) {
    EXPECT_EQ(filters.value(0), "Text (*.txt)");
    return Prompts::SaveChoice{out, 0};
  });
  prompts.OnDialog<TFormSelectField>([](TFormSelectField& d) {
    auto* list = Child<QListWidget>(&d, "ListBoxFields");
    EXPECT_EQ(list->count(), 4);
    list->item(3)->setSelected(true);  // list order, not the order of clicks
    list->item(0)->setSelected(true);
    Child<QPushButton>(&d, "BtnOK")->click();
  });
  QString summary;
  AnswerOk(prompts, &summary);
  Child<QPushButton>(window_, "BtnExport")->click();
  // The header and records end in CR LF, fields follow the list order (PLOT before SURVEYED), and
  // the null date of record 3 is an empty last field.
  EXPECT_EQ(ReadAll(out),
            "line\tPLOT\tSURVEYED\r\n1\t007\t2024-05-03\r\n2\tB12\t2024-06-30\r\n3\tC-3\t\r\n");
  EXPECT_EQ(summary, "Saved 3 records to " + out + ".");

  // No field chosen writes nothing.
  const QString none = Path("none.txt");
  prompts.OnSaveFileName([none](const QString&, const QStringList&) {
    return Prompts::SaveChoice{none, 0};
  });
  // Accepting with nothing selected creates no file, and no summary box is scripted for it.
  prompts.OnDialog<TFormSelectField>([](TFormSelectField& d) { d.accept(); });
  Child<QPushButton>(window_, "BtnExport")->click();
  EXPECT_FALSE(QFile::exists(none));
}

// Text is saved in the table file's code page (windows-1250 for the dBase
// and Paradox tables here, UTF-8 for the text table).
TEST_P(TableCommandsTest, SavesTextInTheTablesCodePage) {
  {
    QSqlQuery q(QSqlDatabase::database("plots"));
    // The change goes in through SQL on the "plots" connection, so model_->select() is needed
    // before the window sees the new text.
    ASSERT_TRUE(q.exec("UPDATE plots SET PLOT = 'Žďá' WHERE PLOT = 'C-3'"))
        << q.lastError().text().toStdString();
  }
  model_->select();
  ScriptedPrompts prompts;
  const QString out = Path("names.txt");
  prompts.OnSaveFileName([out](const QString&, const QStringList&) {
    return Prompts::SaveChoice{out, 0};
  });
  prompts.OnDialog<TFormSelectField>([](TFormSelectField& d) {
    Child<QListWidget>(&d, "ListBoxFields")->item(0)->setSelected(true);
    Child<QPushButton>(&d, "BtnOK")->click();
  });
  AnswerOk(prompts);
  Child<QPushButton>(window_, "BtnExport")->click();
  // The plot field is three characters wide; "Žďá".encode("cp1250") ==
  // b"\x8e\xef\xe1"
  const QByteArray name = QString::fromLatin1(GetParam().file).endsWith(".txt")
                              ? QByteArray("\xC5\xBD\xC4\x8F\xC3\xA1")
                              : QByteArray("\x8E\xEF\xE1");
  // Only record 3 changed, so the other lines are the same for every format.
  EXPECT_EQ(ReadAll(out), "line\tPLOT\r\n1\t007\r\n2\tB12\r\n3\t" + name + "\r\n");
}

// Saving over an existing file on a full disk keeps the old file and says so.
TEST_P(TableCommandsTest, SaveAsTextOnAFullDiskKeepsTheOldFile) {
  // SmallDisk mounts a small tmpfs. Fill then takes up its free space, so the new text cannot be
  // written.
  testing::SmallDisk disk;
  if (!disk.Mounted()) {
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  }
  const QString out = disk.Path("fields.txt");
  QFile old(out);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  // The old content is 17 bytes, and exactly these must survive the failed save.
  ASSERT_EQ(old.write("the old content\r\n"), 17);
  old.close();
  disk.Fill();
  ScriptedPrompts prompts;
  prompts.OnSaveFileName([out](const QString&, const QStringList&) {
    return Prompts::SaveChoice{out, 0};
  });
  prompts.OnDialog<TFormSelectField>([](TFormSelectField& d) {
    Child<QListWidget>(&d, "ListBoxFields")->item(0)->setSelected(true);
    Child<QPushButton>(&d, "BtnOK")->click();
  });
  prompts.OnDialog<QMessageBox>([out](QMessageBox& box) {
    EXPECT_EQ(box.icon(), QMessageBox::Critical);
    EXPECT_TRUE(box.text().startsWith("Cannot write " + out)) << box.text().toStdString();
    EXPECT_TRUE(box.text().endsWith("Nothing was saved.")) << box.text().toStdString();
    box.button(QMessageBox::Ok)->click();
  });
  Child<QPushButton>(window_, "BtnExport")->click();
  EXPECT_EQ(ReadAll(out), "the old content\r\n");
  // Only the old file is on the disk: no temporary file was left beside it.
  EXPECT_EQ(disk.Entries(), QStringList{"fields.txt"});
}

TEST_P(TableCommandsTest, DeletesAllRecordsOnlyWhenConfirmed) {
  ScriptedPrompts prompts;
  auto* button = Child<QPushButton>(window_, "BtnDelAll");
  ASSERT_TRUE(button->isVisible());
  // The table file's bytes are kept to prove that a cancelled clear writes nothing at all.
  const QByteArray before = ReadAll(Path(GetParam().file));
  prompts.OnDialog<QMessageBox>([](QMessageBox& box) {
    EXPECT_EQ(box.text(), "Clear all lines?");
    box.button(QMessageBox::Cancel)->click();
  });
  button->click();
  EXPECT_EQ(ReadAll(Path(GetParam().file)), before);
  EXPECT_EQ(Child<QLabel>(window_, "LblCount")->text(), "3");

  prompts.OnDialog<QMessageBox>([](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
  QString summary;
  AnswerOk(prompts, &summary);
  button->click();
  // The summary counts the three records deleted, and the count label drops to 0 without a
  // refresh.
  EXPECT_EQ(summary, "Deleted 3 records.");
  EXPECT_EQ(Child<QLabel>(window_, "LblCount")->text(), "0");
  dbtools::TableDataset back;
  QString error;
  ASSERT_TRUE(back.Open(Path(GetParam().file), &error)) << error.toStdString();
  EXPECT_EQ(back.RecordCount(), 0);
  // The file read back has no records but still its four fields.
  EXPECT_EQ(back.FieldNames().size(), 4);  // the table itself stays
}

TEST_P(TableCommandsTest, ExistingTableIsLeftAloneWhenCancelledOrRefused) {
  ScriptedPrompts prompts;
  const QString out = Path("copy.dbf");
  // The destination does not exist yet, so the first copy asks no copy-mode question.
  AnswerOk(prompts);
  CopyByButton(prompts, out);
  const QByteArray first = ReadAll(out);
  ASSERT_FALSE(first.isEmpty());

  // Cancelling the copy-mode choice cancels the copy.
  ChooseCase(prompts, -1, "Select");
  CopyByButton(prompts, out);
  EXPECT_EQ(ReadAll(out), first);

  // Append: the records come twice.
  ChooseCase(prompts, 0, "Select");
  AnswerOk(prompts);
  CopyByButton(prompts, out);
  dbtools::TableDataset back;
  QString error;
  ASSERT_TRUE(back.Open(out, &error)) << error.toStdString();
  // Appending the three records to the three already there gives 6.
  EXPECT_EQ(back.RecordCount(), 6);
  back.Close();
}

TEST_P(TableCommandsTest, UnwritableDestinationsLeaveNothingBehind) {
  // A regular file stands where the destination's folder would be.
  QFile blocker(Path("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  for (const char* name : {"blocker/out.dbf", "blocker/out.xlsx", "blocker/out.db"}) {
    SCOPED_TRACE(name);
    ScriptedPrompts prompts;
    QString message;
    AnswerOk(prompts, &message);
    CopyByButton(prompts, Path(name));
    EXPECT_FALSE(message.isEmpty());
    // Each refused copy must report a message and leave the blocking file empty, not turned into a
    // table.
    EXPECT_EQ(ReadAll(Path("blocker")), QByteArray());
  }
  // A spreadsheet that cannot be put in place (a folder holds its name): the
  // folder stays and no temporary workbook is left.
  ASSERT_TRUE(QDir(dir_.path()).mkpath("taken.xlsx/inside"));
  {
    ScriptedPrompts prompts;
    QString message;
    AnswerOk(prompts, &message);
    CopyByButton(prompts, Path("taken.xlsx"));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_TRUE(QFileInfo(Path("taken.xlsx/inside")).isDir());
    EXPECT_TRUE(QDir(dir_.path()).entryList({".xylor-tmp*"}, QDir::Hidden | QDir::Files).isEmpty());
  }
  // A destination whose field cannot hold the values: the copy is refused
  // and the destination keeps every record it had.
  {
    auto mem = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("narrow"));
    mem.setDatabaseName(QStringLiteral(":memory:"));
    ASSERT_TRUE(mem.open());
    QSqlQuery rows(mem);
    // PLOT is made from a number here, so the narrow table's field cannot take the fixture's codes
    // such as "007" and "B12".
    ASSERT_TRUE(rows.exec("SELECT 5 AS PLOT, 1 AS TREES"));
    dbtools::BatchMoveResult result;
    QString error;
    ASSERT_TRUE(dbtools::CopyToTableFile(rows, Path("narrow.dbf"), dbtools::BatchMode::Copy, {},
                                         &result, &error))
        << error.toStdString();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("narrow"));
  const QByteArray before = ReadAll(Path("narrow.dbf"));
  ScriptedPrompts prompts;
  // narrow.dbf already exists, so the copy-mode question comes first, and Append is chosen.
  ChooseCase(prompts, 0, "Select");  // Append
  QString message;
  AnswerOk(prompts, &message);
  CopyByButton(prompts, Path("narrow.dbf"));
  EXPECT_FALSE(message.isEmpty());
  // The refused append must leave the destination byte for byte as it was.
  EXPECT_EQ(ReadAll(Path("narrow.dbf")), before);
}

TEST_P(TableCommandsTest, ChartOfTwoFieldsGoesToTheGraphWindow) {
  ScriptedPrompts prompts;
  auto* graph = Child<QPushButton>(window_, "BtnGraph");
  graph->click();
  ASSERT_TRUE(Child<QWidget>(window_, "PanelChart")->isVisible());
  auto* x = Child<QComboBox>(window_, "CB_X");
  auto* y = Child<QComboBox>(window_, "CB_Y");
  // Five entries: an empty one meaning no field, then the four fields of the table.
  EXPECT_EQ(x->count(), 5);  // an empty entry and the fields
  EXPECT_EQ(x->itemText(0), "");

  QString message;
  AnswerOk(prompts, &message);
  // Both buttons check their fields first: with X empty the line is refused, and with only X
  // chosen the points are refused for lack of Y.
  Child<QPushButton>(window_, "BtnAddLine")->click();
  EXPECT_EQ(message, "X field cannot be empty");
  x->setCurrentText("SURVEYED");
  AnswerOk(prompts, &message);
  Child<QPushButton>(window_, "BtnAddPoints")->click();
  EXPECT_EQ(message, "Y field cannot be empty");

  y->setCurrentText("TREES");
  // With CB_date checked the X field is read as dates, and the third record, whose date is null,
  // cannot be placed.
  Child<QCheckBox>(window_, "CB_date")->setChecked(true);
  Child<QPushButton>(window_, "BtnAddLine")->click();
  // FormGraph is the graph window the line was sent to, and its chart now holds one series named
  // after the Y field.
  ASSERT_NE(FormGraph, nullptr);
  const auto series = FormGraph->Chart()->series();
  ASSERT_EQ(series.size(), 1);
  EXPECT_EQ(series[0]->name(), "TREES");
  EXPECT_EQ(qobject_cast<QXYSeries*>(series[0])->count(),
            2);  // the record without a date is left out
  // The graph window is closed and deleted here, so later tests start without it.
  FormGraph->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // A second click on BtnGraph hides the chart panel again.
  graph->click();
  EXPECT_FALSE(Child<QWidget>(window_, "PanelChart")->isVisible());
}

TEST_P(TableCommandsTest, FieldToolsOpenFromTheirButtons) {
  ScriptedPrompts prompts;
  prompts.OnDialog<TFormReplaceField>(
      [](TFormReplaceField& d) { Child<QPushButton>(&d, "BtnCancel")->click(); });
  Child<QPushButton>(window_, "BtnFill")->click();

  const QString input = Path("values.txt");
  QFile file(input);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // A one-line tab-separated value file. The import dialog that follows lists the four fields of
  // the table it would fill.
  file.write("007\t99\n");
  file.close();
  prompts.OnOpenFileName([input](const QString&, const QStringList&) { return input; });
  prompts.OnDialog<TFormTextInput>([](TFormTextInput& d) {
    EXPECT_EQ(Child<QListWidget>(&d, "ListBoxAttrib")->count(), 4);
    Child<QPushButton>(&d, "BtnCancel")->click();
  });
  Child<QPushButton>(window_, "BtnImport")->click();
  // The open prompt starts where the table lies.
  EXPECT_EQ(prompts.LastStart(), QFileInfo(dir_.path()).absoluteFilePath());
}

// The windows besides the table window that are open, closed on the way.
QStringList CloseOtherWindows(QWidget* window) {
  // Collects the titles of visible top-level windows other than the given one, closes them and
  // delivers deferred deletes, so the next check starts with none open.
  QStringList opened;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w != window) {
      opened << w->windowTitle();
      w->close();
    }
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return opened;
}

// A double click on a text cell (a code, a date) edits it as in any grid and
// opens no analysis over it; the grid's context-menu command does.
TEST_P(TableCommandsTest, TextAnalysisOpensFromTheContextMenuOnly) {
  auto* grid = Child<QTableView>(window_, "DBGrid");
  for (const int column : {0, 3}) {  // PLOT, SURVEYED
    SCOPED_TRACE(column);
    const QModelIndex cell = model_->index(0, column);
    // The events of a real double click: the grid acts on the second press
    // only after a first press on the same cell.
    const QPoint at = grid->visualRect(cell).center();
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, at);
    // The double click must open no other window.
    EXPECT_EQ(CloseOtherWindows(window_), QStringList());
    // The editor is looked for only where the model reports the cell as editable, and any visible
    // child of the viewport counts as that editor.
    if (model_->flags(cell) & Qt::ItemIsEditable) {
      bool editing = false;  // the cell's editor shows in the grid
      for (const QWidget* w : grid->viewport()->findChildren<QWidget*>()) {
        editing = editing || w->isVisible();
      }
      EXPECT_TRUE(editing);
    }
    grid->reset();  // drops the editor unsaved
  }

  // The grid's context menu lists the actions attached to the grid, among them the text analysis.
  EXPECT_EQ(grid->contextMenuPolicy(), Qt::ActionsContextMenu);
  auto* analyze = Child<QAction>(window_, "ActTextFieldAnalyze");
  EXPECT_TRUE(grid->actions().contains(analyze));
  // The analysis works on the current cell, column 0 (PLOT), and the window it opens names that
  // field in its title.
  grid->setCurrentIndex(model_->index(0, 0));
  analyze->trigger();
  EXPECT_EQ(CloseOtherWindows(window_), QStringList{"Text field analyze [PLOT]"});
}

TEST_P(TableCommandsTest, MSSqlCopyWithoutSettingsIsReportedAsAborted) {
  // The old settings path is kept and restored at the end. Only EXPECTs follow, so the restore
  // always runs.
  const QString previous = dbtools::MSSqlSettingsFile();
  dbtools::SetMSSqlSettingsFile(Path("no-such-settings.ini"));
  ScriptedPrompts prompts;
  QString why, outcome;
  AnswerOk(prompts, &why);
  // Two boxes come in order: first the reason, which names the missing settings file, then the
  // outcome of the copy.
  AnswerOk(prompts, &outcome);
  EXPECT_FALSE(window_->CopyToMSSql());
  EXPECT_TRUE(why.contains("no-such-settings.ini")) << why.toStdString();
  EXPECT_TRUE(outcome.startsWith("Copy to MS SQL server was aborted.")) << outcome.toStdString();
  // An aborted copy leaves no MS SQL connection open.
  EXPECT_FALSE(dbtools::MSSqlConnected());
  dbtools::SetMSSqlSettingsFile(previous);
}

// The test names end in the source name, such as ".../dBase", so a failure shows which table
// format failed.
INSTANTIATE_TEST_SUITE_P(Sources, TableCommandsTest,
                         ::testing::Values(SourceCase{"dBase", "plots.dbf"},
                                           SourceCase{"Paradox", "plots.db"},
                                           SourceCase{"Text", "plots.txt"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xylor
