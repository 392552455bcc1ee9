// Numbers as text for files, messages and exports: the shortest text that
// reads back to the same value, "." as decimal point whatever the locale.
// Qt-free.
#pragma once

#include <optional>
#include <string>

namespace xylor {

// The shortest text that reads back as the same double ("512.3", "1e+300").
// NaN and infinities give "nan", "-nan", "inf" and "-inf".
std::string ShortestText(double value);
// The same for a float: 512.3f gives "512.3", not "512.2999877929688".
std::string ShortestText(float value);

// The double a person reads in the float: the double whose shortest text is
// the float's shortest text (259.3f gives 259.3), so a wide field or a
// document holds no digits the single-precision value never had.
double FloatAsWritten(float value);

// The double as a float when it is finite and within the float range (a
// cast of a larger value is undefined); std::nullopt otherwise.
std::optional<float> FloatInRange(double value);

}  // namespace xylor
