// The field choice, the memo views and the text-field analysis over an
// in-memory SQLite table.
#include "common/ui/tests/gui_test_support.h"
#include "dbtools/ui/form_memo_view.h"
#include "dbtools/ui/form_select_field.h"
#include "dbtools/ui/form_table.h"
#include "dbtools/ui/form_text_field_analyze.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlTableModel>

#include <memory>

namespace xylor {
namespace {

using testing::Child;

class FieldViews : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      // The block ends the local connection handle and query before the model takes its own copy,
      // so TearDown can remove the connection once the model is gone.
      auto db = QSqlDatabase::addDatabase("QSQLITE", "field_views");
      db.setDatabaseName(":memory:");
      ASSERT_TRUE(db.open());
      QSqlQuery q(db);
      ASSERT_TRUE(
          q.exec("CREATE TABLE plots (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), "
                 "NOTE TEXT, AREA REAL, SEEN DATE, PHOTO BLOB)"));
      // Row 0 holds a non-ASCII name and a two-line note for the memo view; row 1's "Brdy" is the
      // text the analysis test reads back as codes.
      ASSERT_TRUE(
          q.exec("INSERT INTO plots VALUES (1,'Šumava','first\nsecond',1.5,'2020-05-01',"
                 "NULL), (2,'Brdy','other',2,'2021-06-01',NULL)"));
    }
    table_ = std::make_unique<QSqlTableModel>(nullptr, QSqlDatabase::database("field_views"));
    table_->setTable("plots");
    ASSERT_TRUE(table_->select());
  }
  // Order matters: views are closed and their deferred deletions run first, then the model is
  // released, and only then is the connection removed, since removing it while the model still
  // holds it would leave a connection in use.
  void TearDown() override {
    for (TFormMemoField* view : MemoViews()) {
      view->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    table_.reset();
    QSqlDatabase::removeDatabase("field_views");
  }
  std::unique_ptr<QSqlTableModel> table_;
};

