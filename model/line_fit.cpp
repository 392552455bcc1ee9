#include "model/line_fit.h"

#include <cmath>
#include <utility>

namespace xylor {
namespace {

// Gauss-Jordan elimination of the 2 x 3 system, a row swap for a zero pivot;
// factors within 1e-14 of 0 are left out. False for a singular system.
bool Solve(long double (&m)[2][3]) {
  constexpr int d = 1;
  for (int i = 0; i <= d; ++i) {
    long double pivot = m[i][i];
    if (pivot == 0.0L) {
      int k = i + 1;
      while (k <= d && m[k][i] == 0.0L) {
        ++k;
      }
      if (k > d) {
        return false;
      }
      for (int c = 0; c <= d + 1; ++c) {
        std::swap(m[i][c], m[k][c]);
      }
      pivot = m[i][i];
    }
    for (int j = 0; j <= d; ++j) {
      if (j == i) {
        continue;
      }
      const long double f = m[j][i] / pivot;
      if (std::fabs(f) > 1e-14L) {
        for (int c = 0; c <= d + 1; ++c) {
          m[j][c] -= f * m[i][c];
        }
      }
    }
  }
  for (int j = 0; j <= d; ++j) {
    const long double diagonal = m[j][j];
    if (diagonal == 0.0L) {
      return false;
    }
    for (int c = 0; c <= d + 1; ++c) {
      m[j][c] /= diagonal;
    }
  }
  return true;
}

}  // namespace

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
  if (!Solve(m)) {
    return std::nullopt;
  }
  // Back from u to x: b / scale per unit of x, shifted by the centre.
  const long double slope = m[1][2] / scale;
  return FittedLine{m[0][2] + slope * 1.0L / 1.0L * -centre, slope};
}

}  // namespace xylor
