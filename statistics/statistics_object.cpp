#include "statistics/statistics_object.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/gauss_jordan.h"
#include "common/message_sink.h"
#include "statistics/distributions.h"

namespace xylor {
namespace {

// Created with the first object and never freed, so objects that outlive
// static destruction still find it.
std::vector<TStatistics*>& Registry() {
  static auto* registry = new std::vector<TStatistics*>();
  return *registry;
}

// Objects are made and dropped on several threads at once (a map's cells
// each fit a line), so the registry takes a lock.
std::mutex& RegistryMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

void Warn(const std::string& text) {
  ShowMessage(MessageKind::Warning, text);
}

}  // namespace

std::vector<TStatistics*> StatisticsRegistry() {
  const std::lock_guard lock(RegistryMutex());
  return Registry();
}

int32_t StatisticsRegistryIndex(const TStatistics* object) {
  const std::lock_guard lock(RegistryMutex());
  const auto& registry = Registry();
  const auto it = std::find(registry.begin(), registry.end(), object);
  return it == registry.end() ? -1 : static_cast<int32_t>(it - registry.begin());
}

// With e_k = b_k / scale^k, a_j = sum over k >= j of e_k C(k, j) (-centre)^(k - j).
std::vector<long double> UnscaledCoefficients(const std::vector<long double>& b, long double centre,
                                              long double scale) {
  const size_t n = b.size();
  std::vector<long double> a(n, 0.0L);
  long double scalePower = 1.0L;
  for (size_t k = 0; k < n; ++k) {
    const long double e = b[k] / scalePower;
    // Term j of (x - centre)^k: C(k, j) (-centre)^(k - j), from j = k down.
    long double term = e;
    for (size_t j = k + 1; j-- > 0;) {
      a[j] += term;
      if (j > 0) {
        term = term * static_cast<long double>(j) / static_cast<long double>(k - j + 1) * -centre;
      }
    }
    scalePower *= scale;
  }
  return a;
}

TStatistics::TStatistics(MarkerTest markerTest) : markerTest_(markerTest) {
  const std::lock_guard lock(RegistryMutex());
  Registry().push_back(this);
}

TStatistics::~TStatistics() {
  Clear();
  const std::lock_guard lock(RegistryMutex());
  auto& registry = Registry();
  registry.erase(std::remove(registry.begin(), registry.end(), this), registry.end());
}

void TStatistics::Clear() {
  Pairs.clear();
}

bool TStatistics::IsMarker(long double v, long double marker) const {
  if (markerTest_ == MarkerTest::Exact) {
    return static_cast<double>(v) == static_cast<double>(marker);
  }
  return std::fabs(v - marker) < 0.0001L;
}

bool TStatistics::AddData(long double x, long double y) {
  if (IsMarker(x, MissingX) || IsMarker(y, MissingY)) {
    return false;
  }
  Pairs.push_back({x, y});
  return true;
}

int32_t TStatistics::Count() const {
  return static_cast<int32_t>(Pairs.size());
}

int32_t TStatistics::RestrictX(long double low, long double high) {
  std::erase_if(Pairs, [&](const StatPair& pair) { return pair.x < low || pair.x > high; });
  return Count();
}

void TStatistics::Execute(uint8_t degree) {
  TStatRes& r = Results;
  if (Pairs.empty()) {
    r.Calculated = false;
    return;
  }
  // One pass: MeanX/SdX, MeanY/SdY and R start as the sums of x, x^2, y, y^2
  // and x*y.
  r.Count = 0;
  r.MeanX = r.SdX = r.MeanY = r.SdY = 0.0L;
  r.MinX = r.MaxX = Pairs.front().x;
  r.MinY = r.MaxY = Pairs.front().y;
  r.R = 0.0L;
  r.Degree = 0;
  r.Calculated = false;
  for (const StatPair& pair : Pairs) {
    r.Count += 1;
    r.MeanX += pair.x;
    r.SdX += pair.x * pair.x;
    if (pair.x < r.MinX) {
      r.MinX = pair.x;
    }
    if (pair.x > r.MaxX) {
      r.MaxX = pair.x;
    }
    r.CountY = r.Count;
    r.MeanY += pair.y;
    r.SdY += pair.y * pair.y;
    if (pair.y < r.MinY) {
      r.MinY = pair.y;
    }
    if (pair.y > r.MaxY) {
      r.MaxY = pair.y;
    }
    r.R += pair.x * pair.y;
  }
  r.MeanX = r.MeanX / r.Count;
  long double v = r.SdX / r.Count - r.MeanX * r.MeanX;
  r.SdX = v > 0.0L ? std::sqrt(v) : v;
  r.MeanY = r.MeanY / r.CountY;
  v = r.SdY / r.CountY - r.MeanY * r.MeanY;
  r.SdY = v > 0.0L ? std::sqrt(v) : v;

  if (r.SdX > 0.0L && r.SdY > 0.0L) {
    r.R = (r.R / r.Count - r.MeanX * r.MeanY) / (r.SdX * r.SdY);
  } else {
    r.R = 0.0L;
  }

  if (r.Count < 3) {
    r.RProbability = 0.0L;
  } else if (std::fabs(1.0L - r.R * r.R) > 0.000001L) {
    r.RProbability = CorrelationProbability(r.R, r.Count - 2);
  } else {
    r.RProbability = r.R > 1.0L ? 1.0L : 0.0L;
  }

  r.Degree = degree;
  if (degree == 0) {
    r.Calculated = true;
    return;
  }

  // Normal equations in u = (x - centre) / scale, which lies in [-1, 1]: on
  // raw day numbers (about 45,000) the sums of x^6 of a cubic reach 1e28 and
  // the system cannot be solved even in extended precision. The coefficients
  // are also turned into those of raw x, for callers that show them. The
  // lower triangle comes from the power table, then it is mirrored.
  const int d = degree;
  const long double centre = (r.MinX + r.MaxX) / 2;
  const long double halfRange = (r.MaxX - r.MinX) / 2;
  const long double scale = halfRange > 0.0L ? halfRange : 1.0L;
  Equations.assign(d + 1, std::vector<long double>(d + 2, 0.0L));
  SumX = SumX2 = SumY = SumY2 = SumXY = 0.0L;
  std::vector<long double> power(2 * d + 1);
  for (const StatPair& pair : Pairs) {
    const long double u = (pair.x - centre) / scale;
    power[0] = 1.0L;
    power[1] = u;
    for (int k = 2; k <= 2 * d; ++k) {
      power[k] = u * power[k - 1];
    }
    for (int j = 0; j <= d; ++j) {
      for (int w = 0; w <= j; ++w) {
        Equations[j][w] += power[j + w];
      }
      Equations[j][d + 1] += pair.y * power[j];
    }
    SumX += pair.x;
    SumX2 += pair.x * pair.x;
    SumY += pair.y;
    SumY2 += pair.y * pair.y;
    SumXY += pair.x * pair.y;
  }
  for (int j = 0; j <= d; ++j) {
    for (int k = 0; k < j; ++k) {
      Equations[k][j] = Equations[j][k];
    }
  }

  if (LinearExuations(d, Equations)) {
    std::vector<long double> inU(d + 1);
    for (int i = 0; i <= d; ++i) {
      inU[i] = Equations[i][d + 1];
    }
    r.Coefficients = UnscaledCoefficients(inU, centre, scale);
    r.Centre = centre;
    r.Scale = scale;
    r.ScaledCoefficients = std::move(inU);
  } else {
    r.Degree = 0;
  }
  r.Calculated = true;

  if (r.Degree <= 1) {
    r.R2 = r.R * r.R;
  } else if (r.SdY > 0.0L) {
    long double rss = 0.0L;
    for (const StatPair& pair : Pairs) {
      const long double e = pair.y - Estimate(pair.x);
      rss += e * e;
    }
    r.R2 = 1.0L - (rss / r.CountY) / (r.SdY * r.SdY);
  } else {
    r.R2 = 0.0L;  // constant y: nothing to explain, and R is 0 as well
  }
}

long double TStatistics::Estimate(long double x) const {
  if (!Results.Calculated) {
    Warn("Regression was not calculated");
    return MissingY;
  }
  if (Results.Degree == 0) {
    Warn("Zero degree of regression");
    return Results.MeanY;
  }
  // Horner in the scaled variable: the raw coefficients at x of 45,000 sum
  // terms of 1e30 to a value of 1.
  const std::vector<long double>& c = Results.ScaledCoefficients;
  const long double u = (x - Results.Centre) / Results.Scale;
  long double s = c[Results.Degree];
  for (int i = Results.Degree - 1; i >= 0; --i) {
    s = s * u + c[i];
  }
  return s;
}

long double TStatistics::InverseEstimate(long double y) const {
  if (!Results.Calculated) {
    Warn("Regression was not calculated");
    return MissingX;
  }
  if (Results.Degree == 0) {
    Warn("Zero degree of regression");
    return MissingX;
  }
  const long double c1 = Results.Coefficients[1];
  if (c1 == 0.0L) {
    return MissingX;  // a line parallel to the x axis
  }
  return (y - Results.Coefficients[0]) / c1;
}

ForecastCurvePoints TStatistics::ForecastCurve(long double limit, long double forward,
                                               long double backward, long double step) const {
  if (!(step > 0.0L)) {
    throw std::invalid_argument("the step of a forecast curve must be positive");
  }
  ForecastCurvePoints curve;
  curve.LimitDay = MissingX;
  if (!Results.Calculated) {
    Warn("Regression was not calculated");
    return curve;
  }
  if (Results.Degree == 0) {
    Warn("Zero degree of regression");
  }
  const bool search = !IsMarker(limit, MissingY);
  bool found = false;
  const long double first = Results.MinX - backward;
  const long double last = Results.MaxX + forward;
  // x from a count, so many steps do not add up rounding.
  for (int64_t i = 0;; ++i) {
    const long double x = first + static_cast<long double>(i) * step;
    if (x > last) {
      break;
    }
    const long double y = Results.Degree == 0 ? Results.MeanY : Estimate(x);
    if (search && !found && y > limit) {
      curve.LimitDay = x;
      found = true;
    }
    curve.Points.push_back({x, y});
  }
  return curve;
}

long double TStatistics::RegressionCoefficient(int32_t index) const {
  if (index < 0 || index > Results.Degree ||
      index >= static_cast<int32_t>(Results.Coefficients.size())) {
    return StatisticsMissingValue;
  }
  return Results.Coefficients[index];
}

bool LinearExuations(int32_t d, TwoDimArray& m) {
  if (d < 0) {
    return false;
  }
  if (static_cast<int64_t>(m.size()) < int64_t{d} + 1) {
    Warn("LinearExuations: low number of exuations: " +
         std::to_string(static_cast<int64_t>(m.size()) - 1));
    return false;
  }
  for (int32_t i = 0; i <= d; ++i) {
    if (static_cast<int64_t>(m[i].size()) < int64_t{d} + 2) {
      Warn("LinearExuations: error of exuation [" + std::to_string(i) + "]");
      return false;
    }
  }
  return GaussJordanSolve(d, m);
}

}  // namespace xylor
