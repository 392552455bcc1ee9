// The quick-look of a map: the development index over a colour ramp as a PNG,
// cells without data in grey, with a title and a legend of the ramp's values.
// Drawing text needs a QGuiApplication (the offscreen platform will do).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace xylor {

// The colours of the quick-look, for the pictures and legends that must match
// it (a web map's overlay).
struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
};

// The ramp's colours at evenly spaced stops from its low end (0) to its high
// end (1); between two stops each channel runs linearly, rounded.
std::span<const Rgb> RampStops();
// The colour at t in 0..1 (clamped).
Rgb RampColour(double t);
// Cells without data.
Rgb NoDataColour();
// The values the ramp runs between for indices from low to high: whole
// half-generation steps around them, at least one step; 0..1 when there is
// no finite value.
std::pair<double, double> RampRange(double low, double high);

struct QuickLookInput {
  std::int32_t cols = 0;
  std::int32_t rows = 0;
  double cellWidth = 1, cellHeight = 1;  // ground units, for the picture's aspect
  std::vector<double> index;             // rows * cols, NaN where there is no value
  std::string title;
};

// PNG bytes; throws MapError without a GUI application object or when Qt
// cannot encode the picture.
std::string QuickLookPng(const QuickLookInput& input);

}  // namespace xylor
