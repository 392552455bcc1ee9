// The "Outlook" window on the demo model: the figures of the outlook function
// in its table and one faint line per year in its chart; no answer is said.
#include "desktop/outlook/form_outlook.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>

#include <cstdlib>

#include "common/date_time.h"
#include "modellib/model_module.h"
#include "modellib/season_outlook.h"

namespace xylor {
namespace {

// Each test installs the demo model into its own temporary directory; window_ is declared last, so
// it is destroyed before the directory.
class FormOutlookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(appdata_.isValid());
    const QString install = QStringLiteral(XYLOR_SOURCE_DIR "/scripts/install_demo_model ") +
                            appdata_.path() + QStringLiteral(" >/dev/null");
    // A nonzero exit status of the install script fails setup; its output is discarded by the
    // shell redirection.
    ASSERT_EQ(std::system(install.toLocal8Bit().constData()), 0);
    directory_ = appdata_.path() + QStringLiteral("/models/Demo/");
  }
  template <typename T>
  T* Child(const char* name) {
    // Looks children up by the object names the form sets; EXPECT rather than ASSERT, since
    // gtest's ASSERT works only in functions returning void.
    T* child = window_.findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  QTemporaryDir appdata_;
  QString directory_;
  TFormOutlook window_;
};

TEST_F(FormOutlookTest, ShowsTheFiguresOfTheOutlookFunction) {
  // No altitude, so the run uses the station's.
  window_.Open(QStringLiteral("Demo"), directory_, 16.6, 49.2, std::nullopt, QDate(2024, 7, 15));
  Child<QPushButton>("btnCalculate")->click();
  ASSERT_NE(window_.Outlook(), nullptr) << Child<QLabel>("lblStatus")->text().toStdString();

  auto model = TModelModule::Load(QStringLiteral("Demo"), directory_);
  OutlookRequest request;
  request.Longitude = 16.6;
  request.Latitude = 49.2;
  request.Date = EncodeDate(2024, 7, 15);
  // The reference figures come from a direct RunOutlook call with the same place and date, and the
  // table cells are compared with them as text.
  const SeasonOutlook expected = RunOutlook(*model, request);
  auto* grid = Child<QTableWidget>("gridOutlook");
  ASSERT_EQ(grid->rowCount(), static_cast<int>(expected.Stages.size()));
  const int years = static_cast<int>(expected.AnalogYears.size());
  for (int row = 0; row < grid->rowCount(); ++row) {
    SCOPED_TRACE(row);
    const OutlookStage& s = expected.Stages[static_cast<std::size_t>(row)];
    auto date = [](TDateTime d) { return d == 0 ? std::string("–") : FormatIsoDate(d); };
    EXPECT_EQ(grid->item(row, 1)->text().toStdString(), date(s.Reached));
    EXPECT_EQ(grid->item(row, 2)->text().toStdString(), date(s.Median));
    EXPECT_EQ(grid->item(row, 3)->text().toStdString(), date(s.P10));
    EXPECT_EQ(grid->item(row, 4)->text().toStdString(), date(s.P90));
    EXPECT_EQ(grid->item(row, 5)->text(), QStringLiteral("%1 of %2").arg(s.Years).arg(years));
  }
  // The year's own line, one per analog year, the median.
  QChart* chart = Child<QChartView>("chartOutlook")->chart();
  // Years plus two: the observed line and the median.
  EXPECT_EQ(chart->series().size(), years + 2);

  // A date without weather: no table, no lines, the reason on screen.
  Child<QDateEdit>("EditDate")->setDate(QDate(2031, 7, 15));
  // A date chosen beyond the demo model's weather, so the run throws and the form must show the
  // reason.
  Child<QPushButton>("btnCalculate")->click();
  EXPECT_EQ(window_.Outlook(), nullptr);
  EXPECT_EQ(grid->rowCount(), 0);
  EXPECT_TRUE(Child<QChartView>("chartOutlook")->chart()->series().isEmpty());
  EXPECT_TRUE(
      Child<QLabel>("lblStatus")->text().contains(QStringLiteral("no weather for 2031-07-15")));
}

}  // namespace
}  // namespace xylor
