// The daily step of the phenology model: bark temperatures from air
// temperature and global radiation R (Wh/m2), the swarming sum and the
// development index G. The constants are the calibrated values of the model
// and must stay exact.
#pragma once

#include <optional>

#include "model/model_params.h"

namespace xylor {

inline double PositivePart(double x) {
  return x > 0 ? x : 0;
}

// Daily mean bark temperature, C.
inline double MeanBarkTemperature(double avgT, double R) {
  return 1.054 * avgT + 0.0008518 * R - 0.173;
}

// Daily maximum bark temperature, C.
inline double MaxBarkTemperature(double maxT, double R) {
  return 0.01884 * maxT * maxT + 0.534 * maxT + 1.656 + 0.002955 * R;
}

// Degree-days taken off on hot days.
inline double HeatReduction(double maxT, double R) {
  return (9.603 * MaxBarkTemperature(maxT, R) - 310.667) / 24;
}

// Effective bark temperature of development, degree-days. Not clipped after the
// heat reduction: on very hot days it is negative and G decreases.
inline double EffectiveBarkTemperature(double avgT, double maxT, double R) {
  double e = PositivePart(MeanBarkTemperature(avgT, R) - 8.3);
  if (MaxBarkTemperature(maxT, R) > 30.4) {
    const double reduction = HeatReduction(maxT, R);
    if (reduction > 0) {
      e -= reduction;
    }
  }
  return e;
}

// Adds one day of development (generations) to G; K from the parameter set.
inline void DevelopmentStep(double& G, double R, double maxT, double avgT, double K) {
  G += EffectiveBarkTemperature(avgT, maxT, R) / K;
}

// Adds the day to the swarming sum; true when swarming starts on this day.
// The sum keeps growing on cool days, so swarming may start on a later warm day.
inline bool SwarmingStep(double& sum, double maxT, double threshold) {
  if (maxT > 8.3) {
    sum += maxT - 8.3;
  }
  return maxT > 16.5 && sum >= threshold;
}

// The temperature t moved from the reference altitude to the target altitude;
// without a target altitude it stays at the reference altitude.
inline double AltitudeCorrection(std::optional<float> altitude, double rate, double t,
                                 float referenceAltitude) {
  if (altitude) {
    return t + (static_cast<double>(*altitude) - static_cast<double>(referenceAltitude)) * rate;
  }
  return t;
}

// What the desktop chart shows for the swarming phase: the ratio itself, or as
// an index 0 when the ratio reached 1 and ratio - 1 below.
inline double InfestationIndex(bool asIndex, double ratio) {
  if (!asIndex) {
    return ratio;
  }
  return ratio >= 1 ? 0 : ratio - 1;
}

}  // namespace xylor
