// The query builder offscreen on a table directory with a Paradox and a dBase
// table: composing and running statements, values of a field, parameters,
// relations, quoted names, saving and loading, failed statements and the
// builder's end with its table window.
#include "dbtools/ui/form_set_query.h"

#include "common/settings/app_directories.h"
#include "common/ui/select_case.h"
#include "common/ui/tests/gui_test_support.h"
#include "dbtools/connections/database.h"
#include "dbtools/formats/table_file.h"
#include "dbtools/ui/form_sel_tables.h"
#include "dbtools/ui/form_table.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace xylor::dbtools {
namespace {

using xylor::testing::Child;
using xylor::testing::ScriptedPrompts;

constexpr const char* kConnection = "query_builder_test";

void Flush() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each record's fields as text, "|"-joined.
QStringList Rows(QSqlQueryModel* model) {
  QStringList rows;
  while (model->canFetchMore()) {
    model->fetchMore();
  }
  for (int r = 0; r < model->rowCount(); ++r) {
    QStringList row;
    for (int c = 0; c < model->columnCount(); ++c) {
      row << model->index(r, c).data().toString();
    }
    rows << row.join(QLatin1Char('|'));
  }
  return rows;
}

// Answers the next message box with OK, checking its text begins as given.
void ExpectMessage(ScriptedPrompts& prompts, const QString& begins,
                   QMessageBox::StandardButton answer = QMessageBox::Ok) {
  prompts.OnDialog<QMessageBox>([begins, answer](QMessageBox& box) {
    EXPECT_TRUE(box.text().startsWith(begins)) << box.text().toStdString();
    box.button(answer)->click();
  });
}

class QueryBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    CommonOMKPath = QStringLiteral(XYLOR_COMMON_DIR "/");
    // stations: ID, NAME; the same rows in a Paradox and a dBase table.
    for (const char* file : {"stations.db", "stations.dbf"}) {
      MakeTable(file, {{"ID", FieldType::Integer}, {"NAME", FieldType::Text}}, {});
    }
    // measure: readings of the stations; its name and a field need quoting.
    MakeTable("day values.dbf", {{"STATION", FieldType::Integer}, {"GROUP", FieldType::Text}}, {});
    Open();
    for (const char* file : {"stations.db", "stations.dbf"}) {
      Exec(QStringLiteral("INSERT INTO \"%1\" VALUES (1,'Praha'),(2,'Brno'),(3,'Ostrava'),"
                          "(4,'Praha 2'),(5,'O''Brien')")
               .arg(QLatin1String(file)));
    }
    Exec("INSERT INTO \"day values.dbf\" VALUES (1,'a'),(1,'x''y'),(3,'b')");
  }
  void TearDown() override {
    for (TFormTable* w : TableWindows()) {
      w->close();
    }
    Flush();
    CloseDatabase(kConnection);
    CommonOMKPath.clear();
  }

  void MakeTable(const QString& file, const std::vector<std::pair<const char*, FieldType>>& fields,
                 const std::vector<Row>& rows) {
    TableFormat format;
    ASSERT_TRUE(TableFormatOfPath(file.toStdString(), &format));
    TableContent layout;
    for (const auto& [name, type] : fields) {
      layout.fields.push_back(DefaultFieldFor(format, name, type));
    }
    layout.rows = rows;
    std::string error;
    ASSERT_TRUE(CreateTableFile(dir_.filePath(file).toStdString(), layout, &error)) << error;
  }
  void Open() {
    QString error;
    ASSERT_TRUE(OpenTableDirectory(kConnection, dir_.path(), &error)) << error.toStdString();
  }
  // The rows of sql as a fresh connection reads them from the files.
  QStringList FileRows(const QString& sql) {
    QStringList rows;
    QString error;
    const QString check = QStringLiteral("query_builder_check");
    EXPECT_TRUE(OpenTableDirectory(check, dir_.path(), &error)) << error.toStdString();
    {
      std::unique_ptr<QSqlQueryModel> result;
      EXPECT_TRUE(RunStatement(check, sql, {}, &result, &error)) << error.toStdString();
      if (result != nullptr) {
        rows = Rows(result.get());
      }
    }
    CloseDatabase(check);
    return rows;
  }
  void Exec(const QString& sql) {
    QSqlQuery q(QSqlDatabase::database(kConnection, false));
    ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
  }

  // A builder not parented to the test, freed with its window or by close.
  QPointer<TFormSetQuery> Builder(const QList<QueryTable>& tables, const QString& fields = "*") {
    auto* builder = new TFormSetQuery(kConnection, dir_.path(), tables, fields, 409);
    builder->show();
    return builder;
  }
  static void ClickField(TFormSetQuery* b, const QString& field) {
    auto* list = Child<QListWidget>(b, "ListFields");
    const auto found = list->findItems(field, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << field.toStdString();
    list->setCurrentItem(found.front());
    b->ListFieldsClick(found.front());
  }
  static QStringList Items(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) {
      items << list->item(i)->text();
    }
    return items;
  }
  static void ChooseValues(TFormSetQuery* b, const QStringList& values) {
    auto* list = Child<QListWidget>(b, "ListVals");
    list->clearSelection();
    for (const QString& v : values) {
      const auto found = list->findItems(v, Qt::MatchExactly);
      ASSERT_EQ(found.size(), 1) << v.toStdString();
      found.front()->setSelected(true);
    }
  }
  // Runs the builder's statement through OK; the table window it opened.
  static TFormTable* RunOk(TFormSetQuery* b) {
    TFormTable* shown = nullptr;
    QObject::connect(b, &TFormSetQuery::ResultShown, b, [&](TFormTable* w) { shown = w; });
    Child<QPushButton>(b, "BtnOK")->click();
    return shown;
  }

  QTemporaryDir dir_;
};

