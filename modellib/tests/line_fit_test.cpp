// The model's own line fit gives the statistics library's degree-1 fit to the
// last bit, so prognoses do not move now that the model fits without it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/line_fit.h"
#include "statistics/statistics_object.h"

namespace xylor {
namespace {

void ExpectSameAsStatistics(const std::vector<LinePoint>& points, const std::string& name) {
  TStatistics statistics(MarkerTest::Tolerant);
  for (const LinePoint& p : points) {
    statistics.AddData(p.x, p.y);
  }
  statistics.Execute(1);
  const std::optional<FittedLine> fit = FitLine(points);
  const bool fitted = statistics.Results.Calculated && statistics.Results.Degree == 1;
  ASSERT_EQ(fit.has_value(), fitted) << name;
  if (fit) {
    EXPECT_EQ(fit->a, statistics.Results.Coefficients[0]) << name;
    EXPECT_EQ(fit->b, statistics.Results.Coefficients[1]) << name;
  }
}

TEST(LineFit, EqualsTheStatisticsFitBitForBit) {
  const struct {
    const char* name;
    std::vector<LinePoint> points;
  } cases[] = {
      {"exact line", {{100, 0.5L}, {101, 0.75L}, {102, 1.0L}, {103, 1.25L}}},
      {"falling", {{1, 3}, {2, 2.5L}, {3, 2.1L}, {4, 1.2L}, {5, 0.4L}}},
      {"day numbers", {{45000, 1.1L}, {45001, 1.3L}, {45003, 1.2L}, {45010, 2.9L}}},
      {"two points", {{7, -0.9L}, {9, -0.2L}}},
      {"one point", {{7, 1}}},
      {"flat", {{10, 2}, {11, 2}, {12, 2}, {13, 2}}},
      {"every x the same", {{5, 1}, {5, 2}, {5, 3}, {5, 4}}},
      {"unordered", {{30, 0.3L}, {10, 0.1L}, {20, 0.25L}, {40, 0.38L}}},
  };
  for (const auto& c : cases) {
    ExpectSameAsStatistics(c.points, c.name);
  }
  EXPECT_FALSE(FitLine({}).has_value());
}

TEST(LineFit, EqualsTheStatisticsFitOnSeasonLikeRuns) {
  // Rising index over runs of days, as a season's last 30 days give them.
  std::mt19937 random(41);
  std::uniform_real_distribution<double> step(0.0, 0.08);
  std::uniform_int_distribution<int> start(60, 330), length(4, 36);
  for (int run = 0; run < 300; ++run) {
    std::vector<LinePoint> points;
    const int first = start(random);
    double index = step(random) * 10 - 0.9;
    for (int day = first; day < first + length(random) && day < 367; ++day) {
      index += step(random);
      points.push_back({static_cast<long double>(day), static_cast<long double>(index)});
    }
    ExpectSameAsStatistics(points, "run " + std::to_string(run));
  }
}

}  // namespace
}  // namespace xylor
