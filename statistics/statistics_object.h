// TStatistics: pairs (x, y), their descriptive statistics, the correlation
// with its probability, and a least-squares polynomial of y on x. Extended
// precision throughout. Standard deviations are population ones (divisor n).
//
// Typical use (the straight line of a prognosis):
//   TStatistics s;
//   for (...) s.AddData(day, index);
//   s.Execute(1);
//   if (s.Results.Calculated && s.Results.Degree == 1) x = s.InverseEstimate(target);
//
// Every live object is listed in a process-wide registry (the handle
// interface of libOMKStatistics uses it). Objects and registry belong to one
// thread. Warnings go through the message sink.
#pragma once

#include <cstdint>
#include <vector>

#include "statistics/real_functions.h"

namespace xylor {

using TwoDimArray = std::vector<std::vector<long double>>;

struct StatPair {
  long double x;
  long double y;
};

struct TStatRes {
  int32_t Count = 0;  // pairs used by the last fit
  long double MeanX = 0, SdX = 0, MinX = 0, MaxX = 0;
  int32_t CountY = 0;  // equals Count
  long double MeanY = 0, SdY = 0, MinY = 0, MaxY = 0;
  long double R = 0;                      // correlation coefficient
  long double RProbability = 0;           // correlation probability
  long double R2 = 0;                     // coefficient of determination
  std::vector<long double> Coefficients;  // c0 ... cd of c0 + c1 x + ... + cd x^d
  uint8_t Degree = 0;                     // degree fitted; 0 when no polynomial was fitted
  // The same polynomial in u = (x - Centre) / Scale, as it was solved (u lies
  // in [-1, 1] over the data). Estimate and R2 use it: on large x (day
  // numbers) the terms of the raw form cancel, from degree 7 or so beyond all
  // digits of extended precision.
  long double Centre = 0, Scale = 1;
  std::vector<long double> ScaledCoefficients;
  bool Calculated = false;  // a fit has run
};

// The fitted curve drawn ahead of the data, and the first x where it rises
// above a limit.
struct ForecastCurvePoints {
  std::vector<StatPair> Points;  // x from MinX - backward to MaxX + forward
  long double LimitDay = 0;      // first x with y > limit; MissingX when none
};

// How AddData recognises the missing-value marker. Exact: equal after
// rounding both to double (an extended -9999.9999 and the double a C caller
// passes differ in their last bits). Tolerant: within 0.0001.
enum class MarkerTest { Exact, Tolerant };

class TStatistics {
 public:
  explicit TStatistics(MarkerTest markerTest = MarkerTest::Tolerant);
  ~TStatistics();
  TStatistics(const TStatistics&) = delete;
  TStatistics& operator=(const TStatistics&) = delete;

  // Frees every pair.
  void Clear();
  // False (nothing added) when x or y is the marker.
  bool AddData(long double x, long double y);
  int32_t Count() const;
  // Removes every pair with x < low or x > high; answers the number left.
  int32_t RestrictX(long double low, long double high);
  // Recomputes everything from the current pairs. A singular system leaves
  // Degree 0. No pairs: Calculated false, nothing else changes.
  void Execute(uint8_t degree);
  // The fitted polynomial at x. Warns and answers MissingY when nothing was
  // fitted, warns and answers MeanY at degree 0.
  long double Estimate(long double x) const;
  // The x where the fitted line reaches y: (y - c0) / c1. Warns and answers
  // MissingX when nothing was fitted; with degree 0 it warns "Zero degree of
  // regression" and answers MissingX, and with c1 = 0 it answers MissingX.
  long double InverseEstimate(long double y) const;
  // The fitted curve every step from MinX - backward while x <= MaxX +
  // forward, and the first of its x whose value lies strictly above limit
  // (limit the marker: no search). Nothing fitted: the warning "Regression
  // was not calculated" and no points. Degree 0: a flat line at MeanY with the
  // warning "Zero degree of regression" once, not once per point. Throws
  // std::invalid_argument for a step that is not positive.
  ForecastCurvePoints ForecastCurve(long double limit, long double forward, long double backward,
                                    long double step) const;
  // Coefficients[index], or the marker for an index outside 0 ... Degree.
  long double RegressionCoefficient(int32_t index) const;

  std::vector<StatPair> Pairs;  // in the order of addition
  // Normal equations of the last fit, (d+1) x (d+2), as solved. They are set
  // up in x shifted to the centre of its range and scaled to [-1, 1], so a
  // fit on large x (day numbers) stays accurate; Results.ScaledCoefficients
  // are the solution, Results.Coefficients the same polynomial in raw x.
  TwoDimArray Equations;
  long double SumX = 0, SumX2 = 0, SumY = 0, SumY2 = 0, SumXY = 0;  // of raw x, last fit, d >= 1
  long double MissingX = StatisticsMissingValue;
  long double MissingY = StatisticsMissingValue;
  TStatRes Results;

 private:
  bool IsMarker(long double v, long double marker) const;
  MarkerTest markerTest_;
};

// Gauss-Jordan elimination of the d + 1 equations in m ((d + 1) rows of
// d + 2 columns); on success row i holds the solution x_i in column d + 1.
// False for a singular system or a matrix of the wrong shape (with a
// warning for the latter).
bool LinearExuations(int32_t d, TwoDimArray& m);

// The coefficients in x of sum b_k ((x - centre) / scale)^k.
std::vector<long double> UnscaledCoefficients(const std::vector<long double>& b, long double centre,
                                              long double scale);

// The process-wide registry of live objects, in creation order (a copy:
// objects come and go on other threads).
std::vector<TStatistics*> StatisticsRegistry();
// Position of an object in the registry, or -1.
int32_t StatisticsRegistryIndex(const TStatistics* object);

}  // namespace xylor
