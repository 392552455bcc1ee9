// The choice, directory and user-parameter dialogs, the message boxes and the
// message-box sink, answered through scripted prompts.
#include "common/message_sink.h"
#include "common/ui/message_box_sink.h"
#include "common/ui/prompts.h"
#include "common/ui/select_case.h"
#include "common/ui/select_directory.h"
#include "common/ui/tests/gui_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <functional>

namespace xylor {
namespace {

using testing::Child;
using testing::ScriptedPrompts;

// Each case carries an id that SCOPED_TRACE reports on failure; "empty" shows that an empty text
// yields no items rather than one empty item.
TEST(SplitCaseItems, QuotesAndBlanks) {
  struct Case {
    const char* id;
    QString text;
    QStringList items;
  } cases[] = {
      {"plain",
       "Create;Select;Application terminate",
       {"Create", "Select", "Application terminate"}},
      {"quoted with separator", R"("a;b";" c ")", {"a;b", " c "}},
      {"blanks trimmed", "  one ; two", {"one", "two"}},
      {"doubled quote", R"("say ""hi""";x)", {"say \"hi\"", "x"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(SplitCaseItems(c.text), c.items);
  }
  // The round trip covers a separator, a lone quote and a path, the texts JoinCaseItems must quote
  // so SplitCaseItems restores them exactly.
  const QStringList odd = {"a;b", "q\"t", "/home/x/"};
  EXPECT_EQ(SplitCaseItems(JoinCaseItems(odd)), odd);
}

// The radio buttons are named Item0, Item1, and so on by index. defaultIndex 1 checks Item1 when
// the dialog opens, and clicking Item2 then OK returns 2.
TEST(SelectCase, OkReturnsTheCheckedItem) {
  ScriptedPrompts prompts;
  prompts.OnDialog<TFormSelectCase>([](TFormSelectCase& d) {
    EXPECT_EQ(d.windowTitle(), "Caption");
    EXPECT_EQ(Child<QGroupBox>(&d, "RadioGroup")->title(), "Group");
    // canAdd defaults to false, which keeps the Add button hidden.
    EXPECT_FALSE(Child<QPushButton>(&d, "BtnAdd")->isVisible());
    EXPECT_TRUE(Child<QRadioButton>(&d, "Item1")->isChecked());
    // Never smaller than the design minimum.
    EXPECT_GE(d.width(), 223);
    EXPECT_GE(d.height(), 140);
    Child<QRadioButton>(&d, "Item2")->click();
    Child<QPushButton>(&d, "BtnOK")->click();
  });
  EXPECT_EQ(SelectCase(nullptr, "Caption", "Group", "a;b;c", 1), 2);
}

// Three endings are covered. The close box after clicking Item0 still returns defaultIndex 2, so a
// selection without OK is discarded; Cancel through SelectCaseChoice gives nullopt; OK on the
// untouched default gives 0.
TEST(SelectCase, ClosingWithoutOkIsTheDefaultOrNoChoice) {
  ScriptedPrompts prompts;
  prompts.OnDialog<TFormSelectCase>([](TFormSelectCase& d) {
    Child<QRadioButton>(&d, "Item0")->click();
    d.close();  // the close box
  });
  EXPECT_EQ(SelectCase(nullptr, "C", "G", "a;b;c", 2), 2);

  prompts.OnDialog<TFormSelectCase>(
      [](TFormSelectCase& d) { Child<QPushButton>(&d, "BtnCancel")->click(); });
  EXPECT_EQ(SelectCaseChoice(nullptr, "C", "G", "a;b;c", 0), std::nullopt);

  prompts.OnDialog<TFormSelectCase>(
      [](TFormSelectCase& d) { Child<QPushButton>(&d, "BtnOK")->click(); });
  EXPECT_EQ(SelectCaseChoice(nullptr, "C", "G", "a;b;c", 0), 0);
}

// The test relies on the two QInputDialog handlers answering the two Add clicks in the order they
// were registered: the first rejects and the second accepts.
TEST(SelectCase, AddAppendsSelectsAndHidesAdd) {
  ScriptedPrompts prompts;
  prompts.OnDialog<TFormSelectCase>([&](TFormSelectCase& d) {
    const int before = d.width();
    Child<QPushButton>(&d, "BtnAdd")->click();  // cancelled: nothing changes
    EXPECT_EQ(d.Items().size(), 2);
    EXPECT_TRUE(Child<QPushButton>(&d, "BtnAdd")->isVisible());
    Child<QPushButton>(&d, "BtnAdd")->click();
    EXPECT_EQ(d.Items().size(), 3);
    EXPECT_TRUE(Child<QRadioButton>(&d, "Item2")->isChecked());
    // After one accepted addition the Add button is hidden, so a dialog takes at most one added
    // item; the long text must also widen the window.
    EXPECT_FALSE(Child<QPushButton>(&d, "BtnAdd")->isVisible());
    EXPECT_GT(d.width(), before);
    Child<QPushButton>(&d, "BtnOK")->click();
  });
  prompts.OnDialog<QInputDialog>([](QInputDialog& input) {
    EXPECT_EQ(input.labelText(), "Add item");
    input.setTextValue("typed but cancelled");
    input.reject();
  });
  prompts.OnDialog<QInputDialog>([](QInputDialog& input) {
    input.setTextValue("A much longer item that widens the window");
    input.accept();
  });
  // With two given items, the added one gets index 2, and that is what OK returns.
  EXPECT_EQ(SelectCase(nullptr, "C", "G", "a;b", 0, true), 2);
}

TEST(SelectDirectoryExt, StartsAtTheFirstExistingDirectory) {
  ScriptedPrompts prompts;
  QTemporaryDir dir;
  // The start lies two levels below directories that do not exist, to exercise the search for the
  // deepest existing one.
  const QString start = dir.path() + "/missing/deeper";
  prompts.OnDialog<TFormSelectDirectory>([&](TFormSelectDirectory& d) {
    EXPECT_EQ(Child<QLineEdit>(&d, "EditDir")->text(), dir.path() + "/");
    EXPECT_EQ(Child<QLabel>(&d, "LblCaption")->text(), "Common OMK directory");
    Child<QLineEdit>(&d, "EditDir")->setText(start);  // need not exist
    Child<QPushButton>(&d, "BtnOK")->click();
  });
  // The edited path is returned as typed even though it does not exist.
  EXPECT_EQ(SelectDirectoryExt(start, "Common OMK directory"), start);

  prompts.OnDialog<TFormSelectDirectory>(
      [](TFormSelectDirectory& d) { Child<QPushButton>(&d, "BtnCancel")->click(); });
  EXPECT_EQ(SelectDirectoryExt(dir.path(), "x"), "");
}

// The OnExistingDirectory handlers answer the Local and Network browses in turn. The local picker
// gets the dialog's caption and the edit's text; the network picker gets the fixed caption, and
// its empty answer is a cancel.
TEST(SelectDirectoryExt, BrowseFillsTheEditUnlessCancelled) {
  ScriptedPrompts prompts;
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("picked"));
  prompts.OnDialog<TFormSelectDirectory>([](TFormSelectDirectory& d) {
    Child<QPushButton>(&d, "BtnSelectLocal")->click();
    Child<QPushButton>(&d, "BtnSelectNetwork")->click();  // cancelled: the edit stays
    Child<QPushButton>(&d, "BtnOK")->click();
  });
  prompts.OnExistingDirectory([&](const QString& caption, const QString& start) {
    EXPECT_EQ(caption, "Common OMK directory");
    EXPECT_EQ(start, dir.path() + "/");
    return dir.filePath("picked");
  });
  prompts.OnExistingDirectory([](const QString& caption, const QString&) {
    EXPECT_EQ(caption, "Application data directory");
    return QString();
  });
  // The picked directory comes back with a trailing separator added, and the later cancelled
  // browse has not changed it.
  EXPECT_EQ(SelectDirectoryExt(dir.path() + "/", "Common OMK directory"),
            dir.filePath("picked") + "/");
}

// Clearing the name disables OK. Cancel then leaves both arguments at their old values, even
// though both edits were changed.
TEST(SetUserParams, OkNeedsANameAndCancelKeepsTheArguments) {
  ScriptedPrompts prompts;
  QString name = "old", company = "old co";
  prompts.OnDialog<TFormUserParams>([](TFormUserParams& d) {
    EXPECT_EQ(d.windowTitle(), "User parameters");
    Child<QLineEdit>(&d, "EditName")->clear();
    EXPECT_FALSE(Child<QPushButton>(&d, "BtnOK")->isEnabled());
    Child<QLineEdit>(&d, "EditName")->setText("Eva");
    Child<QLineEdit>(&d, "EditCompany")->setText("Forest Inst.");
    Child<QPushButton>(&d, "BtnCancel")->click();
  });
  EXPECT_FALSE(SetUserParams(name, company));
  EXPECT_EQ(name, "old");
  EXPECT_EQ(company, "old co");

  prompts.OnDialog<TFormUserParams>([](TFormUserParams& d) {
    Child<QLineEdit>(&d, "EditName")->setText("Eva");
    Child<QLineEdit>(&d, "EditCompany")->setText("");
    Child<QPushButton>(&d, "BtnOK")->click();
  });
  // An empty company is accepted and written back; only the name is required.
  EXPECT_TRUE(SetUserParams(name, company));
  EXPECT_EQ(name, "Eva");
  EXPECT_EQ(company, "");
}

// InstallMessageBoxSink routes ShowMessage to a QMessageBox, and each MessageKind must map to its
// icon and caption. Resetting the sink at the end keeps later tests from getting boxes.
TEST(MessageBoxSink, ShowsTheTextWithTheRightIcon) {
  ScriptedPrompts prompts;
  InstallMessageBoxSink();
  struct Case {
    MessageKind kind;
    QMessageBox::Icon icon;
    const char* caption;
  } cases[] = {{MessageKind::Information, QMessageBox::Information, "Information"},
               {MessageKind::Warning, QMessageBox::Warning, "Warning"},
               {MessageKind::Error, QMessageBox::Critical, "Error"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    QMessageBox::Icon shown = QMessageBox::NoIcon;
    QString text, caption;
    prompts.OnDialog<QMessageBox>([&](QMessageBox& box) {
      shown = box.icon();
      text = box.text();
      caption = box.windowTitle();
      EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
      box.button(QMessageBox::Ok)->click();
    });
    ShowMessage(c.kind, "Cannot load SunPath.DLL. This functionality is disabled!");
    EXPECT_EQ(shown, c.icon);
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(text, "Cannot load SunPath.DLL. This functionality is disabled!");
  }
  SetMessageSink({});
}

// The close box counts as not confirmed, just as Cancel does.
TEST(ConfirmOkCancel, OnlyOkConfirms) {
  ScriptedPrompts prompts;
  struct Case {
    const char* id;
    std::function<void(QMessageBox&)> answer;
    bool confirmed;
  } cases[] = {
      {"OK", [](QMessageBox& b) { b.button(QMessageBox::Ok)->click(); }, true},
      {"Cancel", [](QMessageBox& b) { b.button(QMessageBox::Cancel)->click(); }, false},
      {"close box", [](QMessageBox& b) { b.close(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    prompts.OnDialog<QMessageBox>([&](QMessageBox& box) {
      EXPECT_EQ(box.windowTitle(), "Table");
      EXPECT_EQ(box.text(), "Delete record?");
      c.answer(box);
    });
    EXPECT_EQ(ConfirmOkCancel(nullptr, "Table", "Delete record?"), c.confirmed);
  }
}

}  // namespace
}  // namespace xylor
