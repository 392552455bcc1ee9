/*
 * Fits y = a + b * x by least squares: each x is mapped onto u in -1..1 around the middle of the x
 * range, the 2x3 augmented normal equations in u are built and solved with GaussJordanSolve, and
 * the intercept and slope are turned back into x units.
 */
#include "model/line_fit.h"

#include "common/gauss_jordan.h"

namespace xylor {

std::optional<FittedLine> FitLine(std::span<const LinePoint> points) {
  if (points.empty()) {
    return std::nullopt;
  }
  long double minX = points.front().x, maxX = points.front().x;
  for (const LinePoint& p : points) {
    minX = p.x < minX ? p.x : minX;
    maxX = p.x > maxX ? p.x : maxX;
  }
  const long double centre = (minX + maxX) / 2;
  const long double halfRange = (maxX - minX) / 2;
  // With a single x the half-range is 0; a scale of 1 avoids dividing by it, every u is then 0 and
  // the equations are singular.
  const long double scale = halfRange > 0.0L ? halfRange : 1.0L;
  long double m[2][3] = {};
  for (const LinePoint& p : points) {
    const long double u = (p.x - centre) / scale;
    m[0][0] += 1.0L;
    m[1][0] += u;
    m[1][1] += u * u;
    m[0][2] += p.y * 1.0L;
    m[1][2] += p.y * u;
  }
  m[0][1] = m[1][0];
  if (!GaussJordanSolve(1, m)) {
    return std::nullopt;
  }
  // Back from u to x: b / scale per unit of x, shifted by the centre.
  const long double slope = m[1][2] / scale;
  // Example: x 100 and 102 with y 1 and 3 give centre 101, scale 1, a 2 and b 1 in u, so slope 1
  // and a = 2 - 101 = -99.
  return FittedLine{m[0][2] + slope * 1.0L / 1.0L * -centre, slope};
}

}  // namespace xylor
