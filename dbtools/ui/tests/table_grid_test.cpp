// The table window's grid over table files written by GDAL's ogr2ogr: cells
// shown and edited with every digit in the user's format (Czech here), each
// record addressed by its place in the file, failed saves reported with the
// grid showing what the file holds, read-only tables offered read-only, and
// file prompts starting in the table's folder. Files are read back with
// ogrinfo and compared byte for byte where nothing may change.
#include "dbtools/connections/database.h"
#include "dbtools/connections/query_text.h"
#include "dbtools/connections/record_table_model.h"
#include "dbtools/ui/bulk_progress.h"
#include "dbtools/ui/form_memo_view.h"
#include "dbtools/ui/form_replace_field.h"
#include "dbtools/ui/form_select_field.h"
#include "dbtools/ui/form_table.h"
#include "dbtools/ui/form_text_input.h"
#include "dbtools/ui/table_item_delegate.h"

#include "common/message_sink.h"
#include "common/ui/select_case.h"
#include "common/ui/tests/gui_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <string>
#include <vector>

namespace xylor {
namespace {

using dbtools::FieldDef;
using dbtools::FieldType;
using testing::Child;
using testing::ScriptedPrompts;

const QString kConnection = QStringLiteral("table_grid");

// Runs what is queued: Enter commits an editor through a queued call, and the
// messages of a refused save are queued behind it.
void Settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
  }
}

QLocale Czech() {
  return QLocale(QLocale::Czech, QLocale::Czechia);
}

FieldDef Field(FieldType type, int width, int decimals, char native) {
  FieldDef f;
  f.name = "F";
  f.type = type;
  f.width = width;
  f.decimals = decimals;
  f.nativeType = native;
  return f;
}

// What a cell shows (and is edited as) under the Czech locale.
TEST(CellText, EveryDigitInTheUsersFormat) {
  struct Case {
    const char* id;
    QVariant value;
    std::optional<FieldDef> field;
    const char* shown;
  };
  const Case cases[] = {
      {"dBase N(10,6)", 48.885335, Field(FieldType::Real, 10, 6, 'N'), "48,885335"},
      {"decimals kept", 3.5, Field(FieldType::Real, 8, 2, 'N'), "3,50"},
      {"double without a field", 1234567.891, std::nullopt, "1234567,891"},
      {"six digits are not all", 48.885335, std::nullopt, "48,885335"},
      {"negative", -0.125, std::nullopt, "-0,125"},
      {"wide integer as digits", QVariant(QStringLiteral("98765432109876543210")),
       Field(FieldType::Integer, 20, 0, 'N'), "98765432109876543210"},
      {"wide decimal as digits", QVariant(QStringLiteral("-12345678901234567.25")),
       Field(FieldType::Real, 22, 2, 'N'), "-12345678901234567,25"},
      {"integer", QVariant(qlonglong(1234567)), std::nullopt, "1234567"},
      {"date of a file", QVariant(QStringLiteral("2020-05-01")), Field(FieldType::Date, 8, 0, 'D'),
       "01.05.2020"},
      {"date value", QVariant(QDate(1999, 12, 31)), std::nullopt, "31.12.1999"},
      {"timestamp", QVariant(QStringLiteral("2020-05-01 07:08:09")),
       Field(FieldType::Timestamp, 0, 0, '@'), "01.05.2020 07:08:09"},
      {"null", QVariant(QMetaType::fromType<double>()), std::nullopt, ""},
      {"text with zeros", QVariant(QStringLiteral("00123")), Field(FieldType::Text, 5, 0, 'C'),
       "00123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(CellText(c.value, c.field, Czech()).toStdString(), c.shown);
  }
}

// What typed text becomes, or why the field refuses it.
TEST(CellValueOf, ReadWithTheFieldsWidthAndDecimals) {
  struct Case {
    const char* id;
    const char* typed;
    QVariant current;
    std::optional<FieldDef> field;
    QVariant stored;          // invalid: refused
    const char* reasonStart;  // when refused
  };
  const FieldDef n106 = Field(FieldType::Real, 10, 6, 'N');
  const FieldDef n82 = Field(FieldType::Real, 8, 2, 'N');
  const FieldDef n50 = Field(FieldType::Integer, 5, 0, 'N');
  const FieldDef n200 = Field(FieldType::Integer, 20, 0, 'N');
  const FieldDef date = Field(FieldType::Date, 8, 0, 'D');
  const QVariant none;
  const Case cases[] = {
      {"decimal comma", "3,5", 1.0, n82, QStringLiteral("3.5"), ""},
      {"point taken too", "3.5", 1.0, n82, QStringLiteral("3.5"), ""},
      {"all six decimals", "48,885336", 1.0, n106, QStringLiteral("48.885336"), ""},
      {"trailing zeros are no decimals", "48,8853360", 1.0, n106, QStringLiteral("48.885336"), ""},
      {"too many decimals", "48,8853361", 1.0, n106, none, "\"48,8853361\" has more decimals"},
      {"too wide", "1234567,5", 1.0, n82, none, "\"1234567,5\" does not fit"},
      {"sign counts", "-99999", qlonglong(1), n50, none, "\"-99999\" does not fit"},
      {"fits", "-9999", qlonglong(1), n50, qlonglong(-9999), ""},
      {"whole numbers only", "12,5", qlonglong(1), n50, none, "\"12,5\" is not a whole number"},
      {"not a number", "12a", 1.0, n82, none, "\"12a\" is not a number"},
      {"twenty digits kept", "98765432109876543210", qlonglong(1), n200,
       QStringLiteral("98765432109876543210"), ""},
      {"empty is null", "", 1.0, n82, QVariant(QMetaType::fromType<double>()), ""},
      {"date", "1.5.2020", QStringLiteral("2020-01-01"), date, QStringLiteral("2020-05-01"), ""},
      {"no such day", "31.02.2020", QStringLiteral("2020-01-01"), date, none,
       "\"31.02.2020\" is not a date of the form dd.MM.yyyy"},
      {"a double without a field", "2,25", 1.0, std::nullopt, 2.25, ""},
      {"text as typed", " a ", QStringLiteral("x"), std::nullopt, QStringLiteral(" a "), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    QString error;
    const std::optional<QVariant> value =
        CellValueOf(QString::fromUtf8(c.typed), c.current, c.field, Czech(), &error);
    if (!c.stored.isValid()) {
      EXPECT_FALSE(value.has_value());
      EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.reasonStart))) << error.toStdString();
      continue;
    }
    ASSERT_TRUE(value.has_value()) << error.toStdString();
    EXPECT_EQ(value->isNull(), c.stored.isNull());
    if (!c.stored.isNull()) {
      EXPECT_EQ(value->metaType(), c.stored.metaType());
      EXPECT_EQ(*value, c.stored);
    }
  }
}

