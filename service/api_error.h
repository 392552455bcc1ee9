// A request the service answers with an error status and a JSON body
// {"error": ..., "detail": ...} naming the parameter or JSON pointer at fault.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace xylor {

class ApiError : public std::runtime_error {
 public:
  ApiError(int status, std::string error, const std::string& detail, std::string parameter = {},
           std::string pointer = {})
      : std::runtime_error(detail),
        status_(status),
        error_(std::move(error)),
        parameter_(std::move(parameter)),
        pointer_(std::move(pointer)) {}

  int status() const { return status_; }
  const std::string& error() const { return error_; }
  const std::string& parameter() const { return parameter_; }
  const std::string& pointer() const { return pointer_; }
  // Headers the answer must carry (Allow, WWW-Authenticate, Retry-After).
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
  ApiError& WithHeader(std::string name, std::string value) {
    headers_.emplace_back(std::move(name), std::move(value));
    return *this;
  }

 private:
  int status_;
  std::string error_;
  std::string parameter_;
  std::string pointer_;
  std::vector<std::pair<std::string, std::string>> headers_;
};

}  // namespace xylor
