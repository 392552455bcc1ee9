// The critical values window offscreen: conversions both ways, the
// double-click shortcuts, mode edits, saving the modes and the plots.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtCharts/QChart>
#include <QtCharts/QXYSeries>

#include "charttools/form_graph.h"
#include "common/ui/tests/gui_test_support.h"
#include "critical_values/form_critical_values.h"
#include "statistics/distributions.h"
#include "statistics/omk_statistics.h"

namespace xylor {
namespace {

using testing::Child;
using testing::ScriptedPrompts;

class CriticalValuesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    delete FormGraph;
    for (auto d : {Distribution::Normal, Distribution::T, Distribution::Chi2, Distribution::F}) {
      SetLibraryMode(d, 1);
    }
    for (auto set :
         {::SetModeLibraryNormal, ::SetModeLibraryT, ::SetModeLibraryChi2, ::SetModeLibraryF}) {
      set(1);
    }
  }
  QLineEdit* E(const char* name) { return Child<QLineEdit>(&form_, name); }
  void Click(const char* name) { Child<QToolButton>(&form_, name)->click(); }
  TFormOMKCriticalValues form_;
};

TEST_F(CriticalValuesTest, ConvertsBothWaysAndTheValueWins) {
  EXPECT_EQ(form_.windowTitle(), "OMK Critical Values");
  E("EditNorm")->setText("1.96");
  Click("btnNorm");
  EXPECT_NEAR(E("EditNormPrc")->text().toDouble(), 97.5, 0.01);
  E("EditNorm")->clear();
  E("EditNormPrc")->setText("97.5");
  Click("btnNorm");
  EXPECT_NEAR(E("EditNorm")->text().toDouble(), 1.96, 0.001);

  // F: both degrees of freedom needed; without them nothing happens.
  E("EditF")->setText("4");
  Click("btnF");
  EXPECT_TRUE(E("EditFPrc")->text().isEmpty());
  E("EditN1")->setText("3");
  E("EditN2")->setText("10");
  Click("btnF");
  EXPECT_NEAR(E("EditFPrc")->text().toDouble(), 100 * Alpha_F(4, 3, 10), 1e-9);
  // t with df1 only.
  E("EditTPrc")->setText("97.5");
  Click("btnT");
  // The library's approximation of t(0.975, 3) = 3.182.
  EXPECT_NEAR(E("EditT")->text().toDouble(), static_cast<double>(Krit_t(0.975L, 3)), 1e-12);
  EXPECT_NEAR(E("EditT")->text().toDouble(), 3.182, 0.005);

  // A df that is not a number: its message, nothing computed.
  E("EditN1")->setText("3.5");
  E("EditChi")->setText("2");
  ScriptedPrompts prompts;
  prompts.OnDialog<QMessageBox>([](QMessageBox& box) {
    EXPECT_TRUE(box.text().contains("3.5")) << box.text().toStdString();
    box.button(QMessageBox::Ok)->click();
  });
  Click("btnChi");
  EXPECT_TRUE(E("EditChiPrc")->text().isEmpty());
}

TEST_F(CriticalValuesTest, DoubleClickShortcuts) {
  E("EditNormPrc")->setText("95");
  form_.EditDblClick(E("EditNormPrc"));
  EXPECT_EQ(E("EditNormPrc")->text(), "5");
  E("EditF")->setText("4");
  E("EditN1")->setText("3");
  E("EditN2")->setText("10");
  form_.EditDblClick(E("EditF"));
  EXPECT_EQ(E("EditF")->text(), "0.25");
  EXPECT_EQ(E("EditN1")->text(), "10");
  EXPECT_EQ(E("EditN2")->text(), "3");
  E("EditTPrc")->clear();
  form_.EditDblClick(E("EditTPrc"));
  EXPECT_TRUE(E("EditTPrc")->text().isEmpty());
}

TEST_F(CriticalValuesTest, ModeEditsAndSaving) {
  EXPECT_EQ(E("EditDllT")->text(), "1");
  E("EditDllT")->setText("0");
  // The statistics library and the chart tools' own statistics both change.
  EXPECT_EQ(::ReadModeLibraryT(), 0);
  EXPECT_EQ(LibraryMode(Distribution::T), 0);
  EXPECT_TRUE(E("EditDllT")->toolTip().startsWith("Library mode ID: "));
  ScriptedPrompts prompts;
  prompts.OnDialog<QMessageBox>([](QMessageBox& box) {
    EXPECT_EQ(box.text(), "Error ID: value must be between 0 and 3");
    box.button(QMessageBox::Ok)->click();
  });
  E("EditDllT")->setText("5");
  EXPECT_EQ(::ReadModeLibraryT(), 0);
  EXPECT_EQ(LibraryMode(Distribution::T), 0);

  QTemporaryDir dir;
  form_.SetSettingsFolder(dir.path());
  E("EditDllT")->setText("0");
  E("EditDllC")->clear();
  prompts.OnDialog<QMessageBox>([&dir](QMessageBox& box) {
    EXPECT_EQ(box.text(), "Setting was saved into " + dir.path() + "/OMKStatistics.ini");
    box.button(QMessageBox::Ok)->click();
  });
  Child<QPushButton>(&form_, "btnSaveSetting")->click();
  QFile file(dir.filePath("OMKStatistics.ini"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "LibraryMode-N=1\nLibraryMode-T=0\nLibraryMode-F=1\nEnsureVFdll=0\n");
}

TEST_F(CriticalValuesTest, PlotsAddSeriesToTheGraphWindow) {
  Click("btnGraphNorm");
  ASSERT_NE(FormGraph, nullptr);
  auto* normal = qobject_cast<QXYSeries*>(FormGraph->Chart()->series().at(0));
  EXPECT_EQ(normal->name(), "Normal");
  // From Krit(0.0001) in steps of |Krit(0.0001)| / 50 up to the first
  // probability above 0.9999: about 101 points, symmetric.
  ASSERT_GT(normal->count(), 90);
  EXPECT_NEAR(normal->at(0).x(), -3.719, 0.01);
  EXPECT_GT(normal->points().last().y(), 0.9999);

  E("EditN1")->setText("4");
  E("EditN2")->setText("12");
  Child<QCheckBox>(&form_, "cbInversion")->setChecked(true);
  Click("btnGraphF");
  auto* inverse = qobject_cast<QXYSeries*>(FormGraph->Chart()->series().at(1));
  EXPECT_EQ(inverse->name(), "F(4;12)");
  ASSERT_EQ(inverse->count(), 101);
  EXPECT_DOUBLE_EQ(inverse->at(0).x(), 0.0001);
  EXPECT_NEAR(inverse->at(100).x(), 0.9999, 1e-12);
  EXPECT_NEAR(inverse->at(50).y(), static_cast<double>(Krit_F(0.5, 4, 12)), 1e-9);
}

}  // namespace
}  // namespace xylor
