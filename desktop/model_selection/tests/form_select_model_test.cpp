// The "Select model" window offscreen: each command's effect on the list file
// written when the window closes, the "Save" button, the returned model, and
// the file's replacement when it succeeds and when it cannot be written.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "common/message_sink.h"
#include "common/ui/select_directory.h"
#include "common/ui/tests/gui_test_support.h"
#include "desktop/model_selection/form_select_model.h"

namespace xylor::desktop {
namespace {

using xylor::testing::Child;
using xylor::testing::ScriptedPrompts;

// "@" stands for the test's directory, which holds the model directories 1,
// 2 and 3, so the directory dialog can start in them.
const QByteArray kList = "Gamma=@/3\nAlpha=@/1\nbeta=@/2/\n";

// Makes the directory refuse new files for its lifetime: read-only, or, for
// root (whom permissions do not stop), no free file descriptor at all.
class WritesRefused {
 public:
  // The sanitizers probe memory through a pipe on their checks, which fails
  // without a free file descriptor; then only a non-root run can refuse writes.
  static bool Possible() {
#if defined(__SANITIZE_ADDRESS__)
    return ::geteuid() != 0;
#else
    return true;
#endif
  }
  explicit WritesRefused(const QString& dir) : dir_(dir) {
    if (::geteuid() != 0) {
      QFile::setPermissions(dir_, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
      return;
    }
    const int lowest = ::open("/dev/null", O_RDONLY);
    ::close(lowest);
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = static_cast<rlim_t>(lowest);
    limited_ = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
  }
  ~WritesRefused() {
    if (limited_) {
      ::setrlimit(RLIMIT_NOFILE, &saved_);
    } else {
      QFile::setPermissions(
          dir_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
  }
  WritesRefused(const WritesRefused&) = delete;
  WritesRefused& operator=(const WritesRefused&) = delete;

 private:
  QString dir_;
  rlimit saved_{};
  bool limited_ = false;
};

class FormSelectModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    list_ = dir_.filePath("modellist.ini");
    for (const char* model : {"1", "2", "3"}) {
      ASSERT_TRUE(QDir(dir_.path()).mkdir(model));
    }
    previousSink_ =
        SetMessageSink([this](MessageKind, const std::string& text) { messages_.push_back(text); });
  }
  void TearDown() override { SetMessageSink(previousSink_); }

  void Write(const QByteArray& text) {
    QFile f(list_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(text).replace('@', dir_.path().toUtf8()));
  }
  // The list file with the test's directory shown as "@".
  std::string Read() const {
    QFile f(list_);
    return f.open(QIODevice::ReadOnly)
               ? f.readAll().replace(dir_.path().toUtf8(), "@").toStdString()
               : std::string("<unreadable>");
  }
  static QTableWidget* Grid(const QWidget& form) {
    return Child<QTableWidget>(&form, "GridModels");
  }
  static void SelectRow(const QWidget& form, int visualRow) {
    QTableWidget* grid = Grid(form);
    grid->setCurrentCell(grid->verticalHeader()->logicalIndex(visualRow), 0);
  }
  // The answer of the directory dialog, checked to start where it should; a
  // null choice cancels.
  void AnswerDirectory(ScriptedPrompts& prompts, QString start, const QString& chosen) const {
    start.replace(u'@', dir_.path());
    prompts.OnDialog<TFormSelectDirectory>([=](TFormSelectDirectory& dialog) {
      EXPECT_EQ(Child<QLabel>(&dialog, "LblCaption")->text(), "Model directory");
      EXPECT_EQ(Child<QLineEdit>(&dialog, "EditDir")->text(), start);
      if (chosen.isNull()) {
        dialog.reject();
      } else {
        Child<QLineEdit>(&dialog, "EditDir")->setText(chosen);
        dialog.accept();
      }
    });
  }
  // The answer of an input box: null text cancels.
  static void AnswerText(ScriptedPrompts& prompts, const QString& caption, const QString& label,
                         const QString& proposed, const QString& typed) {
    prompts.OnDialog<QInputDialog>([=](QInputDialog& dialog) {
      EXPECT_EQ(dialog.windowTitle(), caption);
      EXPECT_EQ(dialog.labelText(), label);
      EXPECT_EQ(dialog.textValue(), proposed);
      if (typed.isNull()) {
        dialog.reject();
      } else {
        dialog.setTextValue(typed);
        dialog.accept();
      }
    });
  }

  QTemporaryDir dir_;
  QString list_;
  std::vector<std::string> messages_;
  MessageSink previousSink_;
};

// Each command as the user gives it, then the window closed by its title bar:
// the list is written exactly when something changed, without a question.
TEST_F(FormSelectModelTest, CommandsMarkTheListModifiedAndClosingSavesIt) {
  struct Case {
    const char* id;
    std::function<void(QDialog&, ScriptedPrompts&)> act;
    QByteArray file;  // after closing; the unchanged list when nothing was modified
  };
  const auto click = [](QDialog& form, const char* name) {
    Child<QPushButton>(&form, name)->click();
  };
  const auto trigger = [](QDialog& form, const char* name) {
    Child<QAction>(&form, name)->trigger();
  };
  const Case cases[] = {
      {"rename: blanks become underscores",
       [&](QDialog& f, ScriptedPrompts& p) {
         SelectRow(f, 1);
         AnswerText(p, "Re-name model", "Line 1", "Alpha", "my model");
         trigger(f, "miRename");
       },
       "Gamma=@/3\nmy_model=@/1\nbeta=@/2/\n"},
      {"rename to nothing",
       [&](QDialog& f, ScriptedPrompts& p) {
         AnswerText(p, "Re-name model", "Line 0", "Gamma", "");
         trigger(f, "miRename");
       },
       "_=@/3\nAlpha=@/1\nbeta=@/2/\n"},
      {"rename cancelled",
       [&](QDialog& f, ScriptedPrompts& p) {
         AnswerText(p, "Re-name model", "Line 0", "Gamma", QString());
         trigger(f, "miRename");
       },
       kList},
      {"add model",
       [&](QDialog& f, ScriptedPrompts& p) {
         AnswerDirectory(p, "@", "/m/new/");
         AnswerText(p, "New model", "Model name", "Model3", "new one");
         click(f, "btnAdd");
         EXPECT_EQ(Grid(f)->currentRow(), 3);
       },
       kList + "new_one=/m/new/\n"},
      {"add model, directory cancelled",
       [&](QDialog& f, ScriptedPrompts& p) {
         AnswerDirectory(p, "@", QString());
         click(f, "btnAdd");
         EXPECT_EQ(Grid(f)->rowCount(), 3);
       },
       kList},
      {"add model, name cancelled",
       [&](QDialog& f, ScriptedPrompts& p) {
         AnswerDirectory(p, "@", "/m/new/");
         AnswerText(p, "New model", "Model name", "Model3", QString());
         click(f, "btnAdd");
         EXPECT_EQ(Grid(f)->rowCount(), 3);
       },
       kList},
      {"directory",
       [&](QDialog& f, ScriptedPrompts& p) {
         SelectRow(f, 2);
         AnswerDirectory(p, "@/2/", "/m/other/");
         click(f, "btnDirectory");
       },
       "Gamma=@/3\nAlpha=@/1\nbeta=/m/other/\n"},
      {"change directory from the menu",
       [&](QDialog& f, ScriptedPrompts& p) {
         AnswerDirectory(p, "@/3", "/m/4");
         trigger(f, "miChangeDirectory");
       },
       "Gamma=/m/4\nAlpha=@/1\nbeta=@/2/\n"},
      {"directory cancelled keeps the model",
       [&](QDialog& f, ScriptedPrompts& p) {
         SelectRow(f, 1);
         AnswerDirectory(p, "@/1", QString());
         click(f, "btnDirectory");
       },
       kList},
      {"sort ignores letter case", [&](QDialog& f, ScriptedPrompts&) { click(f, "btnSort"); },
       "Alpha=@/1\nbeta=@/2/\nGamma=@/3\n"},
      {"sort keeps a directory with a semicolon",
       [&](QDialog& f, ScriptedPrompts& p) {
         AnswerDirectory(p, "@/3", "/m/a;b");
         click(f, "btnDirectory");
         click(f, "btnSort");
         EXPECT_EQ(Grid(f)->columnCount(), 2);
       },
       "Alpha=@/1\nbeta=@/2/\nGamma=/m/a;b\n"},
      {"drag a row",
       [&](QDialog& f, ScriptedPrompts&) { Grid(f)->verticalHeader()->moveSection(2, 0); },
       "beta=@/2/\nGamma=@/3\nAlpha=@/1\n"},
      {"drag, rename the dragged row, sort",
       [&](QDialog& f, ScriptedPrompts& p) {
         Grid(f)->verticalHeader()->moveSection(0, 2);  // Gamma to the end
         SelectRow(f, 2);
         AnswerText(p, "Re-name model", "Line 2", "Gamma", "aaa");
         trigger(f, "miRename");
         click(f, "btnSort");
       },
       "aaa=@/3\nAlpha=@/1\nbeta=@/2/\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Write(kList);
    const bool changes = c.file != kList;
    ScriptedPrompts prompts;
    prompts.OnDialog<TFormSelectModel>([&](TFormSelectModel& form) {
      EXPECT_FALSE(form.Modified());
      EXPECT_FALSE(Child<QPushButton>(&form, "btnSave")->isEnabled());
      c.act(form, prompts);
      EXPECT_EQ(form.Modified(), changes);
      EXPECT_EQ(Child<QPushButton>(&form, "btnSave")->isEnabled(), changes);
      EXPECT_EQ(Read(), kList.toStdString()) << "written before closing";
      form.close();
    });
    SelectModel(list_);
    EXPECT_EQ(Read(), c.file.toStdString());
    EXPECT_TRUE(messages_.empty());
  }
}

TEST_F(FormSelectModelTest, ShowsTheListInItsColumns) {
  Write(kList);
  TFormSelectModel form(list_);
  ASSERT_TRUE(form.LoadList());
  form.show();
  QTableWidget* grid = Grid(form);
  ASSERT_EQ(grid->rowCount(), 3);
  EXPECT_EQ(grid->item(2, 0)->text(), "beta");
  EXPECT_EQ(grid->item(2, 1)->text(), dir_.path() + "/2/");
  EXPECT_EQ(grid->columnWidth(0), TFormSelectModel::kColumnWidth);
  EXPECT_EQ(grid->rowHeight(0), TFormSelectModel::kRowHeight);
  // The directory column takes the rest of the grid.
  EXPECT_EQ(grid->columnWidth(0) + grid->columnWidth(1), grid->viewport()->width());
  // A long path is cut in its middle, whole in its tool tip, also after a sort.
  EXPECT_EQ(grid->textElideMode(), Qt::ElideMiddle);
  Child<QPushButton>(&form, "btnSort")->click();
  for (int row = 0; row < grid->rowCount(); ++row) {
    EXPECT_EQ(grid->item(row, 1)->toolTip(), grid->item(row, 1)->text()) << row;
  }
}

TEST_F(FormSelectModelTest, SaveWritesAtOnceAndClosingUnchangedWritesNothing) {
  Write(kList);
  TFormSelectModel form(list_);
  ASSERT_TRUE(form.LoadList());
  form.show();
  Child<QPushButton>(&form, "btnSort")->click();
  auto* save = Child<QPushButton>(&form, "btnSave");
  ASSERT_TRUE(save->isEnabled());
  save->click();
  EXPECT_EQ(Read(), "Alpha=@/1\nbeta=@/2/\nGamma=@/3\n");
  EXPECT_FALSE(form.Modified());
  EXPECT_FALSE(save->isEnabled());
  Write("Other=/o\n");  // changed behind the window's back: closing leaves it
  form.close();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Read(), "Other=/o\n");
}

TEST_F(FormSelectModelTest, ReturnsTheCurrentModelWithItsLineInTheFile) {
  Write("Alpha=/m/1\n\nno directory=\nbeta=/m/2/\n");
  {
    ScriptedPrompts prompts;
    prompts.OnDialog<TFormSelectModel>([&](TFormSelectModel& form) {
      // A double click selects; the blank line goes when the list is saved.
      QTableWidget* grid = Grid(form);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
      const QPoint cell = grid->visualRect(grid->model()->index(3, 1)).center();
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
      EXPECT_EQ(grid->currentRow(), 3);
      QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell);
      EXPECT_FALSE(form.isVisible());
      EXPECT_FALSE(form.Modified());
    });
    const std::optional<SelectedModel> model = SelectModel(list_);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->name, "beta");
    EXPECT_EQ(model->directory, "/m/2/");
    EXPECT_EQ(model->id, 3);
  }
  {
    ScriptedPrompts prompts;
    prompts.OnDialog<TFormSelectModel>([&](TFormSelectModel& form) {
      SelectRow(form, 2);
      Child<QPushButton>(&form, "btnSelect")->click();
    });
    const std::optional<SelectedModel> model = SelectModel(list_);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->name, "no_directory");
    EXPECT_EQ(model->directory, "");  // the main window treats it as missing
    EXPECT_EQ(model->id, -1);
  }
  {
    // No list yet: an empty window, "Select" does nothing, closing gives nothing.
    ASSERT_TRUE(QFile::remove(list_));
    ScriptedPrompts prompts;
    prompts.OnDialog<TFormSelectModel>([&](TFormSelectModel& form) {
      EXPECT_EQ(Grid(form)->rowCount(), 0);
      Child<QPushButton>(&form, "btnSelect")->click();
      EXPECT_TRUE(form.isVisible());
      form.close();
    });
    EXPECT_FALSE(SelectModel(list_));
    EXPECT_FALSE(QFile::exists(list_));
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(FormSelectModelTest, SavingReplacesTheFileWholeAndKeepsItsLineBreaks) {
  Write("Alpha=/m/1\r\nbeta=/m/2/\r\n");
  struct stat before {};
  ASSERT_EQ(::stat(list_.toLocal8Bit().constData(), &before), 0);
  TFormSelectModel form(list_);
  ASSERT_TRUE(form.LoadList());
  Grid(form)->verticalHeader()->moveSection(1, 0);
  ASSERT_TRUE(form.SaveList());
  EXPECT_EQ(Read(), "beta=/m/2/\r\nAlpha=/m/1\r\n");
  struct stat after {};
  ASSERT_EQ(::stat(list_.toLocal8Bit().constData(), &after), 0);
  // A new file renamed over the old one, never the old one rewritten in place.
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"modellist.ini"});
}

