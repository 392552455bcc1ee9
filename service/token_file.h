// The bearer token of a service that listens beyond loopback, read from a
// file only its owner can read.
#pragma once

#include <string>

namespace xylor {

inline constexpr std::size_t kMinTokenLength = 16;

// The token: the file's text without surrounding white space. Throws
// std::runtime_error when the file is not a regular file of the user
// running the service, can be read or written by group or others, is larger
// than 4 KiB, or holds no token of at least kMinTokenLength printable
// characters without spaces.
std::string ReadTokenFile(const std::string& path);

}  // namespace xylor
