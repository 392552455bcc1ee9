#include "statistics/statistics_object.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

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

void Warn(const std::string& text) {
  ShowMessage(MessageKind::Warning, text);
}

}  // namespace

const std::vector<TStatistics*>& StatisticsRegistry() {
  return Registry();
}

int32_t StatisticsRegistryIndex(const TStatistics* object) {
  const auto& registry = Registry();
  const auto it = std::find(registry.begin(), registry.end(), object);
  return it == registry.end() ? -1 : static_cast<int32_t>(it - registry.begin());
}

TStatistics::TStatistics(MarkerTest markerTest) : markerTest_(markerTest) {
  Registry().push_back(this);
}

TStatistics::~TStatistics() {
  Clear();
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
  std::erase_if(Pairs, [&](const TStatPair& pair) { return pair.x < low || pair.x > high; });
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
  for (const TStatPair& pair : Pairs) {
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

  // Normal equations: the lower triangle from the power table, then mirrored.
  const int d = degree;
  Equations.assign(d + 1, std::vector<long double>(d + 2, 0.0L));
  SumY2 = 0.0L;
  std::vector<long double> power(2 * d + 1);
  for (const TStatPair& pair : Pairs) {
    power[0] = 1.0L;
    power[1] = pair.x;
    for (int k = 2; k <= 2 * d; ++k) {
      power[k] = pair.x * power[k - 1];
    }
    for (int j = 0; j <= d; ++j) {
      for (int w = 0; w <= j; ++w) {
        Equations[j][w] += power[j + w];
      }
      Equations[j][d + 1] += pair.y * power[j];
    }
    SumY2 += pair.y * pair.y;
  }
  for (int j = 0; j <= d; ++j) {
    for (int k = 0; k < j; ++k) {
      Equations[k][j] = Equations[j][k];
    }
  }
  SumX = Equations[0][1];
  SumX2 = Equations[1][1];
  SumY = Equations[0][d + 1];
  SumXY = Equations[1][d + 1];

  if (LinearExuations(d, Equations)) {
    r.Coefficients.resize(d + 1);
    for (int i = 0; i <= d; ++i) {
      r.Coefficients[i] = Equations[i][d + 1];
    }
  } else {
    r.Degree = 0;
  }
  r.Calculated = true;

  if (r.Degree <= 1) {
    r.R2 = r.R * r.R;
  } else if (r.SdY > 0.0L) {
    long double rss = 0.0L;
    for (const TStatPair& pair : Pairs) {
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
  long double s = Results.Coefficients[0];
  long double a = 1.0L;
  for (int i = 1; i <= Results.Degree; ++i) {
    a = a * x;
    s = s + a * Results.Coefficients[i];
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
  for (int32_t i = 0; i <= d; ++i) {
    long double pivot = m[i][i];
    if (pivot == 0.0L) {
      int32_t k = i + 1;
      while (k <= d && m[k][i] == 0.0L) {
        ++k;
      }
      if (k > d) {
        return false;
      }
      for (int32_t c = 0; c <= d + 1; ++c) {
        std::swap(m[i][c], m[k][c]);
      }
      pivot = m[i][i];
    }
    for (int32_t j = 0; j <= d; ++j) {
      if (j == i) {
        continue;
      }
      const long double f = m[j][i] / pivot;
      if (std::fabs(f) > 1e-14L) {
        for (int32_t c = 0; c <= d + 1; ++c) {
          m[j][c] -= f * m[i][c];
        }
      }
    }
  }
  for (int32_t j = 0; j <= d; ++j) {
    const long double diagonal = m[j][j];
    if (diagonal == 0.0L) {
      return false;
    }
    for (int32_t c = 0; c <= d + 1; ++c) {
      m[j][c] /= diagonal;
    }
  }
  return true;
}

}  // namespace xylor