TEST_F(FormSelectModelTest, AListThatCannotBeWrittenStaysAsItWasAndTheChangesStayShown) {
  if (!WritesRefused::Possible()) {
    GTEST_SKIP() << "root under the sanitizers: no way to refuse writes here";
  }
  Write(kList);
  TFormSelectModel form(list_);
  ASSERT_TRUE(form.LoadList());
  form.show();
  Child<QPushButton>(&form, "btnSort")->click();
  {
    WritesRefused refused(dir_.path());
    EXPECT_FALSE(form.SaveList());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("modellist.ini"), std::string::npos) << messages_[0];
    // The first close keeps the window and its changes; the second discards.
    form.close();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.Modified());
    EXPECT_TRUE(Child<QPushButton>(&form, "btnSave")->isEnabled());
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_NE(messages_[1].find("Close the window again"), std::string::npos) << messages_[1];
    form.close();
    EXPECT_FALSE(form.isVisible());
  }
  EXPECT_EQ(Read(), kList.toStdString());
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"modellist.ini"});
}

TEST_F(FormSelectModelTest, AListThatCannotBeReadIsNeverWrittenOver) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir("modellist.ini"));  // unreadable, also for root
  TFormSelectModel form(list_);
  EXPECT_FALSE(form.LoadList());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("modellist.ini"), std::string::npos) << messages_[0];
  for (const char* name : {"btnAdd", "btnDirectory", "btnSort", "btnSave"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Child<QPushButton>(&form, name)->isEnabled());
  }
  form.show();
  form.close();
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(QFileInfo(list_).isDir());
  EXPECT_EQ(messages_.size(), 1u);
}

}  // namespace
}  // namespace xylor::desktop