TEST_F(FieldViews, FieldChoice) {
  // Empty kinds lists every field; with this table the save-as-text kinds leave out ID and PHOTO.
  const struct {
    const char* id;
    FieldKinds kinds;
    QStringList names;
  } cases[] = {
      {"every field", {}, {"ID", "NAME", "NOTE", "AREA", "SEEN", "PHOTO"}},
      {"save as text", SaveAsTextKinds(), {"NAME", "NOTE", "AREA", "SEEN"}},
      {"dates", {FieldKind::Date}, {"SEEN"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(FieldNamesOfKinds(DataSetFields(table_.get()), c.kinds), c.names);
  }
  // Prompts are answered in the order they are registered. The first picks all, deselects item 1
  // (NOTE) and confirms, giving NAME, AREA and SEEN; the second picks all and cancels, giving
  // nullopt.
  testing::ScriptedPrompts prompts;
  prompts.OnDialog<TFormSelectField>([](TFormSelectField& d) {
    // OK stays disabled while nothing is selected.
    EXPECT_FALSE(Child<QPushButton>(&d, "BtnOK")->isEnabled());
    Child<QPushButton>(&d, "BtnAll")->click();
    auto* list = Child<QListWidget>(&d, "ListBoxFields");
    list->item(1)->setSelected(false);
    Child<QPushButton>(&d, "BtnOK")->click();
  });
  prompts.OnDialog<TFormSelectField>([](TFormSelectField& d) {
    Child<QPushButton>(&d, "BtnAll")->click();
    Child<QPushButton>(&d, "BtnCancel")->click();
  });
  EXPECT_EQ(SelectFields("Fields to save as text", table_.get(), SaveAsTextKinds()),
            (QStringList{"NAME", "AREA", "SEEN"}));
  EXPECT_EQ(SelectFields("Fields to save as text", table_.get(), SaveAsTextKinds()), std::nullopt);
  // AREA is the only Float field, so the list has one entry and the single-choice dialog has no
  // BtnAll.
  std::unique_ptr<TFormSelectField> single(SelectField("One", table_.get(), {FieldKind::Float}));
  EXPECT_EQ(Child<QListWidget>(single.get(), "ListBoxFields")->count(), 1);
  EXPECT_EQ(Child<QPushButton>(single.get(), "BtnAll"), nullptr);
}

TEST_F(FieldViews, MemoViewIsShownAgainNotTwice) {
  TableDataSource source(table_.get());
  TableDataSource other(table_.get());
  TFormMemoField* view = ShowMemoView(&source, "Note", 0);
  EXPECT_EQ(view->windowTitle(), "[Note]");
  EXPECT_EQ(Child<QPlainTextEdit>(view, "DBMemo")->toPlainText(), "first\nsecond");
  view->hide();
  // Same source and field name give back the existing window, shown again and moved to row 1.
  EXPECT_EQ(ShowMemoView(&source, "NOTE", 1), view);  // the field name's case does not matter
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(Child<QPlainTextEdit>(view, "DBMemo")->toPlainText(), "other");
  // A second source over the same table gets its own view, and MemoViewsShowRecord moves only the
  // views of that source.
  TFormMemoField* second = ShowMemoView(&other, "NOTE", 0);
  EXPECT_NE(second, view);
  MemoViewsShowRecord(&other, 1);
  EXPECT_EQ(Child<QPlainTextEdit>(second, "DBMemo")->toPlainText(), "other");
  EXPECT_EQ(MemoViews().size(), 2);

  // CloseMemoViews drops the source's view from the list at once, so a view shown right after is
  // new and must survive the deferred deletion of the old one.
  CloseMemoViews(&source);  // the table window of source closes
  EXPECT_EQ(MemoViews(), QList<TFormMemoField*>{second});
  TFormMemoField* again = ShowMemoView(&source, "NOTE", 0);
  EXPECT_TRUE(again->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(MemoViews().size(), 2);
  EXPECT_TRUE(MemoViews().contains(again));

  // Closing the table window of other closes its views.
  auto* window = new TFormTable;
  window->ShowDataSource(-1, &other);
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(MemoViews(), QList<TFormMemoField*>{again});
}

TEST(TextFieldAnalyze, Codes) {
  // Each code is right-aligned in four characters, so the memo text is four characters per source
  // character.
  EXPECT_EQ(CharacterCodes("A z"), "  65  32 122");
  // Central European letters take their windows-1250 codes.
  EXPECT_EQ(CharacterCodes(QString::fromUtf8("Šá")), " 138 225");
  // A zero length still marks one character: start 2×4 = 8, length 4; three characters give 3×4 =
  // 12.
  EXPECT_EQ(CodeSelection(2, 0).start, 8);
  EXPECT_EQ(CodeSelection(2, 0).length, 4);
  EXPECT_EQ(CodeSelection(1, 3).length, 12);
}

TEST_F(FieldViews, AnalysisWindowFollowsTheEdit) {
  TableDataSource source(table_.get());
  std::unique_ptr<TFormTextFieldAnalyze> w(AnalyzeTextField(&source, "NAME", 1, QPoint(40, 50)));
  // Delete-on-close is turned off so that only the unique_ptr deletes the window.
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  EXPECT_EQ(w->windowTitle(), "Text field analyze [NAME]");
  EXPECT_EQ(w->pos(), QPoint(40, 50));
  auto* edit = Child<QLineEdit>(w.get(), "DBEdit");
  auto* memo = Child<QPlainTextEdit>(w.get(), "Memo1");
  EXPECT_EQ(memo->toPlainText(), "  66 114 100 121");
  edit->setText("Brdy!");
  // The memo follows each text change at once: "!" adds "  33".
  EXPECT_EQ(memo->toPlainText(), "  66 114 100 121  33");
  edit->setSelection(1, 2);
  // The selection is copied into the memo on key release, not on setSelection: characters 1–2 map
  // to memo offset 4, length 8, giving " 114 100".
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
  QCoreApplication::sendEvent(edit, &release);
  EXPECT_EQ(memo->textCursor().selectedText(), " 114 100");
  // With no selection, the cursor's character is marked, here position 4, the "!".
  edit->setCursorPosition(4);
  QCoreApplication::sendEvent(edit, &release);
  EXPECT_EQ(memo->textCursor().selectedText(), "  33");
}

}  // namespace
}  // namespace xylor
