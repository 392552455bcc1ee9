// The points of a fitted regression drawn as a line, and the fit of an
// "Add regression" window. Qt-free.
#pragma once

#include <cstdint>
#include <vector>

namespace xylor {

class TStatistics;

struct CurvePoint {
  long double x;
  long double y;
};

// From start = MinX - extent% of the x range (but 0 when MinX is positive
// and start would fall below 0) to end = MaxX + extent%: two points for a
// fitted degree of 0 or 1, else 101 points at equal steps, the last at end
// exactly. Degree 0 (a fit that failed) draws the mean of y. Empty when the
// statistics hold no fit.
std::vector<CurvePoint> RegressionLinePoints(const TStatistics& statistics,
                                             long double extentPercent);

}  // namespace xylor