struct FileState {
  QByteArray bytes;
  qint64 inode = 0;
  qint64 mtimeNs = 0;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const QString& path) {
  FileState s;
  QFile f(path);
  if (f.open(QIODevice::ReadOnly)) {
    s.bytes = f.readAll();
  }
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
    s.inode = static_cast<qint64>(st.st_ino);
    s.mtimeNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  return s;
}

class TableGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ogr2ogr_ = QStandardPaths::findExecutable("ogr2ogr");
    ogrinfo_ = QStandardPaths::findExecutable("ogrinfo");
    if (ogr2ogr_.isEmpty() || ogrinfo_.isEmpty()) {
      GTEST_SKIP() << "ogr2ogr/ogrinfo (gdal-bin) are not installed";
    }
    ASSERT_TRUE(dir_.isValid());
    previousLocale_ = QLocale();
    QLocale::setDefault(Czech());
    previousSink_ = SetMessageSink([this](MessageKind, const std::string& text) {
      messages_.push_back(QString::fromStdString(text));
    });
  }
  void TearDown() override {
    for (TFormTable* w : TableWindows()) {
      w->close();
    }
    for (TFormMemoField* v : MemoViews()) {
      v->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    model_.reset();
    dbtools::CloseDatabase(kConnection);
    if (!ogr2ogr_.isEmpty()) {
      SetMessageSink(previousSink_);
      QLocale::setDefault(previousLocale_);
    }
  }

  // stations.dbf as GDAL writes it from a CSV with the column types given.
  void WriteTable(const QByteArray& csv, const QByteArray& csvt) {
    QFile in(dir_.filePath("stations.csv"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(csv);
    in.close();
    QFile types(dir_.filePath("stations.csvt"));
    ASSERT_TRUE(types.open(QIODevice::WriteOnly));
    types.write(csvt);
    types.close();
    QProcess gdal;
    gdal.start(ogr2ogr_, {"-f", "ESRI Shapefile", Path(), dir_.filePath("stations.csv")});
    ASSERT_TRUE(gdal.waitForFinished(60000));
    ASSERT_EQ(gdal.exitCode(), 0) << gdal.readAllStandardError().toStdString();
    QFile::remove(dir_.filePath("stations.csv"));
    QFile::remove(dir_.filePath("stations.csvt"));
  }
  QString Path() const { return dir_.filePath("stations.dbf"); }

  // The table in a window, as the query builder opens it.
  TFormTable* Show() {
    QString error;
    EXPECT_TRUE(dbtools::OpenTableDirectory(kConnection, dir_.path(), &error))
        << error.toStdString();
    model_ = dbtools::OpenEditableTable(kConnection, "stations.dbf", QString(), QString(), &error);
    EXPECT_NE(model_, nullptr) << error.toStdString();
    if (model_ == nullptr) {
      return nullptr;
    }
    auto* w = new TFormTable;
    w->ShowDataSet("stations", model_.get());
    return w;
  }
  QTableView* Grid(TFormTable* w) { return Child<QTableView>(w, "DBGrid"); }
  int Column(const char* name) const { return model_->record().indexOf(QLatin1String(name)); }

  // Opens the cell's editor through the grid's delegate; null when the grid
  // offers none.
  QLineEdit* Edit(TFormTable* w, int row, const char* field) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QModelIndex index = model_->index(row, Column(field));
    Grid(w)->setCurrentIndex(index);
    Grid(w)->edit(index);
    return Grid(w)->viewport()->findChild<QLineEdit*>("CellEditor");
  }
  // Types text into the cell and presses Enter.
  void Type(TFormTable* w, int row, const char* field, const QString& text) {
    QLineEdit* editor = Edit(w, row, field);
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();
  }
  std::string Shown(int row, const char* field) const {
    const auto* records = qobject_cast<const dbtools::RecordTableModel*>(model_.get());
    return CellText(model_->data(model_->index(row, Column(field))),
                    records != nullptr ? records->FieldDefOf(Column(field)) : std::nullopt,
                    QLocale())
        .toStdString();
  }
  // The records as ogrinfo reads them: "FIELD (Type) = value" lines; of the
  // table, or of another dBase file.
  std::string OgrLines(const QString& file = QString()) {
    QProcess info;
    info.start(ogrinfo_, {"-ro", "-al", "-q", file.isEmpty() ? Path() : file});
    EXPECT_TRUE(info.waitForFinished(60000));
    QStringList lines;
    for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split('\n')) {
      if (line.contains(QLatin1String(") = "))) {
        lines << line.trimmed();
      }
    }
    return lines.join(QLatin1String("; ")).toStdString();
  }

  QTemporaryDir dir_;
  QString ogr2ogr_;
  QString ogrinfo_;
  std::unique_ptr<QSqlTableModel> model_;
  MessageSink previousSink_;
  QLocale previousLocale_;
  std::vector<QString> messages_;
};

