// The critical values window offscreen: conversions both ways, the
// double-click shortcuts, mode edits, saving the modes and the plots.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QXYSeries>
#include <set>

#include <unistd.h>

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
  QLabel* L(const char* name) { return Child<QLabel>(&form_, name); }
  // Saves into a fresh folder and answers the confirmation; the file's text.
  QByteArray Save() {
    QTemporaryDir dir;
    form_.SetSettingsFolder(dir.path());
    ScriptedPrompts prompts;
    prompts.OnDialog<QMessageBox>([&dir](QMessageBox& box) {
      EXPECT_EQ(box.text(), "Setting was saved into " + dir.path() + "/OMKStatistics.ini");
      box.button(QMessageBox::Ok)->click();
    });
    Child<QPushButton>(&form_, "btnSaveSetting")->click();
    QFile file(dir.filePath("OMKStatistics.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(not written)");
  }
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

TEST_F(CriticalValuesTest, RejectedModesGoBackToTheModeInEffectAndAreNeverSaved) {
  E("EditDllT")->setText("0");
  const QString tip = E("EditDllT")->toolTip();
  {
    ScriptedPrompts prompts;
    prompts.OnDialog<QMessageBox>([](QMessageBox& box) {
      EXPECT_EQ(box.text(), "Error ID: value must be between 0 and 3");
      box.button(QMessageBox::Ok)->click();
    });
    E("EditDllT")->setText("5");
  }
  EXPECT_EQ(E("EditDllT")->text(), "0");
  EXPECT_EQ(E("EditDllT")->toolTip(), tip);
  {
    ScriptedPrompts prompts;
    prompts.OnDialog<QMessageBox>([](QMessageBox& box) {
      EXPECT_TRUE(box.text().contains("'x' is not a valid integer value"))
          << box.text().toStdString();
      box.button(QMessageBox::Ok)->click();
    });
    E("EditDllT")->setText("x");
  }
  EXPECT_EQ(E("EditDllT")->text(), "0");
  EXPECT_EQ(::ReadModeLibraryT(), 0);
  EXPECT_EQ(LibraryMode(Distribution::T), 0);
  EXPECT_NE(::Krit_t(0.9L, 5), StatisticsMissingValue);
  EXPECT_EQ(Save(),
            "LibraryMode-N=1\nLibraryMode-T=0\nLibraryMode-C=1\nLibraryMode-F=1\nEnsureVFdll=0\n");
}

TEST_F(CriticalValuesTest, AModeThatIsNoLibraryIsReportedKeptAndNotSaved) {
  // From a settings file with LibraryMode-C=12: the edit cannot show it (one
  // digit), must not turn it into a library of its own, nor save it.
  ::SetModeLibraryChi2(12);
  ScriptedPrompts prompts;
  prompts.OnDialog<QMessageBox>([](QMessageBox& box) {
    EXPECT_EQ(box.text(), "Error ID: value must be between 0 and 3");
    box.button(QMessageBox::Ok)->click();
  });
  TFormOMKCriticalValues form;
  EXPECT_EQ(Child<QLineEdit>(&form, "EditDllC")->text(), "");
  EXPECT_EQ(::ReadModeLibraryC(), 12);
  QTemporaryDir dir;
  form.SetSettingsFolder(dir.path());
  prompts.OnDialog<QMessageBox>([](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
  Child<QPushButton>(&form, "btnSaveSetting")->click();
  QFile file(dir.filePath("OMKStatistics.ini"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "LibraryMode-N=1\nLibraryMode-T=1\nLibraryMode-F=1\nEnsureVFdll=0\n");
}

// The settings file is replaced as itself: a link keeps pointing at the saved
// file, a read-only file or one with a second name is refused with the
// reason, and nothing says it was saved.
TEST_F(CriticalValuesTest, SavingReplacesTheSettingsFileItselfOrSaysWhyNot) {
  QTemporaryDir dir;
  const QString ini = dir.filePath("OMKStatistics.ini");
  const QString shared = dir.filePath("shared.ini");
  form_.SetSettingsFolder(dir.path());
  auto saveAnswering = [this](const QString& expected) {
    ScriptedPrompts prompts;
    prompts.OnDialog<QMessageBox>([expected](QMessageBox& box) {
      EXPECT_TRUE(box.text().contains(expected)) << box.text().toStdString();
      box.button(QMessageBox::Ok)->click();
    });
    Child<QPushButton>(&form_, "btnSaveSetting")->click();
  };
  auto text = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
  };
  const QByteArray saved =
      "LibraryMode-N=1\nLibraryMode-T=1\nLibraryMode-C=1\nLibraryMode-F=1\nEnsureVFdll=0\n";

  ASSERT_TRUE(QFile(shared).open(QIODevice::WriteOnly));
  ASSERT_TRUE(QFile::link("shared.ini", ini));
  saveAnswering(QStringLiteral("Setting was saved into "));
  EXPECT_TRUE(QFileInfo(ini).isSymLink());
  EXPECT_EQ(text(shared), saved);

  QFile::remove(ini);
  {
    QFile old(shared);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("EnsureVFdll=1\n");
  }
  ASSERT_EQ(::link(QFile::encodeName(shared).constData(), QFile::encodeName(ini).constData()), 0);
  saveAnswering(QStringLiteral("2 names (hard links)"));
  EXPECT_EQ(text(shared), "EnsureVFdll=1\n");
  EXPECT_EQ(text(ini), "EnsureVFdll=1\n");

  QFile::remove(ini);
  {
    QFile old(ini);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("EnsureVFdll=1\n");
  }
  QFile::setPermissions(ini,
                        QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
  saveAnswering(QStringLiteral("read-only (permissions 0444)"));
  EXPECT_EQ(text(ini), "EnsureVFdll=1\n");
}

TEST_F(CriticalValuesTest, ReferenceBesideAnswersMoreThanATenthOfAPercentOff) {
  // Published: t(0.975; 1) = 12.706, chi2(0.05; 1) = 0.00393,
  // F(0.95; 2, 1) = 199.5, F(0.9999; 10, 3) = 602.8 (mode 1: the marker).
  const struct {
    const char *df1, *df2, *probabilityEdit, *probability, *valueEdit, *button, *label;
    double approximation, reference, tolerance;
  } cases[] = {
      {"1", "", "EditTPrc", "97.5", "EditT", "btnT", "LblRefT", 11.31, 12.706, 0.0005},
      {"1", "", "EditChiPrc", "5", "EditChi", "btnChi", "LblRefChi", 0.165, 0.00393, 0.000005},
      {"2", "1", "EditFPrc", "95", "EditF", "btnF", "LblRefF", 6.45e7, 199.5, 0.05},
      {"10", "3", "EditFPrc", "99.99", "EditF", "btnF", "LblRefF", -9999.9999, 602.8, 0.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + std::string(" ") + c.probability);
    E("EditN1")->setText(c.df1);
    E("EditN2")->setText(c.df2);
    E(c.valueEdit)->clear();
    E(c.probabilityEdit)->setText(c.probability);
    Click(c.button);
    const double value = E(c.valueEdit)->text().toDouble();
    EXPECT_NEAR(value / c.approximation, 1, 0.01) << value;
    QLabel* label = L(c.label);
    ASSERT_FALSE(label->isHidden());
    ASSERT_TRUE(label->text().startsWith("reference ")) << label->text().toStdString();
    EXPECT_NEAR(label->text().mid(10).toDouble(), c.reference, c.tolerance);
    EXPECT_TRUE(label->toolTip().contains("library mode 1 (Algorithm 322, Halvard (1968))"));
    EXPECT_TRUE(label->toolTip().contains("more than 0.1 %"));
  }
  // Other numbers: the reference goes. Close enough: none.
  E("EditN1")->setText("10");
  EXPECT_TRUE(L("LblRefT")->isHidden());
  E("EditTPrc")->setText("97.5");
  E("EditT")->clear();
  Click("btnT");
  EXPECT_NEAR(E("EditT")->text().toDouble(), 2.228, 0.001);
  EXPECT_TRUE(L("LblRefT")->isHidden());

  // Probabilities too, in percent: library 0 at t = 12.706 with one degree.
  E("EditN1")->setText("1");
  E("EditDllT")->setText("0");
  E("EditT")->setText("12.706");
  Click("btnT");
  EXPECT_GT(E("EditTPrc")->text().toDouble(), 97.6);
  EXPECT_FALSE(L("LblRefT")->isHidden());
  EXPECT_TRUE(L("LblRefT")->text().startsWith("reference 97.5"))
      << L("LblRefT")->text().toStdString();
  EXPECT_TRUE(L("LblRefT")->text().endsWith(" %"));
  // A new mode: the old comparison no longer holds.
  E("EditDllT")->setText("1");
  EXPECT_TRUE(L("LblRefT")->isHidden());
  // The exact series of mode 1 needs none.
  Click("btnT");
  EXPECT_NEAR(E("EditTPrc")->text().toDouble(), 97.5, 0.001);
  EXPECT_TRUE(L("LblRefT")->isHidden());
  // The normal row in mode 1: within 0.1 %.
  E("EditNorm")->setText("1.96");
  Click("btnNorm");
  EXPECT_TRUE(L("LblRefNorm")->isHidden());
}

// Beyond the degrees of freedom the series reach, the reference still comes,
// from Boost.Math, and with libQuantar loaded never from its single
// precision. Expected: mpmath, 40 digits (the regularised incomplete gamma
// function; for F(1000, 2) the closed form x = 2 / (d1 (p^(-2 / d1) - 1))).
TEST_F(CriticalValuesTest, ReferenceBeyondTheSeriesDegreesOfFreedom) {
  // Mode 1 caps chi-square at 300 degrees: about 51.5 % instead of 76.03 %.
  E("EditN1")->setText("1000000");
  E("EditChi")->setText("1001000");
  Click("btnChi");
  EXPECT_NEAR(E("EditChiPrc")->text().toDouble(), 51.47, 0.1);
  ASSERT_FALSE(L("LblRefChi")->isHidden());
  EXPECT_TRUE(L("LblRefChi")->text().endsWith(" %"));
  EXPECT_NEAR(QLocale().toDouble(L("LblRefChi")->text().mid(10).chopped(2)), 76.0323, 1e-9);

  // Mode 2 answers 986,895 (p rounded to single precision).
  if (!::EnableVF()) {
    GTEST_SKIP() << "libQuantar is not built";
  }
  E("EditDllF")->setText("2");
  E("EditN1")->setText("1000");
  E("EditN2")->setText("2");
  E("EditF")->clear();
  E("EditFPrc")->setText("99.9999");
  Click("btnF");
  EXPECT_LT(E("EditF")->text().toDouble(), 0.999 * 999999.4989999167);
  ASSERT_FALSE(L("LblRefF")->isHidden());
  // Six digits shown.
  EXPECT_EQ(QLocale().toDouble(L("LblRefF")->text().mid(10)), 999999);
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

  // Each series its own colour, width 1, solid.
  Click("btnGraphT");
  {
    // Chi 2 at p = 0.0001 has no value in this mode: left out, and said.
    ScriptedPrompts prompts;
    prompts.OnDialog<QMessageBox>([](QMessageBox& box) {
      EXPECT_TRUE(box.text().startsWith("Chi2(4): 1 point(s) could not be computed"))
          << box.text().toStdString();
      box.button(QMessageBox::Ok)->click();
    });
    Click("btnGraphChi");
  }
  const auto series = FormGraph->Chart()->series();
  ASSERT_EQ(series.size(), 4);
  std::set<QRgb> colors;
  for (auto* s : series) {
    const QPen pen = qobject_cast<QLineSeries*>(s)->pen();
    colors.insert(pen.color().rgb());
    EXPECT_EQ(pen.width(), 1);
    EXPECT_EQ(pen.style(), Qt::SolidLine);
  }
  EXPECT_EQ(colors.size(), 4u);
}

// Where the library answers a marker (-9999.9999, -10000) instead of a
// value, the plot leaves the point out and says how many it left out: no
// marker is drawn, no empty series is listed.
TEST_F(CriticalValuesTest, PlotsLeaveOutPointsWithoutAValue) {
  E("EditN1")->setText("3");
  E("EditN2")->setText("10");
  const struct {
    const char* button;
    bool inverse;
    const char* title;
  } cases[] = {{"btnGraphChi", false, "Chi2(3)"},
               {"btnGraphF", false, "F(3;10)"},
               {"btnGraphChi", true, "Chi2(3)"},
               {"btnGraphF", true, "F(3;10)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.title) + (c.inverse ? " inv" : ""));
    Child<QCheckBox>(&form_, "cbInversion")->setChecked(c.inverse);
    QStringList said;
    {
      ScriptedPrompts prompts;
      prompts.OnDialog<QMessageBox>([&said](QMessageBox& box) {
        said << box.text();
        box.button(QMessageBox::Ok)->click();
      });
      Click(c.button);
    }
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith(QString::fromLatin1(c.title) + ": ")) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(" left out; ")) << said[0].toStdString();
    ASSERT_NE(FormGraph, nullptr);
    auto* series = qobject_cast<QXYSeries*>(FormGraph->Chart()->series().last());
    EXPECT_EQ(series->name(), c.title);
    ASSERT_GT(series->count(), 10);
    for (const QPointF& p : series->points()) {
      EXPECT_GT(p.x(), -9999);
      EXPECT_GT(p.y(), -9999);
    }
  }
}

// A change of df1 or df2 takes away only the references computed with it.
TEST_F(CriticalValuesTest, ADegreeOfFreedomHidesOnlyTheReferencesOfIt) {
  const auto show = [this] {
    for (const char* name : {"LblRefNorm", "LblRefChi", "LblRefT", "LblRefF"}) {
      L(name)->setText("reference 1");
      L(name)->show();
    }
  };
  const auto shown = [this] {
    QStringList names;
    for (const char* name : {"LblRefNorm", "LblRefChi", "LblRefT", "LblRefF"}) {
      if (!L(name)->isHidden()) {
        names << name;
      }
    }
    return names;
  };
  show();
  E("EditN2")->setText("7");
  EXPECT_EQ(shown(), (QStringList{"LblRefNorm", "LblRefChi", "LblRefT"}));
  show();
  E("EditN1")->setText("4");
  EXPECT_EQ(shown(), QStringList{"LblRefNorm"});
}

}  // namespace
}  // namespace xylor
