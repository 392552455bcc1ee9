// The window offscreen, in a home of its own (see main below): start-up, the
// model list, the parameters of the chosen model, the coefficient set, and
// "Calculate" without a connection.
#include "sql_batch/ui/form_xylorsql.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include "common/ui/prompts.h"
#include "common/ui/tests/gui_test_support.h"
#include "model/sun_rad.h"
#include "sql_batch/sql_batch.h"

namespace xylor::sqlbatch {
namespace {

// Answers every dialog at once and keeps the message boxes' texts.
class RecordingPrompts : public Prompts {
 public:
  int Exec(QDialog& dialog) override {
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
      messages << box->text();
    }
    return QDialog::Rejected;
  }
  QStringList messages;
};

class FormXYLORsql : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetUserPrompts(&prompts_); }
  void TearDown() override { SetUserPrompts(previous_); }

  template <typename T>
  T* Find(TFormXYLORsql& form, const char* name) {
    T* widget = form.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  RecordingPrompts prompts_;
  Prompts* previous_ = nullptr;
};

TEST_F(FormXYLORsql, ControlsModelsAndCoefficientSet) {
  TFormXYLORsql form;
  EXPECT_EQ(form.windowTitle(), "XYLOR MS SQL");
  const std::pair<const char*, const char*> buttons[] = {
      {"btnSettings", "Settings"}, {"btnConnect", "Connect"}, {"btnCalculate", "Calculate"}};
  for (const auto& [name, caption] : buttons) {
    SCOPED_TRACE(name);
    auto* button = Find<QPushButton>(form, name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), caption);
  }
  EXPECT_NE(Find<QPushButton>(form, "btnSQLcycle"), nullptr);
  EXPECT_EQ(Find<QLineEdit>(form, "EditTresult")->text(), "XYLOR");
  EXPECT_EQ(Find<QLineEdit>(form, "EditLimitDates")->text(), "Xylor_limits");
  EXPECT_EQ(Find<QPlainTextEdit>(form, "MemoSQLcycle")->toPlainText(), DefaultCycleSql);
  EXPECT_EQ(Find<QPlainTextEdit>(form, "MemoSQLdata")->toPlainText(), DefaultDataSql);
  auto* sun = Find<QComboBox>(form, "cbSun");
  ASSERT_EQ(sun->count(), 2);
  EXPECT_EQ(sun->itemText(0), "Rudolfov");
  EXPECT_EQ(sun->itemText(1), "Valmor");
  form.show();
  EXPECT_TRUE(Find<QProgressBar>(form, "ProgressBar")->isHidden());

  form.FormActivate();
  auto* models = Find<QComboBox>(form, "cbModel");
  ASSERT_EQ(models->count(), 2);
  EXPECT_EQ(models->itemText(0), "Beetle");
  EXPECT_EQ(models->currentIndex(), -1);

  models->setCurrentIndex(0);
  EXPECT_EQ(form.Params().StartDay, 100);
  EXPECT_EQ(form.Params().K, 600.5);
  EXPECT_TRUE(prompts_.messages.isEmpty()) << prompts_.messages.join('\n').toStdString();
  models->setCurrentIndex(1);  // no "IniVals.ini": start values and a warning
  EXPECT_EQ(form.Params().StartDay, TModelParams().StartDay);
  ASSERT_EQ(prompts_.messages.size(), 1) << prompts_.messages.join("\n").toStdString();
  EXPECT_TRUE(prompts_.messages[0].startsWith("Error of the ini load: "));

  sun->setCurrentIndex(1);
  EXPECT_STREQ(CurrentRadiationModelSet().Label, "Valmor");
  sun->setCurrentIndex(0);
  EXPECT_STREQ(CurrentRadiationModelSet().Label, "Rudolfov");

  prompts_.messages.clear();
  Find<QPushButton>(form, "btnCalculate")->click();
  EXPECT_EQ(prompts_.messages, QStringList{"Not connected"});
  EXPECT_TRUE(Find<QProgressBar>(form, "ProgressBar")->isHidden());
}

}  // namespace
}  // namespace xylor::sqlbatch

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!xylor::testing::PrepareTestHome(home)) {
    return 2;
  }
  QApplication application(argc, argv);
  if (!xylor::testing::BlockSettingsScopes(home)) {
    return 2;
  }

  const QString appData = home.path() + "/data/XYLOR/";
  QDir().mkpath(appData + "beetle");
  QFile list(appData + "modellist.ini");
  QFile ini(appData + "beetle/IniVals.ini");
  if (!list.open(QIODevice::WriteOnly) || !ini.open(QIODevice::WriteOnly)) {
    return 2;
  }
  list.write(("Beetle=" + appData + "beetle\nGone=" + appData + "gone/\n").toUtf8());
  list.close();
  ini.write("StartDay=100\nparameter_K=600.5\n");
  ini.close();

  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
