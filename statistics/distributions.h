// Distribution functions and critical values of the normal, Student t,
// chi-square and F distributions, with three interchangeable back ends
// ("libraries") chosen per distribution:
//   0  library-0 approximations (quantiles) and a secant search on them
//      (distribution functions),
//   1  the same quantiles, distribution functions from the finite F series
//      of CACM Algorithm 322 (PROB),
//   2  libQuantar.so, loaded at run time.
// A critical value is a lower-tail quantile, a distribution function
// ("Alpha") the lower-tail probability. Arithmetic is extended precision;
// degrees of freedom are 32-bit. Functions that cannot produce a value
// answer StatisticsMissingValue.
//
// State (modes, the loaded libQuantar) is process-wide and unguarded: one
// calling thread. The modes are read from "OMKStatistics.ini" in the current
// directory when the module starts.
#pragma once

#include <cstdint>

#include "statistics/real_functions.h"

namespace xylor {

// ---- Library 0: approximations. Normal quantile: Abramowitz & Stegun
// 26.2.23; t: the Cornish-Fisher expansion of A&S 26.7.5; chi-square: the
// Cornish-Fisher expansion in powers of n^(-1/2); F: Paulson's cube-root
// approximation. Degrees of freedom come before the value.

// Rational approximation of the normal quantile, |error| < 4.5e-4. For p
// outside (0, 1) shows "Error of the normal distribution parameter" and
// answers 0.
long double V0_Krit_Normal(long double p);
long double V0_Krit_t(int32_t n, long double p);
// Outside their domains the chi-square and F forms answer the marker, never
// a value of the wrong sign: the chi-square expansion below zero (small n,
// lower tail), the F form where its cube root is not positive (the upper
// tail of a small b, the lower tail of a small a). F: a numerator, b
// denominator degrees of freedom; a negative discriminant from rounding near
// p = 0.5 counts as 0.
long double V0_Krit_chi2(int32_t n, long double p);
long double V0_Krit_F(int32_t a, int32_t b, long double p);

// Distribution functions by secant search on the quantiles above (on their
// raw forms, also outside the domains). A non-positive chi-square or F value
// answers 0.
long double V0_Alpha_n(long double x);
long double V0_Alpha_t(int32_t n, long double t);
long double V0_Alpha_chi2(int32_t n, long double x);
long double V0_Alpha_F(int32_t a, int32_t b, long double x);

// The search gives up after this many steps and answers its current
// probability: the cube-root F quantile is not monotone in p for a
// denominator of 2 or 3 degrees of freedom, so the search can circle.
inline constexpr int kSecantSearchMaxSteps = 100;

// ---- Library 1: Algorithm 322.

// P(F <= f), m numerator and n denominator degrees of freedom (reduced to
// 300 and 5000). 0 for f < 1e-6; the marker for m or n below 1. Answered by
// libQuantar's vf_PROB while that library is loaded.
long double PROB(int32_t m, int32_t n, long double f);
// The series itself, in extended precision, whatever is loaded.
long double PROBSeries(int32_t m, int32_t n, long double f);

long double ST_Alpha_n(long double z);
long double ST_Alpha_t(int32_t n, long double t);
long double ST_Alpha_chi2(int32_t n, long double x);
long double ST_Alpha_F(int32_t a, int32_t b, long double x);

// ---- Public operations, dispatched on the mode of their distribution at
// the moment of the call. Degrees of freedom below 1, and a NaN value or
// probability, answer the marker in every mode.

long double Krit_Normal(long double p);
long double Alpha_n(long double z);
long double Krit_t(long double p, int32_t df);
long double Alpha_t(long double t, int32_t df);
long double Krit_chi2(long double p, int32_t df);
long double Alpha_chi2(long double x, int32_t df);
// df1 numerator, df2 denominator. The cases df1 = 1, df1 = df2, df2 >= 5000
// and df1 >= 5000 go through the t and chi-square functions and their modes.
// Krit_chi2 and Krit_F do not check p in modes 0 and 1 (the normal quantile
// reports it); mode 2, and the case df1 = 1, answer the marker for p outside
// [0, 1].
long double Krit_F(long double p, int32_t df1, int32_t df2);
long double Alpha_F(long double x, int32_t df1, int32_t df2);
// Alpha_t(r * sqrt(df) / sqrt(1 - r^2), df): follows the t mode. For
// |r| >= 1 the limits 1 (r >= 1) and 0 (r <= -1).
long double CorrelationProbability(long double r, int32_t df);

// ---- Library modes.

enum class Distribution : uint8_t { Normal, T, Chi2, F };

// Any value other than 0, 1, 2 makes the distribution answer the marker.
uint8_t LibraryMode(Distribution distribution);
// Stores the mode. Mode 2 loads libQuantar first; when it cannot be loaded
// that distribution falls back to mode 1.
void SetLibraryMode(Distribution distribution, uint8_t mode);

inline constexpr int32_t kLibraryCount = 3;
int32_t LibraryCount();
// Display name of library 0, 1 or 2; empty for other indexes.
const char* LibraryName(int32_t index);

// ---- libQuantar ("Quantar.dll").

// True when the library is loaded and all nine entry points are bound.
bool QuantarLoaded();
// Opens the library through the run-time loader and binds its nine entry
// points; false (nothing bound) when the file or any entry point is missing.
bool LoadQuantar();
// Loads the library unless it is loaded; a failed load is tried again on the
// next call. Once loaded it stays loaded, and PROB uses vf_PROB from then on.
bool EnsureQuantar();

// Reads "OMKStatistics.ini" from the current directory (keys
// LibraryMode-N/-T/-C/-F, default 1; EnsureVFdll, default 0). A value that
// is not a decimal integer in 0...255 takes the default. Loads libQuantar
// when EnsureVFdll > 0 or a mode is 2; a mode 2 that cannot be served
// becomes 1. Without the file every mode is 1 and nothing is loaded. Runs
// once when the module starts; callable again.
void ReadLibrarySettings();

}  // namespace xylor