// Field, values, condition, statement and run, the same on both formats; the
// builder goes when its table window closes.
TEST_F(QueryBuilderTest, ComposesAndRunsOnParadoxAndDBase) {
  for (const char* file : {"stations.db", "stations.dbf"}) {
    SCOPED_TRACE(file);
    QPointer<TFormSetQuery> b = Builder({{file, 1}});
    EXPECT_EQ(Items(Child<QListWidget>(b, "ListFields")), (QStringList{"ID", "NAME"}));
    ClickField(b, "NAME");
    EXPECT_EQ(Items(Child<QListWidget>(b, "ListVals")),
              (QStringList{"Brno", "O'Brien", "Ostrava", "Praha", "Praha 2"}));
    EXPECT_TRUE(Child<QRadioButton>(b, "RB_Character")->isChecked());
    Child<QToolButton>(b, "BtnAddField")->click();  // "*" becomes the field
    ChooseValues(b, {"Praha"});
    Child<QComboBox>(b, "CBoper")->setCurrentIndex(static_cast<int>(QueryOperator::Like));
    Child<QToolButton>(b, "BtnAddCond")->click();
    ClickField(b, "ID");
    EXPECT_TRUE(Child<QRadioButton>(b, "RB_Number")->isChecked());
    // The values of ID follow the condition on NAME.
    EXPECT_EQ(Items(Child<QListWidget>(b, "ListVals")), (QStringList{"1", "4"}));
    Child<QToolButton>(b, "BtnAddField")->click();
    Child<QToolButton>(b, "BtnSQL")->click();
    EXPECT_EQ(b->Statement(),
              QStringLiteral("SELECT NAME,ID FROM \"%1\"\nWHERE (NAME LIKE 'Praha%')")
                  .arg(QLatin1String(file)));
    TFormTable* window = RunOk(b);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(b->isVisible());
    EXPECT_EQ(Rows(window->DataSet()), (QStringList{"Praha|1", "Praha 2|4"}));
    window->close();
    Flush();
    EXPECT_TRUE(b.isNull());
  }
}

