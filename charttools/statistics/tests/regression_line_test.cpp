// Polynomial regressions on x far from 0 (day numbers of a date axis) against
// a least-squares fit made here by Householder QR, and the form their
// coefficients are shown in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "charttools/statistics/regression_line.h"
#include "statistics/statistics_object.h"

namespace xylor {
namespace {

// Least squares of y on the powers of t = (x - centre) / scale by Householder
// QR in extended precision: the coefficients in t.
std::vector<long double> QrFit(const std::vector<long double>& x, const std::vector<long double>& y,
                               int degree, long double centre, long double scale) {
  const size_t n = x.size(), m = static_cast<size_t>(degree) + 1;
  std::vector<std::vector<long double>> a(n, std::vector<long double>(m));
  std::vector<long double> b = y;
  for (size_t i = 0; i < n; ++i) {
    const long double t = (x[i] - centre) / scale;
    long double p = 1;
    for (size_t j = 0; j < m; ++j, p *= t) {
      a[i][j] = p;
    }
  }
  for (size_t k = 0; k < m; ++k) {
    long double norm = 0;
    for (size_t i = k; i < n; ++i) {
      norm += a[i][k] * a[i][k];
    }
    norm = std::sqrt(norm);
    const long double alpha = a[k][k] > 0 ? -norm : norm;
    std::vector<long double> v(n, 0);
    v[k] = a[k][k] - alpha;
    for (size_t i = k + 1; i < n; ++i) {
      v[i] = a[i][k];
    }
    long double vv = 0;
    for (size_t i = k; i < n; ++i) {
      vv += v[i] * v[i];
    }
    for (size_t j = k; j < m; ++j) {
      long double dot = 0;
      for (size_t i = k; i < n; ++i) {
        dot += v[i] * a[i][j];
      }
      for (size_t i = k; i < n; ++i) {
        a[i][j] -= 2 * dot / vv * v[i];
      }
    }
    long double dot = 0;
    for (size_t i = k; i < n; ++i) {
      dot += v[i] * b[i];
    }
    for (size_t i = k; i < n; ++i) {
      b[i] -= 2 * dot / vv * v[i];
    }
  }
  std::vector<long double> c(m);
  for (size_t k = m; k-- > 0;) {
    long double s = b[k];
    for (size_t j = k + 1; j < m; ++j) {
      s -= a[k][j] * c[j];
    }
    c[k] = s / a[k][k];
  }
  return c;
}

long double Horner(const std::vector<long double>& c, long double t) {
  long double s = 0;
  for (size_t k = c.size(); k-- > 0;) {
    s = s * t + c[k];
  }
  return s;
}

// 106 daily values between 0 and 2 from 2 May 2024 (date value 45414).
struct DailySeries {
  DailySeries() {
    for (int i = 0; i < 106; ++i) {
      x.push_back(45414 + i);
      y.push_back(1 + 0.8 * std::sin(i / 9.0) + 0.15 * std::cos(i * 1.7));
    }
  }
  std::vector<long double> x, y;
};

TEST(RegressionOnDays, HighDegreesMatchAnIndependentFit) {
  const DailySeries d;
  const long double centre = 45414 + 52.5L, scale = 52.5L;
  for (int degree : {1, 3, 7, 8, 10}) {
    SCOPED_TRACE(degree);
    TStatistics s;
    for (size_t i = 0; i < d.x.size(); ++i) {
      s.AddData(d.x[i], d.y[i]);
    }
    s.Execute(static_cast<uint8_t>(degree));
    ASSERT_EQ(s.Results.Degree, degree);
    const std::vector<long double> c = QrFit(d.x, d.y, degree, centre, scale);
    long double rss = 0, tss = 0, mean = 0;
    for (long double v : d.y) {
      mean += v / d.y.size();
    }
    for (size_t i = 0; i < d.x.size(); ++i) {
      const long double fitted = Horner(c, (d.x[i] - centre) / scale);
      EXPECT_NEAR(static_cast<double>(s.Estimate(d.x[i])), static_cast<double>(fitted), 1e-9);
      rss += (d.y[i] - fitted) * (d.y[i] - fitted);
      tss += (d.y[i] - mean) * (d.y[i] - mean);
    }
    EXPECT_NEAR(static_cast<double>(s.Results.R2), static_cast<double>(1 - rss / tss), 1e-9);

    // The drawn curve, extended by 10 % on both sides, follows the same
    // polynomial and stays near the data.
    const std::vector<CurvePoint> curve = RegressionLinePoints(s, 10);
    ASSERT_FALSE(curve.empty());
    EXPECT_DOUBLE_EQ(static_cast<double>(curve.front().x), 45414 - 10.5);
    for (const CurvePoint& p : curve) {
      EXPECT_NEAR(static_cast<double>(p.y), static_cast<double>(Horner(c, (p.x - centre) / scale)),
                  1e-8);
    }
  }
}

TEST(RegressionOnDays, CoefficientsAreShownInAFormThatGivesTheCurve) {
  const DailySeries d;
  struct Case {
    int degree;
    long double origin;
    bool scaled;
  } cases[] = {
      {1, 0, false},      // a line in raw day numbers is still exact to 15 digits
      {1, 45414, false},  // from the first date: b0 is the value on 2 May 2024
      {8, 45414, false},  // days 0 ... 105 keep the powers within reach
      {3, 0, true},       // x^3 of 45,000 does not
      {8, 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.degree << " from " << static_cast<double>(k.origin));
    TStatistics s;
    for (size_t i = 0; i < d.x.size(); ++i) {
      s.AddData(d.x[i], d.y[i]);
    }
    s.Execute(static_cast<uint8_t>(k.degree));
    const ShownPolynomial shown = PolynomialToShow(s, k.origin);
    ASSERT_EQ(shown.scaled, k.scaled);
    ASSERT_EQ(shown.b.size(), static_cast<size_t>(k.degree) + 1);
    if (shown.scaled) {
      EXPECT_EQ(static_cast<double>(shown.origin), 45414 + 52.5);
      EXPECT_EQ(static_cast<double>(shown.scale), 52.5);
    } else {
      EXPECT_EQ(shown.origin, k.origin);
      EXPECT_EQ(shown.scale, 1);
    }
    // Rounded to double as shown, the coefficients still give the fit.
    std::vector<long double> rounded;
    for (long double b : shown.b) {
      rounded.push_back(static_cast<double>(b));
    }
    for (long double x : d.x) {
      const long double v = Horner(rounded, (x - shown.origin) / shown.scale);
      EXPECT_NEAR(static_cast<double>(v), static_cast<double>(s.Estimate(x)), 2e-6);
    }
  }

  TStatistics none;
  EXPECT_TRUE(PolynomialToShow(none, 0).b.empty());
}

TEST(RegressionOnDays, AnExactPolynomialIsFoundAgain) {
  // y = 2 - t + 0.5 t^4 - 0.25 t^8 with t = (x - 45600) / 40, on 81 days.
  const std::vector<long double> c = {2, -1, 0, 0, 0.5, 0, 0, 0, -0.25};
  TStatistics s;
  for (int i = 0; i <= 80; ++i) {
    const long double x = 45560 + i;
    s.AddData(x, Horner(c, (x - 45600) / 40));
  }
  s.Execute(8);
  EXPECT_NEAR(static_cast<double>(s.Results.R2), 1, 1e-12);
  for (long double x : {45560.0L, 45577.25L, 45600.0L, 45640.0L}) {
    EXPECT_NEAR(static_cast<double>(s.Estimate(x)),
                static_cast<double>(Horner(c, (x - 45600) / 40)), 1e-10);
  }
  const ShownPolynomial shown = PolynomialToShow(s, 0);
  ASSERT_TRUE(shown.scaled);
  for (size_t k = 0; k < c.size(); ++k) {
    EXPECT_NEAR(static_cast<double>(shown.b[k]), static_cast<double>(c[k]), 1e-9) << k;
  }
}

}  // namespace
}  // namespace xylor