// Opening a number cell shows every digit; Enter without a change writes
// nothing; a changed value is stored with all its digits, typed with a
// decimal comma; a value the field cannot take is refused with a message.
TEST_F(TableGridTest, NumberCellsKeepEveryDigit) {
  WriteTable("ID,T,NAME\n1,48.885335,Praha\n2,-3.5,Brno\n", "Integer(4),Real(10.6),String(10)\n");
  TFormTable* w = Show();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Shown(0, "T"), "48,885335");
  const FileState before = StateOf(Path());

  QLineEdit* editor = Edit(w, 0, "T");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "48,885335");
  QTest::keyClick(editor, Qt::Key_Return);
  Settle();
  EXPECT_TRUE(StateOf(Path()) == before) << "an unchanged cell wrote the file";
  EXPECT_TRUE(messages_.empty());

  Type(w, 0, "T", "48,885336");
  Type(w, 1, "T", "3,5");
  EXPECT_TRUE(messages_.empty()) << messages_.front().toStdString();
  EXPECT_EQ(OgrLines(),
            QStringList({"ID (Integer) = 1", "T (Real) = 48.885336", "NAME (String) = Praha",
                         "ID (Integer) = 2", "T (Real) = 3.500000", "NAME (String) = Brno"})
                .join(QLatin1String("; "))
                .toStdString());
  EXPECT_EQ(Shown(1, "T"), "3,500000");

  const FileState stored = StateOf(Path());
  Type(w, 0, "T", "48,8853361");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0],
            "Record 1 was not saved: field T: \"48,8853361\" has more decimals "
            "than the field's 6.");
  EXPECT_TRUE(StateOf(Path()) == stored);
  EXPECT_EQ(Shown(0, "T"), "48,885336");
}

