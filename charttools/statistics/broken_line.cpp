/*
 * Computes the broken-line regression from finite points. BrokenLineScan filters and sorts the
 * points once and keeps running moments for every prefix and every suffix. Record splits the
 * sorted x at one candidate and reads two fitted lines from those moments. ScanBrokenLine walks
 * the candidates that BrokenLineCandidates builds from their index. Probabilities are filled
 * inside Record or later through FillBrokenLineProbabilities, and the record's flag keeps that to
 * at most once; FindBrokenLineExtremes and FindBrokenLineRecord then pick records from a finished
 * scan by index.
 */
#include "charttools/statistics/broken_line.h"

#include <algorithm>
#include <cmath>

#include "statistics/distributions.h"

namespace xylor {

namespace {

// Indexed by the same numbers as the switch in BrokenLineStatistic; the array size ties the names
// to kBrokenLineStatisticCount.
const char* const kStatisticNames[kBrokenLineStatisticCount] = {"Difference of estimation in BP",
                                                                "Common point",
                                                                "Correlation difference",
                                                                "Probability of CorrelDiff",
                                                                "F test",
                                                                "Probability of F",
                                                                "RMSD"};

// Fisher's z of a correlation, scaled by sqrt(n - 3) / 2. A correlation of
// +-1 would give an infinite z; it counts as 0.
long double FisherZ(int32_t n, long double r) {
  if (1 - r < 1e-7L || 1 + r < 1e-7L) {
    return 0;
  }
  // For n = 10 and r = 0.5: ln 3 = 1.0986, times sqrt 7 = 2.6458, halved gives about 1.453.
  return std::log((1 + r) / (1 - r)) * std::sqrt(static_cast<long double>(n - 3)) / 2;
}

}  // namespace

const char* BrokenLineStatisticName(int index) {
  // An index outside the array returns an empty name instead of reading past it.
  return index >= 0 && index < kBrokenLineStatisticCount ? kStatisticNames[index] : "";
}

long double BrokenLineStatistic(const TBrokenLineRec& record, int index) {
  switch (index) {
    case 0:
      return record.D;
    case 1:
      return record.C;
    case 2:
      return record.U;
    case 3:
      return record.pU;
    case 4:
      return record.F;
    case 5:
      return record.pF;
    case 6:
      // An unfilled record has N1 = N2 = 0, so this test keeps RMSD from dividing by zero.
      if (record.N1 + record.N2 <= 0) {
        return StatisticsMissingValue;
      }
      // For S1 = 2, S2 = 6, N1 = 4 and N2 = 4: sqrt(8 / 8) = 1.
      return std::sqrt((record.S1 + record.S2) / (record.N1 + record.N2));
    default:
      return StatisticsMissingValue;
  }
}

std::optional<BrokenLineFields> InitialBrokenLineFields(std::vector<long double> x) {
  // Non-finite values are dropped before the sort and before n is taken, so they neither break the
  // ordering nor widen the step.
  std::erase_if(x, [](long double v) { return !std::isfinite(v); });
  const size_t n = x.size();
  // From 10 points on, x[3] and x[n - 5] both lie inside the vector.
  if (n < 10) {
    return std::nullopt;
  }
  std::sort(x.begin(), x.end());
  BrokenLineFields f;
  f.xFrom = x.front();
  f.xTo = x.back();
  // Without ties, a split at x[3] leaves exactly four points in subset 1, and one at x[n - 5]
  // leaves four in subset 2: the fewest Record fills.
  f.bpFrom = x[3];
  f.bpTo = x[n - 5];
  // For 11 points spanning 0 to 10, the step is 10 / 10 = 1.
  f.bpStep = (f.xTo - f.xFrom) / static_cast<long double>(n - 1);
  return f;
}

BrokenLineCandidates::BrokenLineCandidates(long double from_, long double to_, long double step_)
    : from(from_), to(to_), step(step_), tolerance(0), count(0) {
  // The negated comparisons also reject a NaN from, to or step, leaving count 0.
  if (!(step > 0) || !(to >= from)) {
    return;
  }
  // Rounding of from + k step is a few units of 1e-19 of the largest value
  // involved (double operands: 1e-16); a quarter step keeps neighbours
  // apart when the step is tiny beside the values.
  const long double magnitude = std::max(std::fabs(from), std::fabs(to)) + step;
  // For from 0, to 4 and step 0.1: magnitude 4.1, so tolerance = min(4.1e-12, 0.025) = 4.1e-12.
  tolerance = std::min(1e-12L * magnitude, step / 4);
  const long double span = (to - from) / step;
  // Past about 9e18, the quotient would not convert to int64_t, so the count is set to INT64_MAX
  // without walking.
  if (span > 9e18L) {
    count = INT64_MAX;
    return;
  }
  // The truncated quotient is a first guess; the loops move k to the last index whose candidate
  // lies within tolerance of to. With 0 to 4 by 0.1, a quotient of 39.99... truncates to 39, and
  // At(40) = 4.0 passes, so count is 41.
  auto k = static_cast<int64_t>(span);
  while (At(k + 1) <= to + tolerance) {
    ++k;
  }
  while (k >= 0 && At(k) > to + tolerance) {
    --k;
  }
  count = k + 1;
}

int64_t BrokenLineCandidateCount(long double from, long double to, long double step) {
  return BrokenLineCandidates(from, to, step).Count();
}

// Welford update: dx uses the old mean, and (x - mx) uses the new one. Adding (2, 4) to the point
// (0, 0) gives n 2, mx 1, my 2, sxx 2, syy 8 and sxy 4, the exact sums for those two points.
void BrokenLineScan::Moments::Add(long double x, long double y) {
  n += 1;
  const long double dx = x - mx;
  const long double dy = y - my;
  mx += dx / n;
  my += dy / n;
  sxx += dx * (x - mx);
  syy += dy * (y - my);
  sxy += dx * (y - my);
}

BrokenLineScan::BrokenLineScan(const std::vector<long double>& x, const std::vector<long double>& y,
                               long double xFrom, long double xTo, BrokenLineF variant)
    : variant_(variant) {
  // Pairs past the shorter vector are ignored. Non-finite pairs count in leftOut_ whatever their
  // x, while finite pairs outside [xFrom, xTo] are dropped without counting.
  const size_t n = std::min(x.size(), y.size());
  std::vector<size_t> order;
  order.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
      ++leftOut_;
    } else if (x[i] >= xFrom && x[i] <= xTo) {
      order.push_back(i);
    }
  }
  // Sorting indices keeps each x with its y; the stable sort keeps points of equal x in input
  // order.
  std::stable_sort(order.begin(), order.end(), [&x](size_t a, size_t b) { return x[a] < x[b]; });
  x_.reserve(order.size());
  y_.reserve(order.size());
  for (size_t i : order) {
    x_.push_back(x[i]);
    y_.push_back(y[i]);
  }
  const size_t m = x_.size();
  // Both tables have m + 1 entries, with prefix_[0] and suffix_[m] empty, so Fit can read any
  // split from 0 to m.
  prefix_.resize(m + 1);
  suffix_.resize(m + 1);
  for (size_t i = 0; i < m; ++i) {
    prefix_[i + 1] = prefix_[i];
    prefix_[i + 1].Add(x_[i], y_[i]);
  }
  for (size_t i = m; i-- > 0;) {
    suffix_[i] = suffix_[i + 1];
    suffix_[i].Add(x_[i], y_[i]);
  }
  s0_ = Fit(0, m).rss;
}

