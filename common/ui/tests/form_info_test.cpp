// The program information window and the window placement in the settings key.
#include "common/ui/form_info.h"
#include "common/settings/app_directories.h"
#include "common/ui/select_directory.h"
#include "common/ui/tests/gui_test_support.h"
#include "common/ui/version_info.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace xylor {
namespace {

using testing::Child;
using testing::ScriptedPrompts;

// Reads the text of the QLabel child with the given object name.
QString Text(const QWidget* w, const char* name) {
  return Child<QLabel>(w, name)->text();
}

class FormInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // INI-format settings for both the system and the user scope are redirected into this test's
    // temporary directory, so stored keys and window places stay inside it.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir_.path() + "/m");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path() + "/u");
    // The build's version data is saved so TearDown can restore it after tests that replace it;
    // TearDown also resets the globals AutoCloseInfoForm and CommonOMKPath.
    built_ = ProgramVersionInfo();
  }
  void TearDown() override {
    SetProgramVersionInfo(built_);
    AutoCloseInfoForm = 10;
    CommonOMKPath.clear();
  }
  QTemporaryDir dir_;
  VersionInfo built_;
};

TEST(StandardVersion, Forms) {
  struct Case {
    QString in, out;
  } cases[] = {{"1.2.3.4", "1.2.0.0"}, {"12.34.5", "12.34.0.0"}, {"7", "7"},
               {".1.2", ".1.2"},       {"1.2", "1.2.0.0"},       {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    EXPECT_EQ(StandardVersion(c.in), c.out);
  }
}

// Empty title and comment arguments fall back to the build's version data, and the version
// argument "beta" is appended after FileVersion. The facts start with CompanyName and end with the
// application path, and empty values are left out.
TEST_F(FormInfoTest, TitleFromTheBuildsVersionData) {
  TFormInfo info;
  EXPECT_EQ(FormInfo, &info);
  info.SetTitle("", "", "2024", "beta");
  // Generated for this test program by xylor_version_info().
  EXPECT_EQ(Text(&info, "LblTitle"), "Program XYLORtest");
  EXPECT_EQ(Text(&info, "LblComment"), "Window tests");
  EXPECT_EQ(Text(&info, "LblVersion"), "Version " + built_.FileVersion + " beta");
  EXPECT_EQ(info.ProgramVersion(), StandardVersion(built_.FileVersion));
  EXPECT_EQ(info.GetCopyright(), built_.LegalCopyright);
  const QStringList& facts = info.Facts().Lines();
  ASSERT_GE(facts.size(), 2);
  EXPECT_EQ(facts.first(), "CompanyName=" + built_.CompanyName);
  EXPECT_TRUE(facts.last().startsWith("Application path="));
  EXPECT_FALSE(info.Facts().Contains("LegalTradeMarks"));  // empty values stay out
}

TEST_F(FormInfoTest, TitleWithoutVersionData) {
  SetProgramVersionInfo({});
  TFormInfo info;
  info.SetTitle("XYLOR", "MS SQL sever version", "2024", "2.3.4.5");
  EXPECT_EQ(Text(&info, "LblTitle"), "XYLOR");
  EXPECT_EQ(Text(&info, "LblComment"), "MS SQL sever version");
  EXPECT_EQ(Text(&info, "LblVersion"), "Version 2.3.4.5");
  EXPECT_EQ(info.ProgramVersion(), "2.3.0.0");
  EXPECT_EQ(info.GetCopyright(), QString::fromUtf8("Copyright \u00A9 OMK (2024)"));
}

TEST_F(FormInfoTest, FactsAndMoreInfo) {
  CommonOMKPath = "/opt/xylor/share/omk/";
  TFormInfo info;
  info.SetTitle("", "", "", "");
  info.AddFeature("IP", "192.0.2.1");
  EXPECT_EQ(info.Feature("IP"), "192.0.2.1");
  // Adding a feature with an empty value removes that fact.
  info.AddFeature("IP", "");
  EXPECT_FALSE(info.Facts().Contains("IP"));

  info.show();
  auto* more = Child<QPushButton>(&info, "BtnMore");
  EXPECT_TRUE(more->isVisible());
  EXPECT_FALSE(Child<QPushButton>(&info, "BtnAppDataDir")->isVisible());
  // Expected heights scale by logical DPI over 96: at 144 dpi the scale is 1.5, so the expanded
  // 392 becomes 588 and the collapsed 248 becomes 372.
  const double scale = info.logicalDpiY() / 96.0;
  more->click();
  EXPECT_EQ(more->text(), "<< Info");
  EXPECT_TRUE(Child<QPlainTextEdit>(&info, "MemoInfo")->isVisible());
  EXPECT_EQ(info.height(), static_cast<int>(392 * scale));
  // The CommonOMKPath feature is taken from the global once the extra information is opened.
  EXPECT_EQ(info.Feature("CommonOMKPath"), CommonOMKPath);
  more->click();
  EXPECT_EQ(more->text(), "More Info >>");
  EXPECT_EQ(info.height(), static_cast<int>(248 * scale));
  info.hide();

  // The window is hidden and shown again before the check; BtnAppDataDir shows only once an
  // AppDataDirectory feature exists.
  info.AddFeature("AppDataDirectory", dir_.path() + "/");
  info.show();
  EXPECT_TRUE(Child<QPushButton>(&info, "BtnAppDataDir")->isVisible());
}

// With AutoCloseInfoForm at 0, ShowTimeLimited(0) shows the window modally and returns false once
// OK is pressed. ShowTimeLimited(1) returns true, shows the window without modality, and it must
// hide itself within the three-second wait.
TEST_F(FormInfoTest, ShowTimeLimited) {
  TFormInfo info;
  info.SetTitle("", "", "", "");
  {
    SCOPED_TRACE("AutoCloseInfoForm 0 waits for OK");
    AutoCloseInfoForm = 0;
    ScriptedPrompts prompts;
    bool wasModal = false;
    prompts.OnDialog<TFormInfo>([&](TFormInfo& d) {
      EXPECT_EQ(&d, &info);
      wasModal = d.isModal() && d.isVisible();
      Child<QPushButton>(&d, "BtnOK")->click();
    });
    EXPECT_FALSE(info.ShowTimeLimited(0));
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(info.isVisible());
  }
  {
    SCOPED_TRACE("closes itself");
    EXPECT_TRUE(info.ShowTimeLimited(1));
    EXPECT_TRUE(info.isVisible());
    EXPECT_FALSE(info.isModal());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !info.isVisible(); }, 3000));
  }
}