// Every operator kind composed by the window runs on the engine with the
// rows expected.
TEST_F(QueryBuilderTest, EveryOperatorRuns) {
  struct Case {
    const char* id;
    const char* field;
    QueryOperator op;
    QStringList values;
    bool number;
    QStringList ids;
  };
  const Case cases[] = {
      {"=", "NAME", QueryOperator::Equal, {"O'Brien"}, false, {"5"}},
      {"<", "ID", QueryOperator::Less, {"3"}, true, {"1", "2"}},
      {"<=", "ID", QueryOperator::LessEqual, {"2"}, true, {"1", "2"}},
      {"<>", "NAME", QueryOperator::NotEqual, {"Praha"}, false, {"2", "3", "4", "5"}},
      {">=", "ID", QueryOperator::GreaterEqual, {"4"}, true, {"4", "5"}},
      {">", "NAME", QueryOperator::Greater, {"Praha"}, false, {"4"}},
      {"LIKE", "NAME", QueryOperator::Like, {"Praha"}, false, {"1", "4"}},
      {"BETWEEN", "ID", QueryOperator::Between, {"2", "4"}, true, {"2", "3", "4"}},
      {"IN", "NAME", QueryOperator::In, {"Brno", "Ostrava"}, false, {"2", "3"}},
      {"IS NULL", "NAME", QueryOperator::IsNull, {}, false, {}},
  };
  QPointer<TFormSetQuery> b = Builder({{"stations.db", 1}}, "ID");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Child<QListWidget>(b, "ListConds")->clear();
    ClickField(b, c.field);
    ChooseValues(b, c.values);
    (c.number ? Child<QRadioButton>(b, "RB_Number") : Child<QRadioButton>(b, "RB_Character"))
        ->setChecked(true);
    Child<QComboBox>(b, "CBoper")->setCurrentIndex(static_cast<int>(c.op));
    Child<QToolButton>(b, "BtnAddCond")->click();
    Child<QToolButton>(b, "BtnSQL")->click();
    std::unique_ptr<QSqlQueryModel> result;
    QString error;
    ASSERT_TRUE(RunStatement(kConnection, b->Statement() + "\nORDER BY ID", {}, &result, &error))
        << error.toStdString() << "\n"
        << b->Statement().toStdString();
    EXPECT_EQ(Rows(result.get()), c.ids) << b->Statement().toStdString();
  }
  b->close();
}

TEST_F(QueryBuilderTest, ConditionMessagesLeaveTheListAlone) {
  ScriptedPrompts prompts;
  QPointer<TFormSetQuery> b = Builder({{"stations.db", 1}});
  ClickField(b, "ID");
  ChooseValues(b, {"1"});
  Child<QComboBox>(b, "CBoper")->setCurrentIndex(static_cast<int>(QueryOperator::Between));
  ExpectMessage(prompts, "BETWEEN needs exactly two values.");
  Child<QToolButton>(b, "BtnAddCond")->click();
  Child<QComboBox>(b, "CBoper")->setCurrentIndex(static_cast<int>(QueryOperator::In));
  ExpectMessage(prompts, "Parameters are not possible with IN or IS NULL.");
  Child<QToolButton>(b, "BtnParam")->click();
  EXPECT_EQ(Child<QListWidget>(b, "ListConds")->count(), 0);
  Child<QLineEdit>(b, "EditQueryFields")->clear();
  ExpectMessage(prompts, "There are no fields in the field list.");
  Child<QToolButton>(b, "BtnSQL")->click();
  EXPECT_TRUE(b->Statement().isEmpty());
  EXPECT_FALSE(Child<QPushButton>(b, "BtnOK")->isEnabled());
  b->close();
}

// A parameter condition asks for its value when the statement runs.
TEST_F(QueryBuilderTest, ParameterValueIsAskedAndBound) {
  ScriptedPrompts prompts;
  QPointer<TFormSetQuery> b = Builder({{"stations.dbf", 1}});
  ClickField(b, "NAME");
  Child<QToolButton>(b, "BtnParam")->click();
  Child<QToolButton>(b, "BtnSQL")->click();
  EXPECT_EQ(b->Statement(), "SELECT * FROM \"stations.dbf\"\nWHERE (NAME=:NAME_)");
  prompts.OnDialog<QInputDialog>([](QInputDialog& input) {
    EXPECT_EQ(input.labelText(), ":NAME_");
    input.setTextValue("O'Brien");
    input.accept();
  });
  TFormTable* window = RunOk(b);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Rows(window->DataSet()), QStringList{"5|O'Brien"});
  window->close();
}