BrokenLineScan::Line BrokenLineScan::Fit(size_t begin, size_t end) const {
  Line line;
  if (end <= begin) {
    return line;
  }
  // Only a range starting at 0 or ending at the count is served correctly; suffix_[begin] holds
  // every point from begin to the end.
  const Moments& m = begin == 0 ? prefix_[end] : suffix_[begin];
  // Any negative sum is clipped to 0 before it is divided by or square-rooted.
  const long double sxx = std::max(0.0L, m.sxx);
  const long double syy = std::max(0.0L, m.syy);
  // In sorted x, equal first and last values mean every x in the range is equal.
  if (x_[begin] == x_[end - 1] || !(sxx > 0)) {
    // All x equal: no line; the mean of y stands for it.
    line.a = m.my;
    line.rss = syy;
    return line;
  }
  line.b = m.sxy / sxx;
  line.a = m.my - line.b * m.mx;
  // r is 0 when y is constant, and clamped so rounding cannot push it past +-1.
  line.r = syy > 0 ? std::clamp(m.sxy / std::sqrt(sxx * syy), -1.0L, 1.0L) : 0;
  // For x 0, 2 and y 0, 4: b = 4 / 2 = 2, a = 2 - 2 * 1 = 0 and rss = 8 - 2 * 4 = 0.
  line.rss = std::max(0.0L, syy - line.b * m.sxy);
  return line;
}

