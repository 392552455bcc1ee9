// The choice, directory and user-parameter dialogs, and the message-box sink,
// answered by the tests.
#include "common/message_sink.h"
#include "common/ui/message_box_sink.h"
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

namespace xylor {
namespace {

using testing::Child;
using testing::WhenDialogOpens;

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
  const QStringList odd = {"a;b", "q\"t", "/home/x/"};
  EXPECT_EQ(SplitCaseItems(JoinCaseItems(odd)), odd);
}

TEST(SelectCase, OkReturnsTheCheckedItem) {
  WhenDialogOpens<TFormSelectCase>([](TFormSelectCase* d) {
    EXPECT_EQ(d->windowTitle(), "Caption");
    EXPECT_EQ(Child<QGroupBox>(d, "RadioGroup")->title(), "Group");
    EXPECT_FALSE(Child<QPushButton>(d, "BtnAdd")->isVisible());
    EXPECT_TRUE(Child<QRadioButton>(d, "Item1")->isChecked());
    // Never smaller than the design minimum.
    EXPECT_GE(d->width(), 223);
    EXPECT_GE(d->height(), 140);
    Child<QRadioButton>(d, "Item2")->click();
    Child<QPushButton>(d, "BtnOK")->click();
  });
  EXPECT_EQ(SelectCase(nullptr, "Caption", "Group", "a;b;c", 1), 2);
}

TEST(SelectCase, ClosingWithoutOkIsTheDefaultOrNoChoice) {
  WhenDialogOpens<TFormSelectCase>([](TFormSelectCase* d) {
    Child<QRadioButton>(d, "Item0")->click();
    d->close();  // the close box
  });
  EXPECT_EQ(SelectCase(nullptr, "C", "G", "a;b;c", 2), 2);

  WhenDialogOpens<TFormSelectCase>(
      [](TFormSelectCase* d) { Child<QPushButton>(d, "BtnCancel")->click(); });
  EXPECT_EQ(SelectCaseChoice(nullptr, "C", "G", "a;b;c", 0), std::nullopt);

  WhenDialogOpens<TFormSelectCase>(
      [](TFormSelectCase* d) { Child<QPushButton>(d, "BtnOK")->click(); });
  EXPECT_EQ(SelectCaseChoice(nullptr, "C", "G", "a;b;c", 0), 0);
}

TEST(SelectCase, AddAppendsSelectsAndHidesAdd) {
  WhenDialogOpens<TFormSelectCase>([](TFormSelectCase* d) {
    const int before = d->width();
    WhenDialogOpens<QInputDialog>([](QInputDialog* input) {
      EXPECT_EQ(input->labelText(), "Add item");
      input->setTextValue("A much longer item that widens the window");
      input->accept();
    });
    Child<QPushButton>(d, "BtnAdd")->click();
    EXPECT_EQ(d->Items().size(), 3);
    EXPECT_TRUE(Child<QRadioButton>(d, "Item2")->isChecked());
    EXPECT_FALSE(Child<QPushButton>(d, "BtnAdd")->isVisible());
    EXPECT_GT(d->width(), before);
    Child<QPushButton>(d, "BtnOK")->click();
  });
  EXPECT_EQ(SelectCase(nullptr, "C", "G", "a;b", 0, true), 2);
}

TEST(SelectDirectoryExt, StartsAtTheFirstExistingDirectory) {
  QTemporaryDir dir;
  const QString start = dir.path() + "/missing/deeper";
  WhenDialogOpens<TFormSelectDirectory>([&](TFormSelectDirectory* d) {
    EXPECT_EQ(Child<QLineEdit>(d, "EditDir")->text(), dir.path() + "/");
    EXPECT_EQ(Child<QLabel>(d, "LblCaption")->text(), "Common OMK directory");
    Child<QLineEdit>(d, "EditDir")->setText(start);  // need not exist
    Child<QPushButton>(d, "BtnOK")->click();
  });
  EXPECT_EQ(SelectDirectoryExt(start, "Common OMK directory"), start);

  WhenDialogOpens<TFormSelectDirectory>(
      [](TFormSelectDirectory* d) { Child<QPushButton>(d, "BtnCancel")->click(); });
  EXPECT_EQ(SelectDirectoryExt(dir.path(), "x"), "");
}

TEST(SetUserParams, OkNeedsANameAndCancelKeepsTheArguments) {
  QString name = "old", company = "old co";
  WhenDialogOpens<TFormUserParams>([](TFormUserParams* d) {
    EXPECT_EQ(d->windowTitle(), "User parameters");
    Child<QLineEdit>(d, "EditName")->clear();
    EXPECT_FALSE(Child<QPushButton>(d, "BtnOK")->isEnabled());
    Child<QLineEdit>(d, "EditName")->setText("Eva");
    Child<QLineEdit>(d, "EditCompany")->setText("Forest Inst.");
    Child<QPushButton>(d, "BtnCancel")->click();
  });
  EXPECT_FALSE(SetUserParams(name, company));
  EXPECT_EQ(name, "old");
  EXPECT_EQ(company, "old co");

  WhenDialogOpens<TFormUserParams>([](TFormUserParams* d) {
    Child<QLineEdit>(d, "EditName")->setText("Eva");
    Child<QLineEdit>(d, "EditCompany")->setText("");
    Child<QPushButton>(d, "BtnOK")->click();
  });
  EXPECT_TRUE(SetUserParams(name, company));
  EXPECT_EQ(name, "Eva");
  EXPECT_EQ(company, "");
}

TEST(MessageBoxSink, ShowsTheTextWithTheRightIcon) {
  InstallMessageBoxSink();
  struct Case {
    MessageKind kind;
    QMessageBox::Icon icon;
  } cases[] = {{MessageKind::Information, QMessageBox::Information},
               {MessageKind::Warning, QMessageBox::Warning},
               {MessageKind::Error, QMessageBox::Critical}};
  for (const Case& c : cases) {
    QMessageBox::Icon shown = QMessageBox::NoIcon;
    QString text;
    WhenDialogOpens<QMessageBox>([&](QMessageBox* box) {
      shown = box->icon();
      text = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    ShowMessage(c.kind, "Cannot load SunPath.DLL. This functionality is disabled!");
    EXPECT_EQ(shown, c.icon);
    EXPECT_EQ(text, "Cannot load SunPath.DLL. This functionality is disabled!");
  }
  SetMessageSink({});
}

}  // namespace
}  // namespace xylor