// Two tables: aliases, prefixed fields, a relation, the quoted table and
// field names, and a value with an apostrophe.
TEST_F(QueryBuilderTest, RelationBetweenTablesWithQuotedNames) {
  ScriptedPrompts prompts;
  QPointer<TFormSetQuery> b = Builder({{"stations.db", 1}, {"day values.dbf", 2}});
  EXPECT_EQ(Items(Child<QListWidget>(b, "ListFields")),
            (QStringList{"T1.ID", "T1.NAME", "T2.STATION", "T2.\"GROUP\""}));
  prompts.OnDialog<TFormSetRelation>([](TFormSetRelation& dialog) {
    auto* first = Child<QListWidget>(&dialog, "ListFirst");
    auto* second = Child<QListWidget>(&dialog, "ListSecond");
    first->setCurrentRow(0);
    second->setCurrentRow(2);
    dialog.accept();
  });
  Child<QToolButton>(b, "BtnRelation")->click();
  ClickField(b, "T2.\"GROUP\"");
  EXPECT_EQ(Items(Child<QListWidget>(b, "ListVals")), (QStringList{"a", "b", "x'y"}));
  ChooseValues(b, {"x'y"});
  Child<QToolButton>(b, "BtnAddCond")->click();
  ClickField(b, "T1.NAME");
  Child<QToolButton>(b, "BtnAddField")->click();
  Child<QToolButton>(b, "BtnSQL")->click();
  EXPECT_EQ(b->Statement(),
            "SELECT T1.NAME FROM \"stations.db\" T1, \"day values.dbf\" T2\n"
            "WHERE ((T1.ID=T2.STATION) AND (T2.\"GROUP\"='x''y'))");
  TFormTable* window = RunOk(b);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Rows(window->DataSet()), QStringList{"Praha"});
  window->close();
}

// Saving goes to the first free name, through a complete file; loading
// brings it back.
TEST_F(QueryBuilderTest, SavesAndLoadsSqlFiles) {
  ScriptedPrompts prompts;
  QFile taken(dir_.filePath("stations_0.sql"));
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.write("keep");
  taken.close();
  QPointer<TFormSetQuery> b = Builder({{"stations.db", 1}});
  const QString sql = "SELECT NAME FROM \"stations.db\"\nWHERE (ID=2)";
  b->SetStatement(sql);
  prompts.OnExistingDirectory([this](const QString&, const QString& start) {
    EXPECT_EQ(start, dir_.path());
    return dir_.path();
  });
  const QString saved = dir_.filePath("stations_1.sql");
  ExpectMessage(prompts, "The query was saved to " + saved);
  Child<QAction>(b, "ActSave")->trigger();
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()), sql);
  QFile kept(dir_.filePath("stations_0.sql"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "keep");

  b->SetStatement("SELECT 1");
  prompts.OnOpenFileName([&](const QString&, const QStringList& filters) {
    EXPECT_EQ(filters.front(), "SQL query (*.sql)");
    return saved;
  });
  Child<QAction>(b, "ActLoad")->trigger();
  EXPECT_EQ(b->Statement(), sql);
  b->close();
}