TBrokenLineRec BrokenLineScan::Record(long double candidate, bool withProbabilities,
                                      long double tolerance) const {
  TBrokenLineRec rec;
  // upper_bound counts the x at most candidate + tolerance, so x equal to the candidate or rounded
  // just above it join subset 1.
  const auto split = static_cast<size_t>(
      std::upper_bound(x_.begin(), x_.end(), candidate + tolerance) - x_.begin());
  const size_t n = x_.size();
  // Each subset needs at least four points, which keeps N - 3 in U's denominator at 1 or more.
  if (split <= 3 || n - split <= 3) {
    return rec;
  }
  const Line l1 = Fit(0, split);
  const Line l2 = Fit(split, n);
  rec.filled = true;
  rec.N1 = static_cast<int32_t>(split);
  rec.N2 = static_cast<int32_t>(n - split);
  rec.a1 = l1.a;
  rec.b1 = l1.b;
  rec.r1 = l1.r;
  rec.S1 = l1.rss;
  rec.a2 = l2.a;
  rec.b2 = l2.b;
  rec.r2 = l2.r;
  rec.S2 = l2.rss;
  rec.minx1 = x_[0];
  rec.maxx1 = x_[split - 1];
  rec.minx2 = x_[split];
  rec.maxx2 = x_[n - 1];
  // Every candidate inside one gap between data x gives the same split, and so the same breakpoint
  // and record.
  const long double bp = (rec.maxx1 + rec.minx2) / 2;
  rec.breakpoint = static_cast<double>(bp);
  rec.D = (rec.a2 + rec.b2 * bp) - (rec.a1 + rec.b1 * bp);
  // C solves a1 + b1 x = a2 + b2 x; parallel lines have no such x.
  rec.C = rec.b1 == rec.b2 ? StatisticsMissingValue : (rec.a2 - rec.a1) / (rec.b1 - rec.b2);
  rec.U = (FisherZ(rec.N2, rec.r2) - FisherZ(rec.N1, rec.r1)) /
          std::sqrt(1.0L / (rec.N1 - 3) + 1.0L / (rec.N2 - 3));
  rec.S0 = s0_;
  const long double split2 = rec.S1 + rec.S2;
  if (variant_ == BrokenLineF::Ratio) {
    // Two lines never fit worse than one; equal sums leave F undefined.
    const long double gain = s0_ - split2;
    // For S0 = 10 and S1 + S2 = 4, Ratio gives 4 / 6 = 0.667, while SumOfSquares gives 10 / 4 =
    // 2.5.
    rec.F = gain > 0 ? split2 / gain : StatisticsMissingValue;
  } else {
    rec.F = split2 > 0 ? s0_ / split2 : StatisticsMissingValue;
  }
  if (withProbabilities) {
    FillBrokenLineProbabilities(rec, variant_);
  }
  return rec;
}

void FillBrokenLineProbabilities(TBrokenLineRec& record, BrokenLineF variant) {
  // Unfilled records keep their zeros, and a record that already has probabilities is not
  // recomputed.
  if (!record.filled || record.probabilities) {
    return;
  }
  record.probabilities = true;
  record.pU = Alpha_n(record.U);
  const int32_t n0 = record.N1 + record.N2;
  if (record.F == StatisticsMissingValue) {
    record.pF = StatisticsMissingValue;
  } else {
    // Degrees of freedom are N0 - 1 and 1 for Ratio, and N0 - 1 twice for SumOfSquares.
    record.pF = Alpha_F(record.F, n0 - 1, variant == BrokenLineF::Ratio ? 1 : n0 - 1);
  }
}

std::vector<TBrokenLineRec> ScanBrokenLine(const BrokenLineScan& scan, long double from,
                                           long double to, long double step,
                                           bool withProbabilities) {
  const BrokenLineCandidates candidates(from, to, step);
  std::vector<TBrokenLineRec> records;
  records.reserve(static_cast<size_t>(candidates.Count()));
  for (int64_t k = 0; k < candidates.Count(); ++k) {
    // Each candidate carries the set's tolerance, so a data x that rounding put just above it
    // still joins subset 1.
    records.push_back(scan.Record(candidates.At(k), withProbabilities, candidates.tolerance));
  }
  return records;
}

BrokenLineExtremes FindBrokenLineExtremes(const std::vector<TBrokenLineRec>& records,
                                          BrokenLineF variant) {
  BrokenLineExtremes e;
  for (size_t k = 0; k < records.size(); ++k) {
    const TBrokenLineRec& r = records[k];
    if (!r.filled) {
      continue;
    }
    const auto index = static_cast<int32_t>(k);
    // The strict comparison keeps the first record on ties; maxU is updated even for records whose
    // F is undefined.
    if (e.maxU < 0 || r.U > records[e.maxU].U) {
      e.maxU = index;
    }
    if (r.F == StatisticsMissingValue) {
      continue;
    }
    // std::max keeps the index valid before any F has been taken; the extremeF < 0 test then
    // accepts the first defined F whatever better says.
    const bool better = variant == BrokenLineF::Ratio ? r.F < records[std::max(e.extremeF, 0)].F
                                                      : r.F > records[std::max(e.extremeF, 0)].F;
    if (e.extremeF < 0 || better) {
      e.extremeF = index;
    }
  }
  return e;
}

int32_t FindBrokenLineRecord(const std::vector<TBrokenLineRec>& records, long double x) {
  // The last record is never tested. Unfilled records have maxx1 = minx2 = 0 and cannot match any
  // x.
  for (size_t k = 0; k + 1 < records.size(); ++k) {
    if (records[k].maxx1 <= x && x < records[k].minx2) {
      return static_cast<int32_t>(k);
    }
  }
  return -1;
}

}  // namespace xylor
