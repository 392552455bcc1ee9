// Whole-file reads and writes for Qt-free code. A write goes to a temporary
// file beside the target, is flushed to disk and renamed over the target, so a
// crash or a full disk never leaves a half-written file; the old file stays
// until the rename.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xylor {

// Replaces path with bytes. On failure the target is untouched, no temporary
// file is left and *error says why.
bool ReplaceFileBytes(const std::string& path, std::string_view bytes, std::string* error);

// Reads the whole of a regular file of at most maxBytes; false with *error
// when it cannot be opened or read, is not a regular file (a FIFO or device
// is refused without waiting for a writer) or is larger.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error,
                   std::uint64_t maxBytes = UINT64_MAX);

// As ReadFileBytes for the entry name of the directory open as dirFd, and a
// symbolic link in its place is refused, not followed: a reader kept inside
// one folder. name must be a plain entry name (no '/'); messages name it.
bool ReadFileBytesAt(int dirFd, const std::string& name, std::vector<std::uint8_t>* bytes,
                     std::string* error, std::uint64_t maxBytes = UINT64_MAX);

}  // namespace xylor
