// The failures of a development map.
#pragma once

#include <stdexcept>

namespace xylor {

// A map that cannot be made (bad input, a model that does not load, weather
// that does not reach the date, an output that cannot be written, a stop).
// Nothing of the run has been written.
class MapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An option that does not fit the grid (more tiles than rows).
class MapOptionError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

}  // namespace xylor
