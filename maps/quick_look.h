// The quick-look of a map: the development index over a colour ramp as a PNG,
// cells without data in grey, with a title and a legend of the ramp's values.
// Drawing text needs a QGuiApplication (the offscreen platform will do).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xylor {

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
