// The least-squares straight line through points, without the statistics
// library's object registry: the model fits a line for every location run
// and map cell, often on many threads at once.
#pragma once

#include <optional>
#include <span>

namespace xylor {

struct LinePoint {
  long double x = 0;
  long double y = 0;
};

struct FittedLine {
  long double a = 0;  // y at x = 0
  long double b = 0;  // slope
};

// y = a + b * x by least squares. The normal equations are solved in
// u = (x - centre) / half-range, so x values far from 0 (day numbers) stay
// accurate; the same arithmetic as a degree-1 fit of TStatistics, so both
// give the same bits. None without points or when the equations are singular
// (every x the same).
std::optional<FittedLine> FitLine(std::span<const LinePoint> points);

}  // namespace xylor