// Two identical records: an edit or a delete touches the chosen one only.
TEST_F(TableGridTest, IdenticalRecordsAreAddressedByTheirPlace) {
  WriteTable("ID,NAME\n7,Praha\n7,Praha\n8,Brno\n", "Integer(4),String(10)\n");
  TFormTable* w = Show();
  ASSERT_NE(w, nullptr);
  Type(w, 1, "NAME", "Plzen");
  EXPECT_TRUE(messages_.empty()) << messages_.front().toStdString();
  EXPECT_EQ(OgrLines(),
            QStringList({"ID (Integer) = 7", "NAME (String) = Praha", "ID (Integer) = 7",
                         "NAME (String) = Plzen", "ID (Integer) = 8", "NAME (String) = Brno"})
                .join(QLatin1String("; "))
                .toStdString());
  // The grid stays on the record it edited.
  EXPECT_EQ(Grid(w)->currentIndex().row(), 1);

  Type(w, 1, "NAME", "Praha");
  ScriptedPrompts prompts;
  prompts.OnDialog<QMessageBox>([](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
  Grid(w)->setCurrentIndex(model_->index(0, 0));
  Child<QToolButton>(w, "NavDelete")->click();
  Settle();
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(OgrLines(), QStringList({"ID (Integer) = 7", "NAME (String) = Praha",
                                     "ID (Integer) = 8", "NAME (String) = Brno"})
                            .join(QLatin1String("; "))
                            .toStdString());
  EXPECT_EQ(Child<QLabel>(w, "LblCount")->text(), "2");

  // Clearing all lines deletes each record by its place, in one write.
  prompts.OnDialog<QMessageBox>([](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
  QString summary;
  prompts.OnDialog<QMessageBox>([&summary](QMessageBox& box) {
    summary = box.text();
    box.button(QMessageBox::Ok)->click();
  });
  Child<QPushButton>(w, "BtnDelAll")->click();
  Settle();
  EXPECT_EQ(summary, "Deleted 2 records.");
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(OgrLines(), "");
  EXPECT_EQ(Child<QLabel>(w, "LblCount")->text(), "0");
}

// A refused save is reported with its record and reason, and the grid shows
// what the file holds: a date the field cannot take, a record another program
// changed after the grid read it.
TEST_F(TableGridTest, RefusedSavesAreReportedAndTheGridShowsTheFile) {
  WriteTable("ID,NAME,DAY\n1,Praha,2020-05-01\n2,Brno,2021-06-02\n",
             "Integer(4),String(10),Date\n");
  TFormTable* w = Show();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Shown(0, "DAY"), "01.05.2020");
  const FileState before = StateOf(Path());
  Type(w, 0, "DAY", "31.02.2020");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0],
            "Record 1 was not saved: field DAY: \"31.02.2020\" is not a date of the "
            "form dd.MM.yyyy.");
  EXPECT_TRUE(StateOf(Path()) == before);
  EXPECT_EQ(Shown(0, "DAY"), "01.05.2020");

  // A text longer than the field is refused by the table itself.
  messages_.clear();
  Type(w, 0, "NAME", "Horska Kvilda");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(messages_[0].startsWith("Record 1 was not saved: "));
  EXPECT_TRUE(messages_[0].contains("longer than the field width 10"))
      << messages_[0].toStdString();
  EXPECT_TRUE(StateOf(Path()) == before);
  EXPECT_EQ(Shown(0, "NAME"), "Praha");

  // Another program renames station 2 in place after the grid read it.
  QByteArray bytes = before.bytes;
  const qsizetype at = bytes.indexOf("Brno");
  ASSERT_GT(at, 0);
  bytes.replace(at, 4, "Cheb");
  {
    QFile f(Path());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  messages_.clear();
  Type(w, 1, "NAME", "Ostrava");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(messages_[0].startsWith("Record 2 was not saved: another program changed"))
      << messages_[0].toStdString();
  EXPECT_EQ(StateOf(Path()).bytes, bytes);
  EXPECT_EQ(Shown(1, "NAME"), "Cheb");

  // The same for a delete.
  messages_.clear();
  bytes.replace(at, 4, "Tabo");
  {
    QFile f(Path());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  ScriptedPrompts prompts;
  prompts.OnDialog<QMessageBox>([](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
  Grid(w)->setCurrentIndex(model_->index(1, 0));
  Child<QToolButton>(w, "NavDelete")->click();
  Settle();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(messages_[0].startsWith("Record 2 was not deleted: another program changed"))
      << messages_[0].toStdString();
  EXPECT_EQ(StateOf(Path()).bytes, bytes);
  EXPECT_EQ(Shown(1, "NAME"), "Tabo");
  EXPECT_EQ(Child<QLabel>(w, "LblCount")->text(), "2");
}

// A table file the user may not write is shown read-only: the editing tools
// are there but disabled, the reason is shown, and no cell opens an editor.
TEST_F(TableGridTest, ReadOnlyFileOffersNoEditing) {
  WriteTable("ID,NAME\n1,Praha\n", "Integer(4),String(10)\n");
  ASSERT_TRUE(
      QFile::setPermissions(Path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  TFormTable* w = Show();
  ASSERT_NE(w, nullptr);
  for (const char* name : {"NavDelete", "BtnFill", "BtnImport", "BtnDelAll"}) {
    SCOPED_TRACE(name);
    QWidget* tool = Child<QWidget>(w, name);
    EXPECT_TRUE(tool->isVisible());
    EXPECT_FALSE(tool->isEnabled());
    EXPECT_EQ(tool->toolTip().toStdString(), "Read-only: the file is read-only (permissions 0444)");
  }
  EXPECT_TRUE(Child<QLabel>(w, "LblReadOnly")->isVisible());
  EXPECT_EQ(Child<QLabel>(w, "LblReadOnly")->text().toStdString(),
            "Read-only: the file is read-only (permissions 0444)");
  const FileState before = StateOf(Path());
  EXPECT_EQ(Edit(w, 0, "NAME"), nullptr);
  // Called anyway, the commands do nothing and ask nothing.
  w->NavDeleteClick();
  w->BtnDelAllClick();
  w->BtnFillClick();
  w->BtnImportClick();
  EXPECT_TRUE(StateOf(Path()) == before);
  EXPECT_TRUE(messages_.empty());
}

// Logicals are check boxes, shown and edited as such. GDAL writes logicals as
// numbers, so this table comes from the table layer and is read back by
// ogrinfo.
TEST_F(TableGridTest, LogicalsAreCheckBoxes) {
  dbtools::TableContent content;
  content.format = dbtools::TableFormat::DBase;
  content.fields = {dbtools::DefaultFieldFor(content.format, "ID", FieldType::Integer),
                    dbtools::DefaultFieldFor(content.format, "OK", FieldType::Logical)};
  content.rows = {{std::int64_t{1}, std::int64_t{1}}, {std::int64_t{2}, std::int64_t{0}}};
  std::string error;
  ASSERT_TRUE(dbtools::SaveTableFile(Path().toStdString(), content, &error)) << error;
  TFormTable* w = Show();
  ASSERT_NE(w, nullptr);
  struct Probe : TableItemDelegate {
    using TableItemDelegate::initStyleOption;
  } probe;
  for (const auto& [row, state] : {std::pair{0, Qt::Checked}, std::pair{1, Qt::Unchecked}}) {
    QStyleOptionViewItem option;
    probe.initStyleOption(&option, model_->index(row, Column("OK")));
    EXPECT_TRUE(option.features & QStyleOptionViewItem::HasCheckIndicator);
    EXPECT_EQ(option.checkState, state);
    EXPECT_TRUE(option.text.isEmpty());
  }
  // Opened and left as it was, a box writes nothing.
  const FileState before = StateOf(Path());
  Grid(w)->setCurrentIndex(model_->index(0, Column("OK")));
  Grid(w)->edit(model_->index(0, Column("OK")));
  auto* unchanged = Grid(w)->viewport()->findChild<QCheckBox*>("CellCheckBox");
  ASSERT_NE(unchanged, nullptr);
  EXPECT_TRUE(unchanged->isChecked());
  QTest::keyClick(unchanged, Qt::Key_Return);
  Settle();
  EXPECT_TRUE(StateOf(Path()) == before);

  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const QModelIndex index = model_->index(1, Column("OK"));
  Grid(w)->setCurrentIndex(index);
  Grid(w)->edit(index);
  auto* box = Grid(w)->viewport()->findChild<QCheckBox*>("CellCheckBox");
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isChecked());
  box->setChecked(true);
  QTest::keyClick(box, Qt::Key_Return);
  Settle();
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(OgrLines(), "ID (Integer64) = 1; OK (String) = T; ID (Integer64) = 2; OK (String) = T");
}

// Every file prompt of the window starts in the table's folder.
TEST_F(TableGridTest, FilePromptsStartInTheTablesFolder) {
  WriteTable("ID,NAME\n1,Praha\n", "Integer(4),String(10)\n");
  TFormTable* w = Show();
  ASSERT_NE(w, nullptr);
  const QString folder = QFileInfo(Path()).absolutePath();
  EXPECT_EQ(w->TableFolder(), folder);
  ScriptedPrompts prompts;
  const auto cancelSave = [](const QString&, const QStringList&) {
    return std::optional<Prompts::SaveChoice>();
  };
  prompts.OnSaveFileName(cancelSave);
  Child<QPushButton>(w, "BtnDBcopy")->click();
  EXPECT_EQ(prompts.LastStart().toStdString(), folder.toStdString());
  prompts.OnSaveFileName(cancelSave);
  Child<QPushButton>(w, "BtnExport")->click();
  EXPECT_EQ(prompts.LastStart().toStdString(), folder.toStdString());
  prompts.OnOpenFileName([](const QString&, const QStringList&) { return QString(); });
  Child<QPushButton>(w, "BtnImport")->click();
  EXPECT_EQ(prompts.LastStart().toStdString(), folder.toStdString());
}

// A dBase III table with a memo field (.dbt), written byte by byte: the
// table is read-only with the reason shown, and a click on a memo cell opens
// the memo view of that field.
TEST_F(TableGridTest, MemoTableIsReadOnlyAndItsMemoOpens) {
  // Header: version 0x83 (dBase III with memo), date, 1 record, header size
  // 32 + 2 * 32 + 1 = 97, record size 1 + 10 + 10 = 21.
  QByteArray dbf(32, '\0');
  dbf[0] = char(0x83);
  dbf[1] = char(124);
  dbf[2] = char(5);
  dbf[3] = char(1);
  dbf[4] = char(1);
  dbf[8] = char(97);
  dbf[10] = char(21);
  auto field = [](const char* name, char type, int width) {
    QByteArray d(32, '\0');
    d.replace(0, static_cast<int>(qstrlen(name)), name);
    d[11] = type;
    d[16] = char(width);
    return d;
  };
  dbf += field("NAME", 'C', 10);
  dbf += field("NOTE", 'M', 10);
  dbf += '\r';
  dbf += QByteArray(" Praha     ") + QByteArray("         1");
  dbf += char(0x1A);
  QByteArray dbt(512, '\0');
  dbt[0] = char(2);  // next free block
  dbt += QByteArray("Swarming seen on the 3rd.") + char(0x1A) + char(0x1A);
  dbt += QByteArray(512 - 27, '\0');
  for (const auto& [name, bytes] :
       {std::pair{"stations.dbf", dbf}, std::pair{"stations.dbt", dbt}}) {
    QFile f(dir_.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  TFormTable* w = Show();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(Child<QWidget>(w, "BtnFill")->isEnabled());
  EXPECT_TRUE(Child<QLabel>(w, "LblReadOnly")->text().startsWith("Read-only: "));
  EXPECT_EQ(Edit(w, 0, "NAME"), nullptr);

  const QModelIndex memo = model_->index(0, Column("NOTE"));
  ASSERT_TRUE(memo.isValid());
  w->DBGridCellClick(memo);
  ASSERT_EQ(MemoViews().size(), 1);
  TFormMemoField* view = MemoViews().front();
  EXPECT_EQ(view->windowTitle(), "[NOTE]");
  const QString text = Child<QPlainTextEdit>(view, "DBMemo")->toPlainText();
  EXPECT_EQ(text, model_->data(memo).toString());
  EXPECT_EQ(text, "Swarming seen on the 3rd.");
}

// The bulk commands on 300 records with their progress shown at once (the
// time threshold set to 0): Cancel part-way leaves the file byte for byte
// as it was, as ogrinfo reads it too, and says so; a run to the end says how
// many records it did. Each command runs on what the one before left.
TEST_F(TableGridTest, BulkCommandsCancelPartWayOrReportTheirCount) {
  QByteArray csv = "ID,NAME\n";
  QByteArray lines;
  for (int i = 1; i <= 300; ++i) {
    csv += QByteArray::number(i) + ",S" + QByteArray::number(i) + '\n';
    lines += QByteArray::number(i) + ";N" + QByteArray::number(i) + '\n';
  }
  WriteTable(csv, "Integer(6),String(10)\n");
  const QString copy = dir_.filePath("copy.dbf");
  ASSERT_TRUE(QFile::copy(Path(), copy));
  const QString values = dir_.filePath("values.txt");
  {
    QFile f(values);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(lines), lines.size());
  }
  const QString sheet = dir_.filePath("out.xlsx");
  const QString text = dir_.filePath("out.txt");
  TFormTable* w = Show();
  ASSERT_NE(w, nullptr);

  const BulkProgressTiming savedTiming = BulkProgressSettings();
  BulkProgressSettings() = {0, 0};
  struct Restore {
    BulkProgressTiming timing;
    ~Restore() {
      BulkProgressSettings() = timing;
      SetBulkProgressObserver(nullptr);
    }
  } restore{savedTiming};

  struct Case {
    const char* name;
    const char* button;
    // The questions before the command runs.
    std::function<void(ScriptedPrompts&)> ask;
    QString written;  // the file the command writes
    QString cancelledText;
    QString finishedText;  // what the summary begins with
  };
  const auto importColumns = [](TFormTextInput& d) {
    auto* fields = Child<QListWidget>(&d, "ListBoxAttrib");
    fields->setCurrentItem(fields->findItems("ID", Qt::MatchExactly).value(0));
    Child<QPushButton>(&d, "BtnPar")->click();
    fields->setCurrentItem(fields->findItems("NAME", Qt::MatchExactly).value(0));
    Child<QPushButton>(&d, "BtnVal")->click();
    Child<QRadioButton>(&d, "RBother")->click();
    Child<QPushButton>(&d, "BtnImport")->click();
  };
  const auto fillSeries = [](TFormReplaceField& d) {
    auto* fields = Child<QComboBox>(&d, "CBfields");
    fields->setCurrentIndex(fields->findText("ID"));
    Child<QRadioButton>(&d, "RadioButton3")->click();
    Child<QLineEdit>(&d, "EditFrom")->setText("1000");
    Child<QRadioButton>(&d, "RG_startFirst")->click();
    Child<QPushButton>(&d, "BtnOK")->click();
  };
  const Case cases[] = {
      {"Import", "BtnImport",
       [&](ScriptedPrompts& p) {
         p.OnOpenFileName([&](const QString&, const QStringList&) { return values; });
         p.OnDialog<TFormTextInput>(importColumns);
       },
       Path(),
       "Import from values.txt (UTF-8):\nCancelled: nothing was written; the table is as it was.",
       "Import from values.txt (UTF-8):\nWritten: 300 lines."},
      {"Fill", "BtnFill", [&](ScriptedPrompts& p) { p.OnDialog<TFormReplaceField>(fillSeries); },
       Path(), "Fill of the field ID:\nCancelled: nothing was written; the table is as it was.",
       "Fill of the field ID:\nWritten: 300 records."},
      {"Copy appended to a dBase file", "BtnDBcopy",
       [&](ScriptedPrompts& p) {
         p.OnSaveFileName([&](const QString&, const QStringList&) {
           return Prompts::SaveChoice{copy, 0};
         });
         p.OnDialog<TFormSelectCase>([](TFormSelectCase& choice) {
           choice.findChild<QAbstractButton*>("Item0")->click();  // Append
           choice.accept();
         });
       },
       copy, "Copy to " + QDir::toNativeSeparators(copy) + " was cancelled; nothing was written.",
       "Data copy successful. Records written: 300 (300 appended, 0 updated)"},
      {"Spreadsheet", "BtnDBcopy",
       [&](ScriptedPrompts& p) {
         p.OnSaveFileName([&](const QString&, const QStringList&) {
           return Prompts::SaveChoice{sheet, 0};
         });
       },
       sheet, "Copy to " + QDir::toNativeSeparators(sheet) + " was cancelled; nothing was written.",
       "Data were saved to " + sheet},
      {"Save as text", "BtnExport",
       [&](ScriptedPrompts& p) {
         p.OnSaveFileName([&](const QString&, const QStringList&) {
           return Prompts::SaveChoice{text, 0};
         });
         p.OnDialog<TFormSelectField>([](TFormSelectField& d) {
           Child<QPushButton>(&d, "BtnAll")->click();
           Child<QPushButton>(&d, "BtnOK")->click();
         });
       },
       text, "Save as text was cancelled; nothing was saved.", "Saved 300 records to " + text},
      {"Clear all", "BtnDelAll",
       [](ScriptedPrompts& p) {
         p.OnDialog<QMessageBox>([](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
       },
       Path(), "Clear all was cancelled; no record was deleted.", "Deleted 300 records."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool cancel : {true, false}) {
      SCOPED_TRACE(cancel ? "cancelled" : "to the end");
      const FileState before = StateOf(c.written);
      const bool existed = QFileInfo::exists(c.written);
      const std::string readBefore = existed ? OgrLines(Path()) + OgrLines(copy) : std::string();
      int updates = 0;
      qint64 cancelledAt = -1;
      qint64 cancelledOf = 0;
      SetBulkProgressObserver([&](QProgressDialog& dialog, qint64 done, qint64 total) {
        ++updates;
        if (cancel && updates == 2) {
          cancelledAt = done;
          cancelledOf = total;
          Child<QPushButton>(&dialog, "BtnCancelBulk")->click();
        }
      });
      ScriptedPrompts prompts;
      c.ask(prompts);
      QString summary;
      QMessageBox::Icon icon = QMessageBox::NoIcon;
      bool progressGone = false;
      prompts.OnDialog<QMessageBox>([&](QMessageBox& box) {
        summary = box.text();
        icon = box.icon();
        progressGone = w->findChild<QProgressDialog*>() == nullptr;
        box.button(QMessageBox::Ok)->click();
      });
      Child<QPushButton>(w, c.button)->click();
      Settle();
      EXPECT_GE(updates, 2) << "the progress was not shown";
      EXPECT_TRUE(progressGone) << "the progress stayed over the summary";
      if (cancel) {
        EXPECT_EQ(summary, c.cancelledText);
        EXPECT_EQ(icon, QMessageBox::Warning);
        // Part-way: records were done, and not all of them.
        EXPECT_GT(cancelledAt, 0);
        EXPECT_TRUE(cancelledOf < 0 || cancelledAt < cancelledOf) << cancelledAt;
        EXPECT_TRUE(StateOf(c.written) == before) << "the file changed";
        EXPECT_EQ(QFileInfo::exists(c.written), existed);
        if (existed) {
          EXPECT_TRUE(OgrLines(Path()) + OgrLines(copy) == readBefore)
              << "ogrinfo reads other records";
        }
        // No temporary file is left beside it.
        EXPECT_EQ(QDir(dir_.path()).entryList({".xylor-tmp-*"}, QDir::Files | QDir::Hidden),
                  QStringList());
      } else {
        EXPECT_TRUE(summary.startsWith(c.finishedText)) << summary.toStdString();
        EXPECT_EQ(icon, QMessageBox::Information);
        EXPECT_FALSE(StateOf(c.written) == before);
      }
    }
  }
  // What the finished runs wrote, as ogrinfo reads it: the imported names,
  // the filled series, 600 records in the copy, none in the cleared table.
  const std::string copied = OgrLines(copy);
  EXPECT_NE(copied.find("ID (Integer) = 1000; NAME (String) = N1;"), std::string::npos);
  EXPECT_NE(copied.find("ID (Integer) = 1299; NAME (String) = N300"), std::string::npos);
  EXPECT_NE(copied.find("ID (Integer) = 300; NAME (String) = S300"), std::string::npos);
  EXPECT_EQ(QString::fromStdString(copied).count("ID (Integer)"), 600);
  EXPECT_EQ(OgrLines(), "");
  EXPECT_TRUE(messages_.empty());
}

// A command that ends before the time threshold shows no progress.
TEST_F(TableGridTest, QuickBulkCommandShowsNoProgress) {
  WriteTable("ID,NAME\n1,Praha\n2,Brno\n", "Integer(4),String(10)\n");
  TFormTable* w = Show();
  ASSERT_NE(w, nullptr);
  const BulkProgressTiming saved = BulkProgressSettings();
  BulkProgressSettings().showAfterMs = 60 * 60 * 1000;
  int updates = 0;
  SetBulkProgressObserver([&](QProgressDialog&, qint64, qint64) { ++updates; });
  ScriptedPrompts prompts;
  prompts.OnDialog<QMessageBox>([](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
  QString summary;
  prompts.OnDialog<QMessageBox>([&](QMessageBox& box) {
    summary = box.text();
    box.button(QMessageBox::Ok)->click();
  });
  Child<QPushButton>(w, "BtnDelAll")->click();
  Settle();
  BulkProgressSettings() = saved;
  SetBulkProgressObserver(nullptr);
  EXPECT_EQ(updates, 0);
  EXPECT_EQ(summary, "Deleted 2 records.");
  EXPECT_EQ(w->findChild<QProgressDialog*>(), nullptr);
}

}  // namespace
}  // namespace xylor