// A statement that fails is shown with the engine's text; OK keeps the
// builder for editing, Cancel closes it.
TEST_F(QueryBuilderTest, FailedStatementKeepsTheBuilderUsable) {
  ScriptedPrompts prompts;
  QPointer<TFormSetQuery> b = Builder({{"stations.db", 1}});
  b->SetStatement("SELECT nothing FROM \"stations.db\"");
  prompts.OnDialog<QMessageBox>([](QMessageBox& box) {
    EXPECT_TRUE(box.text().startsWith("The statement did not open."));
    EXPECT_TRUE(box.text().contains("nothing")) << box.text().toStdString();
    box.button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(RunOk(b), nullptr);
  Flush();
  ASSERT_FALSE(b.isNull());
  EXPECT_TRUE(b->isVisible());
  b->SetStatement("SELECT NAME FROM \"stations.db\" WHERE ID = 3");
  TFormTable* window = RunOk(b);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Rows(window->DataSet()), QStringList{"Ostrava"});
  window->close();
  Flush();
  EXPECT_TRUE(b.isNull());

  QPointer<TFormSetQuery> second = Builder({{"stations.db", 1}});
  second->SetStatement("SELECT FROM");
  ExpectMessage(prompts, "The statement did not open.", QMessageBox::Cancel);
  EXPECT_EQ(RunOk(second), nullptr);
  Flush();
  EXPECT_TRUE(second.isNull());
}

// More than a block of values asks before reading on.
TEST_F(QueryBuilderTest, ManyValuesAskBeforeReadingOn) {
  MakeTable("many.dbf", {{"N", FieldType::Integer}}, {});
  Open();
  QString values;
  for (int i = 0; i < 1001; ++i) {
    values += QStringLiteral("%1(%2)").arg(i ? "," : "").arg(i);
  }
  Exec("INSERT INTO \"many.dbf\" VALUES " + values);
  ScriptedPrompts prompts;
  QPointer<TFormSetQuery> b = Builder({{"many.dbf", 1}});
  ExpectMessage(prompts, "More then 1000 values in the list. Continue?", QMessageBox::Cancel);
  ClickField(b, "N");
  EXPECT_EQ(Child<QListWidget>(b, "ListVals")->count(), 1000);
  ExpectMessage(prompts, "More then 1000 values", QMessageBox::Ok);
  ClickField(b, "N");
  EXPECT_EQ(Child<QListWidget>(b, "ListVals")->count(), 1001);
  b->close();
}

// The entry point: the table list first (a second table added, the first
// given by its path), then the builder over both with the field list
// rewritten for the first table.
TEST_F(QueryBuilderTest, EntryPointAsksForTablesAndShowsTheBuilder) {
  ScriptedPrompts prompts;
  prompts.OnDialog<TFormSelTables>([this](TFormSelTables& list) {
    auto* grid = Child<QTableWidget>(&list, "GridTables");
    EXPECT_EQ(grid->item(0, 1)->text(), "stations.dbf");
    Child<QPushButton>(&list, "BtnAdd")->click();
    list.accept();
  });
  prompts.OnOpenFileName(
      [this](const QString&, const QStringList&) { return dir_.filePath("day values.dbf"); });
  QueryBuilderRequest request;
  request.connectionName = kConnection;
  request.directory = dir_.path();
  request.firstTable = dir_.filePath("stations.dbf");
  request.fields = "ID,NAME";
  TFormTable* shown = nullptr;
  QPointer<TFormSetQuery> b =
      OpenQueryBuilder(request, [&](TFormTable* window) { shown = window; });
  ASSERT_FALSE(b.isNull());
  EXPECT_TRUE(b->isVisible());
  EXPECT_EQ(b->QueryFields(), "T1.ID,T1.NAME");
  EXPECT_EQ(b->TablesClause(), "\"stations.dbf\" T1, \"day values.dbf\" T2");
  Child<QToolButton>(b, "BtnSQL")->click();
  Child<QPushButton>(b, "BtnOK")->click();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(Rows(shown->DataSet()).size(), 15);
  shown->close();
  Flush();
  EXPECT_TRUE(b.isNull());

  prompts.OnDialog<TFormSelTables>([](TFormSelTables& list) { list.reject(); });
  EXPECT_EQ(OpenQueryBuilder(request, nullptr), nullptr);
}

// A dBase file that names no code page, written byte by byte with "Žďár" in
// Windows-1250, read once through the folder's connection as Windows-1252:
// opened through the builder, it is read in the code page the user chooses,
// and in a later run in the one remembered for the file, without asking.
TEST_F(QueryBuilderTest, TableThatNamesNoCodePageIsReadInTheChosenOne) {
  QByteArray dbf("\x03\x7E\x0C\x0D", 4);
  dbf += QByteArray("\x01\x00\x00\x00\x41\x00\x0B\x00", 8);  // 1 record, 65, 11
  dbf += QByteArray(20, '\0');                               // language driver 0
  dbf +=
      QByteArray("NAME\0\0\0\0\0\0\0C", 12) + QByteArray(4, '\0') + '\x0A' + QByteArray(15, '\0');
  dbf += QByteArray("\x0D \x8E\xEF\xE1r      \x1A");
  const QString names = dir_.filePath("names.dbf");
  for (const QString& path : {names, dir_.filePath("blocker")}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(dbf), dbf.size());
  }
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.filePath("user"));
  struct Restore {
    QString blocked;
    QString file;
    ~Restore() {
      QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, blocked);
      SetAssumedCodePage(file.toStdString(), "");
    }
  } restore{dir_.filePath("blocker/u"), names};
  Open();
  {
    QSqlQuery q(QSqlDatabase::database(kConnection, false));
    ASSERT_TRUE(q.exec("SELECT NAME FROM \"names.dbf\"") && q.next());
    EXPECT_EQ(q.value(0).toString(), QString::fromUtf8("Žïár"));
  }

  QueryBuilderRequest request;
  request.connectionName = kConnection;
  request.directory = dir_.path();
  request.firstTable = names;
  // The rows the builder's statement gives; choose answers the code-page
  // question when one is expected.
  const auto run = [&](std::function<void(TFormSelectCase&)> choose) {
    ScriptedPrompts prompts;
    prompts.OnDialog<TFormSelTables>([](TFormSelTables& list) { list.accept(); });
    if (choose) {
      prompts.OnDialog<TFormSelectCase>(std::move(choose));
    }
    TFormTable* shown = nullptr;
    QPointer<TFormSetQuery> b =
        OpenQueryBuilder(request, [&](TFormTable* window) { shown = window; });
    if (b.isNull()) {
      ADD_FAILURE() << "no builder";
      return QStringList();
    }
    Child<QToolButton>(b, "BtnSQL")->click();
    Child<QPushButton>(b, "BtnOK")->click();
    if (shown == nullptr) {
      ADD_FAILURE() << "no result";
      return QStringList();
    }
    const QStringList rows = Rows(shown->DataSet());
    shown->close();
    Flush();
    return rows;
  };
  EXPECT_EQ(run([](TFormSelectCase& choice) {
              EXPECT_EQ(choice.windowTitle(), "Code page of names.dbf");
              EXPECT_EQ(choice.Items().value(0), "windows-1250");
              choice.findChild<QAbstractButton*>("Item0")->click();
              choice.accept();
            }),
            QStringList{QString::fromUtf8("Žďár")});
  // A new run knows no code page for the file until it is opened again.
  SetAssumedCodePage(names.toStdString(), "");
  EXPECT_EQ(run(nullptr), QStringList{QString::fromUtf8("Žďár")});
  // Cancelling the choice for a file never chosen opens no builder.
  QSettings(QSettings::IniFormat, QSettings::UserScope, "OMK").remove("DBaseCodePages");
  SetAssumedCodePage(names.toStdString(), "");
  ScriptedPrompts prompts;
  prompts.OnDialog<TFormSelTables>([](TFormSelTables& list) { list.accept(); });
  prompts.OnDialog<TFormSelectCase>([](TFormSelectCase& choice) { choice.reject(); });
  EXPECT_EQ(OpenQueryBuilder(request, nullptr), nullptr);
}

