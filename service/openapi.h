// The OpenAPI 3.1 description of the service's routes, served at
// /v1/openapi.json: every path, parameter, answer and error body, so
// clients and tests can check answers against it.
#pragma once

#include <string>

namespace xylor {

// The document as compact-enough JSON text (UTF-8).
const std::string& OpenApiDocument();

}  // namespace xylor
