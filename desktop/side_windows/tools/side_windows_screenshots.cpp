// Renders the desktop program's side windows to PNG files, offscreen, in the
// state a user sees after working with them:
// side_windows_screenshots <output directory>.
#include "charttools/form_graph.h"
#include "common/date_time.h"
#include "common/settings_list.h"
#include "common/ui/screenshot_tool.h"
#include "desktop/side_windows/form_station_weights.h"
#include "desktop/side_windows/form_test_sun_radiation.h"
#include "desktop/side_windows/form_time_forecast.h"
#include "model/sun_library.h"
#include "model/sun_rad.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QtCharts/QLineSeries>

#include <algorithm>
#include <cmath>

namespace {

// Looks up a descendant of window of type T by object name; findChild gives nullptr when no widget
// matches.
template <typename T>
T* Child(QWidget* window, const char* name) {
  return window->findChild<T*>(QLatin1String(name));
}

// A season as a model run draws it: the development of the first generation
// from its onset, and the share of the season's infestation.
void DrawSeason() {
  xylor::TFormGraph* graph = xylor::ShowGraphWindow();
  graph->SetTitle(QStringLiteral("Station Brno, 2024"));
  QLineSeries* infestation = graph->AddLine(
      2, QColor(220, 40, 40), QStringLiteral("Infestation 2024"), Qt::SolidLine, true);
  QLineSeries* generation = graph->AddLine(2, QColor(30, 90, 200),
                                           QStringLiteral("Generation 2024"), Qt::SolidLine, true);
  // Each day is placed on the chart by converting the encoded date value, so both series share the
  // same date axis starting at the onset.
  const double onset = xylor::EncodeDate(2024, 4, 20);
  QList<QPointF> infestationPoints;
  QList<QPointF> generationPoints;
  for (int d = 0; d <= 100; ++d) {
    const double x = xylor::DateValueToChartX(onset + d);
    // Warmer days later in the season develop faster; a cool spell in June.
    const double g = 1.68 * std::pow(d / 100.0, 1.4) - 0.03 * std::sin(d / 8.0) * d / 100.0;
    // The max keeps the generation curve from dipping below zero; at d = 100 it ends near 1.68, so
    // the curve rises past one full generation.
    generationPoints.append({x, std::max(0.0, g)});
    // A logistic curve centred on day 35: about 0.02 at the onset, exactly 0.5 at d = 35 and close
    // to 1 by d = 100.
    infestationPoints.append({x, 1.0 / (1.0 + std::exp(-(d - 35) / 9.0))});
  }
  // Points are collected first and added in one batch per series.
  xylor::AppendGraphPoints(infestation, infestationPoints);
  xylor::AppendGraphPoints(generation, generationPoints);
}

}  // namespace

int main(int argc, char** argv) {
  return xylor::RunScreenshotTool(argc, argv, [](xylor::ScreenshotShelf& shelf) {
    // A fixed UK English locale makes the numbers and dates in the images come out the same on
    // every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    {
      DrawSeason();
      // The forecast reads its series from the graph window, so DrawSeason has to run before it.
      xylor::TFormTimeForecast* forecast = xylor::ShowTimeForecast(xylor::FormGraph);
      Child<QComboBox>(forecast, "cbSeriesName")->setCurrentIndex(1);  // "Generation 2024"
      Child<QPushButton>(forecast, "btnForecast")->click();
      // An empty limit-day field after the click counts as a failed forecast; the window is still
      // saved afterwards.
      if (Child<QLineEdit>(forecast, "EditLimitDay")->text().isEmpty()) {
        shelf.Fail(QStringLiteral("the forecast drew nothing"));
      }
      shelf.Save(forecast, QStringLiteral("forecast"));
      // The graph is resized to a fixed size so its image does not depend on the window's default
      // geometry.
      xylor::FormGraph->resize(760, 480);
      shelf.Save(xylor::FormGraph, QStringLiteral("forecast_graph"));
    }
    {
      // The two station altitudes, 241 m and 1322 m, bracket the 520 m height the weights are
      // calculated for.
      xylor::KeyValueList settings(QStringList{QStringLiteral("Station1Altitude=241"),
                                               QStringLiteral("Station2Altitude=1322")});
      xylor::TFormStationWeights* weights = xylor::ShowStationWeights(settings, 520);
      Child<QPushButton>(weights, "btnCalculate")->click();
      shelf.Save(weights, QStringLiteral("station_weights"));
    }
    {
      // Without the sun-position library the sun test cannot be shown, so the lambda returns and
      // no sun_test image is written.
      if (!xylor::LoadSunLibrary()) {
        shelf.Fail(QStringLiteral("the sun-position library is missing"));
        return;
      }
      const double day = xylor::EncodeDate(2024, 6, 21);
      xylor::TFormTestSunRadiation* sun =
          xylor::ShowSunTest(16.6, 49.2, day, xylor::SunTermsAt(16.6, 49.2, day).DayLength, 1);
      Child<QLineEdit>(sun, "EditSun")->setText(QStringLiteral("11.5"));
      auto* model = Child<QComboBox>(sun, "cbModel");
      model->setCurrentIndex(1);
      // setCurrentIndex does not emit activated, which Qt raises only for user choices, so it is
      // emitted by hand to run whatever reacts to a model change.
      emit model->activated(1);
      Child<QPushButton>(sun, "btnCalculate")->click();
      shelf.Save(sun, QStringLiteral("sun_test"));
    }
  });
}