// The table list: aliases take the lowest free number, Delete moves rows up
// and keeps one row, empty rows do not count.
TEST_F(QueryBuilderTest, TableListRows) {
  TFormSelTables list(dir_.path(), QString());
  EXPECT_TRUE(list.Tables().isEmpty());
  list.AddTable(dir_.filePath("stations.db"));
  list.AddTable("/elsewhere/b.dbf");
  list.AddTable(dir_.filePath("day values.dbf"));
  auto* grid = Child<QTableWidget>(&list, "GridTables");
  grid->setCurrentCell(0, 0);
  list.BtnDeleteClick();
  list.AddTable(dir_.filePath("stations.dbf"));
  QStringList rows;
  for (const QueryTable& t : list.Tables()) {
    rows << QStringLiteral("T%1 %2").arg(t.alias).arg(t.name);
  }
  EXPECT_EQ(rows, (QStringList{"T2 /elsewhere/b.dbf", "T3 day values.dbf", "T1 stations.dbf"}));
}

// "Editable" gives a table model for SELECT * over the table; its edits
// reach the file. Any other statement is shown read-only, and said so.
TEST_F(QueryBuilderTest, EditableResultWritesToTheFile) {
  ScriptedPrompts prompts;
  // stations.dbf has no name without "." (the stem names the Paradox file).
  QPointer<TFormSetQuery> b = Builder({{"stations.dbf", 1}});
  auto* live = Child<QCheckBox>(b, "CB_RequestLive");
  ASSERT_TRUE(live->isVisible());
  live->setChecked(true);
  b->SetStatement("SELECT * FROM \"stations.dbf\"\nWHERE (ID>3)\norder by NAME");
  TFormTable* window = RunOk(b);
  ASSERT_NE(window, nullptr);
  auto* table = qobject_cast<QSqlTableModel*>(window->DataSet());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(Rows(table), (QStringList{"5|O'Brien", "4|Praha 2"}));
  ASSERT_TRUE(table->setData(table->index(0, 1), "Obrien"));
  ASSERT_TRUE(table->submitAll()) << table->lastError().text().toStdString();
  EXPECT_EQ(FileRows("SELECT NAME FROM \"stations.dbf\" WHERE ID = 5"), QStringList{"Obrien"});
  window->close();
  Flush();

  QPointer<TFormSetQuery> other = Builder({{"stations.db", 1}});
  Child<QCheckBox>(other, "CB_RequestLive")->setChecked(true);
  other->SetStatement("SELECT NAME FROM \"stations.db\" WHERE ID = 1");
  ExpectMessage(prompts, "Only SELECT * over the table");
  window = RunOk(other);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(qobject_cast<QSqlTableModel*>(window->DataSet()), nullptr);
  EXPECT_EQ(Rows(window->DataSet()), QStringList{"Praha"});
  window->close();

  QPointer<TFormSetQuery> two = Builder({{"stations.db", 1}, {"stations.dbf", 2}});
  EXPECT_FALSE(Child<QCheckBox>(two, "CB_RequestLive")->isVisible());
  two->close();
}