// In the fresh settings store, OpenSettingsKey asks for the user through TFormUserParams. A second
// window opened over the same store reads the stored name without asking.
TEST_F(FormInfoTest, SettingsKeyAsksForTheUserOnce) {
  {
    TFormInfo info;
    info.SetTitle("", "", "", "3.1.0.7");
    ScriptedPrompts prompts;
    prompts.OnDialog<TFormUserParams>([](TFormUserParams& d) {
      Child<QLineEdit>(&d, "EditName")->setText("Eva");
      Child<QLineEdit>(&d, "EditCompany")->setText("Forest Inst.");
      Child<QPushButton>(&d, "BtnOK")->click();
    });
    SetProgramVersionInfo({});
    info.SetTitle("", "", "", "3.1.0.7");
    info.OpenSettingsKey("XYLOR");
    EXPECT_EQ(Text(&info, "LabelUser"), "User: Eva");
    EXPECT_EQ(Text(&info, "LabelCompany"), "Company: Forest Inst.");
    // The user's own key, though the machine-wide one could be written.
    EXPECT_EQ(info.Feature("RegisterKey"), "HKEY_CURRENT_USER\\Software\\OMK\\XYLOR\\3.1.0.0");
    // Either the IP fact is present or the IP feature is empty; both outcomes pass.
    EXPECT_TRUE(info.Facts().Contains("IP") || info.Feature("IP").isEmpty());
  }
  TFormInfo again;
  again.SetTitle("", "", "", "3.1.0.7");
  ScriptedPrompts noQuestion;  // a dialog now fails the test
  again.OpenSettingsKey("XYLOR");
  EXPECT_EQ(Text(&again, "LabelUser"), "User: Eva");
}

class FormPlacementTest : public FormInfoTest {
 protected:
  void SetUp() override {
    FormInfoTest::SetUp();
    info_.SetTitle("", "", "", "1.0.0.0");
    ASSERT_TRUE(info_.Reg().Open("XYLOR", "1.0.0.0"));
    screen_ = QGuiApplication::primaryScreen()->geometry();
    form_.resize(150, 100);
    form_.move(5, 6);
  }
  // Writes the four values, named Main plus Top, Left, Height and Width, that ReadRegisterFormSize
  // reads for the prefix "Main".
  void Store(int top, int left, int height, int width) {
    info_.SaveRegisterValue("MainTop", top);
    info_.SaveRegisterValue("MainLeft", left);
    info_.SaveRegisterValue("MainHeight", height);
    info_.SaveRegisterValue("MainWidth", width);
  }
  TFormInfo info_;
  QWidget form_;
  QRect screen_;
};

