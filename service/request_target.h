// The request target as a client sent it ("/v1/models/Demo/location?lat=49.2&..."):
// path segments and query parameters, percent-decoded, with the limits that
// keep a hostile target cheap. Qt-free, so it can be fuzzed alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/date_time.h"

namespace xylor {

inline constexpr std::size_t kMaxTargetBytes = 8192;
inline constexpr std::size_t kMaxQueryParameters = 32;

struct RequestTarget {
  std::vector<std::string> segments;                            // "/v1/maps/x" gives v1, maps, x
  std::vector<std::pair<std::string, std::string>> parameters;  // in order
};

// Throws ApiError 400 for a target that is not an absolute path, holds a bad
// percent escape, an encoded "/" or NUL, a "." or ".." segment, a parameter
// given twice, or is beyond the limits above.
RequestTarget ParseRequestTarget(std::string_view target);

// The parameters a route takes, read and checked. Every reader throws
// ApiError naming the parameter: 400 when it is malformed, 422 when it is out
// of range. A parameter the route does not take is a 400.
class QueryParameters {
 public:
  QueryParameters(const std::vector<std::pair<std::string, std::string>>& parameters,
                  std::vector<std::string_view> known);

  bool Has(std::string_view name) const;
  // The text as sent (percent-decoded).
  std::optional<std::string> Text(std::string_view name) const;
  // A finite decimal number within [min, max].
  std::optional<double> Number(std::string_view name, double min, double max) const;
  double RequiredNumber(std::string_view name, double min, double max) const;
  // A whole number within [min, max].
  std::optional<int> Integer(std::string_view name, int min, int max) const;
  int RequiredInteger(std::string_view name, int min, int max) const;
  // A date YYYY-MM-DD.
  std::optional<TDateTime> Date(std::string_view name) const;
  TDateTime RequiredDate(std::string_view name) const;

 private:
  const std::string* Find(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& parameters_;
};

}  // namespace xylor