// The table panel shows the chosen table; its navigator inserts, posts and
// deletes records in the file.
TEST_F(QueryBuilderTest, TablePanelEditsTheTable) {
  QPointer<TFormSetQuery> b = Builder({{"stations.db", 1}, {"day values.dbf", 2}});
  const int height = b->height();
  Child<QComboBox>(b, "CBtables")->setCurrentIndex(1);
  Child<QPushButton>(b, "BtnTable")->click();
  ASSERT_TRUE(Child<QWidget>(b, "PanelTable")->isVisible());
  EXPECT_GT(b->height(), height);
  EXPECT_EQ(Child<QPushButton>(b, "BtnTable")->text(), "Hide table");
  auto* grid = Child<QTableView>(b, "GridTable");
  QAbstractItemModel* model = grid->model();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->rowCount(), 3);
  Child<QToolButton>(b, "NavLast")->click();
  Child<QToolButton>(b, "NavInsert")->click();
  ASSERT_EQ(grid->currentIndex().row(), 3);
  model->setData(model->index(3, 0), 9);
  model->setData(model->index(3, 1), "new");
  Child<QToolButton>(b, "NavPost")->click();
  Child<QToolButton>(b, "NavFirst")->click();
  Child<QToolButton>(b, "NavDelete")->click();
  EXPECT_EQ(FileRows("SELECT * FROM \"day values.dbf\" ORDER BY STATION"),
            (QStringList{"1|x'y", "3|b", "9|new"}));
  Child<QPushButton>(b, "BtnTable")->click();
  EXPECT_FALSE(Child<QWidget>(b, "PanelTable")->isVisible());
  EXPECT_EQ(Child<QPushButton>(b, "BtnTable")->text(), "Show table");
  b->close();
}

