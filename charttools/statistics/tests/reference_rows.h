// Row types of reference_tables.inc (written by make_reference_tables.py).
#pragma once

#include <vector>

namespace xylor::chart_statistics_reference {

// A broken-line candidate: the two subsets' counts and fits, then the figures that compare the
// split with one line.
struct BrokenLineRow {
  long double candidate, breakpoint;
  int N1, N2;
  long double a1, b1, r1, S1, a2, b2, r2, S2, D, C, U, pU, F, pF, rmsd, S0, N0;
};

// A named list of values and the basic statistics expected of it.
struct BasicRow {
  const char* name;
  std::vector<long double> values;
  int count;
  long double sum, mean, sd, minimum, lowQuantile, median, highQuantile, maximum;
};

// Weighted classes at x and the statistics expected of them.
struct HistogramRow {
  const char* name;
  std::vector<long double> x, weight;
  int classes;
  long double weightTotal, mean, sd, minimum, lowQuantile, highQuantile, maximum;
};

#include "charttools/statistics/tests/reference_tables.inc"

}  // namespace xylor::chart_statistics_reference
