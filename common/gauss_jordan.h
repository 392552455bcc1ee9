// Gauss-Jordan elimination of a linear system in place: the one solver of the
// statistics library's polynomial fits and the model's line fit, so both give
// the same bits.
#pragma once

#include <cmath>
#include <utility>

namespace xylor {

// Solves the d + 1 equations m[i][0..d] x = m[i][d + 1] (i = 0..d); on success
// m[i][d + 1] holds x[i]. A zero pivot is swapped with a row below; factors
// within 1e-14 of 0 are left out. False for a singular system (m is then
// partly reduced). `m` is any row-indexable table of long double.
template <typename Matrix>
bool GaussJordanSolve(int d, Matrix& m) {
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

}  // namespace xylor
