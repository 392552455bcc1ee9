// Request targets of any bytes through the target parser and every parameter
// reader: an answer or an ApiError with a client status, nothing else.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/api_error.h"
#include "service/request_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const xylor::RequestTarget target = xylor::ParseRequestTarget(text);
    for (const std::string& segment : target.segments) {
      if (segment == "." || segment == ".." || segment.find('/') != std::string::npos ||
          segment.find('\0') != std::string::npos) {
        std::abort();  // a segment that could step out of a folder
      }
    }
    const xylor::QueryParameters q(target.parameters,
                                   {"lat", "lon", "date", "end_date", "altitude", "observed_date",
                                    "observed_stage", "year"});
    auto read = [&](auto&& call) {
      try {
        call();
      } catch (const xylor::ApiError& error) {
        if (error.status() != 400 && error.status() != 422) {
          std::abort();
        }
      }
    };
    read([&] { (void)q.Number("lat", -90, 90); });
    read([&] { (void)q.Number("altitude", -500, 9000); });
    read([&] { (void)q.Integer("observed_stage", 0, 12); });
    read([&] { (void)q.Integer("year", 1, 9999); });
    read([&] { (void)q.Date("date"); });
    read([&] { (void)q.RequiredDate("end_date"); });
  } catch (const xylor::ApiError& error) {
    if (error.status() != 400 && error.status() != 414) {
      std::abort();
    }
  }
  return 0;
}