// Memo fields are listed apart, behind the "Memo" button, and take only
// NULL and not NULL conditions.
TEST_F(QueryBuilderTest, MemoFieldsTakeNullConditions) {
  // A dBase memo field: a 10-byte field whose type byte says 'M' (the second
  // field descriptor starts at byte 64, its type at 64 + 11).
  MakeTable("notes.dbf", {{"ID", FieldType::Integer}, {"NOTE", FieldType::Text}}, {});
  {
    QFile file(dir_.filePath("notes.dbf"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(64 + 11));
    ASSERT_EQ(file.write("M", 1), 1);
    ASSERT_TRUE(file.seek(64 + 16));
    ASSERT_EQ(file.write("\x0a", 1), 1);
  }
  Open();
  QPointer<TFormSetQuery> b = Builder({{"notes.dbf", 1}});
  EXPECT_EQ(Items(Child<QListWidget>(b, "ListFields")), QStringList{"ID"});
  EXPECT_EQ(Items(Child<QListWidget>(b, "ListMemos")), QStringList{"NOTE"});
  ASSERT_FALSE(Child<QPushButton>(b, "BtnMemo")->isHidden());
  Child<QPushButton>(b, "BtnMemo")->click();
  ASSERT_TRUE(Child<QWidget>(b, "PanelMemo")->isVisible());
  Child<QListWidget>(b, "ListMemos")->setCurrentRow(0);
  Child<QToolButton>(b, "BtnAddField")->click();
  Child<QToolButton>(b, "BtnAddCond")->click();  // "not NULL" is preselected
  Child<QRadioButton>(b, "RB_MemoNull")->setChecked(true);
  Child<QToolButton>(b, "BtnAddCond")->click();
  EXPECT_EQ(Items(Child<QListWidget>(b, "ListConds")),
            (QStringList{"(NOTE is not NULL)", "(NOTE is NULL)"}));
  EXPECT_EQ(b->QueryFields(), "NOTE");
  b->close();

  QPointer<TFormSetQuery> plain = Builder({{"stations.db", 1}});
  EXPECT_TRUE(Child<QPushButton>(plain, "BtnMemo")->isHidden());
  plain->close();
}

// A table file outside the database directory takes part under its path;
// a double click on an empty statement writes the template.
TEST_F(QueryBuilderTest, TableOutsideTheDirectory) {
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  const QString path = elsewhere.filePath("far.dbf");
  QFile::copy(dir_.filePath("day values.dbf"), path);
  QPointer<TFormSetQuery> b = Builder({{path, 1}}, "\"GROUP\"");
  EXPECT_EQ(Items(Child<QListWidget>(b, "ListFields")), (QStringList{"STATION", "\"GROUP\""}));
  QWidget* viewport = Child<QPlainTextEdit>(b, "MemoSQL")->viewport();
  QTest::mouseDClick(viewport, Qt::LeftButton);
  EXPECT_EQ(b->Statement(), "SELECT \"GROUP\" FROM \"" + path + "\"\nWHERE ");
  b->SetStatement("SELECT \"GROUP\" FROM \"" + path + "\" WHERE STATION = 3");
  QTest::mouseDClick(viewport, Qt::LeftButton);
  EXPECT_TRUE(b->Statement().endsWith("STATION = 3"));
  TFormTable* window = RunOk(b);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Rows(window->DataSet()), QStringList{"b"});
  window->close();
}

// The condition menu edits and deletes (an emptied condition goes); the
// statement menu appends an ORDER BY line for the chosen field.
TEST_F(QueryBuilderTest, ConditionMenuAndOrderBy) {
  ScriptedPrompts prompts;
  QPointer<TFormSetQuery> b = Builder({{"stations.db", 1}});
  auto* conds = Child<QListWidget>(b, "ListConds");
  conds->addItems({"(ID=1)", "(ID=2)", "(ID=3)"});
  conds->setCurrentRow(0);
  prompts.OnDialog<QInputDialog>([](QInputDialog& input) {
    EXPECT_EQ(input.windowTitle(), "Edit condition");
    EXPECT_EQ(input.textValue(), "(ID=1)");
    input.setTextValue("(ID>1)");
    input.accept();
  });
  Child<QAction>(b, "ActEdit")->trigger();
  conds->setCurrentRow(1);
  prompts.OnDialog<QInputDialog>([](QInputDialog& input) {
    input.setTextValue("  ");
    input.accept();
  });
  Child<QAction>(b, "ActEdit")->trigger();
  conds->setCurrentRow(1);
  prompts.OnDialog<QInputDialog>([](QInputDialog& input) { input.reject(); });
  Child<QAction>(b, "ActEdit")->trigger();
  EXPECT_EQ(Items(conds), (QStringList{"(ID>1)", "(ID=3)"}));
  Child<QAction>(b, "ActDelete")->trigger();
  EXPECT_EQ(Items(conds), QStringList{"(ID>1)"});

  Child<QToolButton>(b, "BtnSQL")->click();
  ClickField(b, "NAME");
  Child<QAction>(b, "ActOrderBy")->trigger();
  EXPECT_EQ(b->Statement(), "SELECT * FROM \"stations.db\"\nWHERE (ID>1)\norder by NAME");
  TFormTable* window = RunOk(b);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Rows(window->DataSet()),
            (QStringList{"2|Brno", "5|O'Brien", "3|Ostrava", "4|Praha 2"}));
  window->close();
}

}  // namespace
}  // namespace xylor::dbtools