// A negative top means maximised. A left of 0 applies only the top and returns false. A size equal
// to the screen maximises. A left beyond the right edge is pulled back so the frame ends at the
// edge. No stored values returns false.
TEST_F(FormPlacementTest, RestoreRules) {
  {
    SCOPED_TRACE("negative top: maximised");
    Store(-8, 10, 100, 100);
    EXPECT_TRUE(info_.ReadRegisterFormSize("Main", &form_));
    EXPECT_TRUE(form_.isMaximized());
    // Each maximising case puts the widget back into a normal state and geometry, so the next case
    // starts from a normal window.
    form_.setWindowState(Qt::WindowNoState);
    form_.setGeometry(5, 6, 150, 100);
  }
  {
    SCOPED_TRACE("left 0 stops after the top");
    Store(40, 0, 300, 400);
    const int x = form_.x();
    EXPECT_FALSE(info_.ReadRegisterFormSize("Main", &form_));
    EXPECT_EQ(form_.y(), 40);
    EXPECT_EQ(form_.x(), x);
    EXPECT_EQ(form_.size(), QSize(150, 100));
  }
  {
    SCOPED_TRACE("as large as the screen: maximised");
    Store(10, 10, screen_.height(), screen_.width());
    EXPECT_TRUE(info_.ReadRegisterFormSize("Main", &form_));
    EXPECT_TRUE(form_.isMaximized());
    form_.setWindowState(Qt::WindowNoState);
  }
  {
    SCOPED_TRACE("beyond the right edge: pulled back");
    Store(10, screen_.width() + 50, 120, 200);
    EXPECT_TRUE(info_.ReadRegisterFormSize("Main", &form_));
    EXPECT_EQ(form_.size(), QSize(200, 120));
    // Its frame too, as far as the window manager has added one.
    EXPECT_EQ(form_.x(), screen_.width() - form_.frameGeometry().width());
    EXPECT_EQ(form_.y(), 10);
  }
  {
    SCOPED_TRACE("nothing stored");
    EXPECT_FALSE(info_.ReadRegisterFormSize("Other", &form_));
  }
}

TEST_F(FormPlacementTest, WriteThenRead) {
  form_.move(33, 44);
  form_.resize(210, 160);
  ASSERT_TRUE(info_.WriteRegisterFormSize("Main", &form_));
  QWidget other;
  ASSERT_TRUE(info_.ReadRegisterFormSize("Main", &other));
  EXPECT_EQ(other.pos(), QPoint(33, 44));
  EXPECT_EQ(other.size(), QSize(210, 160));

  // A maximised window is written so that reading it back maximises the new widget.
  form_.setWindowState(Qt::WindowMaximized);
  ASSERT_TRUE(info_.WriteRegisterFormSize("Main", &form_));
  QWidget third;
  ASSERT_TRUE(info_.ReadRegisterFormSize("Main", &third));
  EXPECT_TRUE(third.isMaximized());
}

// A window under RememberPlacement comes back where it was left, and within
// the screen's available area whatever was remembered (a place from a larger
// or differently scaled screen); a window pushed above the screen is never
// written as maximised.
TEST_F(FormPlacementTest, RememberedWindowsStayOnScreen) {
  // RememberPlacement works through the global FormInfo, which info_ became when it was
  // constructed.
  ASSERT_EQ(FormInfo, &info_);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  {
    QWidget side;
    RememberPlacement(&side, "Side");
    side.show();
    // The geometry set before hide is what a second window under the same name must get when it is
    // shown.
    side.setGeometry(60, 70, 220, 140);
    side.hide();
  }
  {
    QWidget again;
    RememberPlacement(&again, "Side");
    again.show();
    EXPECT_EQ(again.geometry(), QRect(60, 70, 220, 140));
  }
  struct Case {
    const char* name;
    int top, left, height, width;
  } cases[] = {
      {"beyond the bottom right", area.height() + 100, area.width() + 200, 150, 250},
      {"wider than the screen", 10, 10, 100, area.width() + 300},
      {"taller than the screen", 10, 10, area.height() + 50, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    info_.SaveRegisterValue("CaseTop", c.top);
    info_.SaveRegisterValue("CaseLeft", c.left);
    info_.SaveRegisterValue("CaseHeight", c.height);
    info_.SaveRegisterValue("CaseWidth", c.width);
    QWidget window;
    RememberPlacement(&window, "Case");
    window.show();
    // Every stored place, however far off-screen or oversized, must end up with its whole frame
    // inside the available area.
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << window.x() << "," << window.y() << " " << window.width() << "x" << window.height();
  }
  // Nothing remembered: a default size too large still fits.
  QWidget large;
  // With nothing stored, a default geometry that is wider than the area and starts at a negative
  // offset must still be brought inside.
  large.setGeometry(-117, -80, area.width() + 40, 200);
  RememberPlacement(&large, "Large");
  large.show();
  EXPECT_TRUE(area.contains(large.frameGeometry()));
  large.move(30, -60);
  ASSERT_TRUE(info_.WriteRegisterFormSize("Large", &large));
  int top = -1;
  ASSERT_TRUE(info_.ReadRegisterValue("LargeTop", top));
  // A normal window pushed above the screen is stored with top 0, not with the negative top that a
  // later read would take as maximised.
  EXPECT_EQ(top, 0);
}

}  // namespace
}  // namespace xylor
