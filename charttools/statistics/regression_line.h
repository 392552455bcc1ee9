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

// The fitted polynomial written as sum b_k x'^k with x' = (x - origin) /
// scale, for showing its coefficients.
struct ShownPolynomial {
  bool scaled = false;  // in the fit's own centred and scaled variable
  long double origin = 0, scale = 1;
  std::vector<long double> b;
};
// In x' = x - origin (origin 0: raw x; a date axis: days since its first
// date) when the coefficients of that form, each shown to 15 digits, still
// give the fitted curve over the data to 1e-6 of the spread of y; else in the
// centred and scaled variable the fit was solved in. Nothing without a fit
// of degree 1 or more.
ShownPolynomial PolynomialToShow(const TStatistics& statistics, long double origin);

}  // namespace xylor
