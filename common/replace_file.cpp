#include "common/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace xylor {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Reads the file open as fd (or fails with the open's errno when fd < 0) and
// closes it; path names it in messages.
bool ReadOpened(int fd, const std::string& path, std::vector<std::uint8_t>* bytes,
                std::string* error, std::uint64_t maxBytes) {
  if (fd < 0) {
    *error = "Cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "Cannot read " + path + ": not a regular file";
    ::close(fd);
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    *error = "Cannot read " + path + ": " + std::to_string(st.st_size) +
             " bytes is more than the " + std::to_string(maxBytes) + " bytes such a file can have";
    ::close(fd);
    return false;
  }
  bytes->clear();
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      *error = "Cannot read " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (got == 0) {
      break;
    }
    if (bytes->size() + static_cast<std::size_t>(got) > maxBytes) {
      *error = "Cannot read " + path + ": it grew beyond the " + std::to_string(maxBytes) +
               " bytes such a file can have";
      ::close(fd);
      return false;
    }
    bytes->insert(bytes->end(), buffer, buffer + got);
  }
  ::close(fd);
  return true;
}

}  // namespace

bool ReplaceFileBytes(const std::string& path, std::string_view bytes, std::string* error) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  std::string pattern = dir + "/.xylor-tmp-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    *error = "Cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  // A new file gets the permissions a plain create would give it; a replaced
  // one keeps its own.
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) {
    ::fchmod(fd, old.st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  const int writeErrno = errno;
  if (::close(fd) != 0 || !written) {
    *error = "Cannot write " + path + ": " + std::strerror(written ? errno : writeErrno);
    std::remove(pattern.c_str());
    return false;
  }
  if (std::rename(pattern.c_str(), path.c_str()) != 0) {
    *error = "Cannot replace " + path + ": " + std::strerror(errno);
    std::remove(pattern.c_str());
    return false;
  }
  return true;
}

bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error,
                   std::uint64_t maxBytes) {
  // Non-blocking, so a FIFO without a writer does not hang the open; the
  // type check refuses it anyway.
  return ReadOpened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY), path, bytes,
                    error, maxBytes);
}

bool ReadFileBytesAt(int dirFd, const std::string& name, std::vector<std::uint8_t>* bytes,
                     std::string* error, std::uint64_t maxBytes) {
  if (name.empty() || name.find('/') != std::string::npos) {
    *error = "Cannot open " + name + ": not a plain file name";
    return false;
  }
  return ReadOpened(
      ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW),
      name, bytes, error, maxBytes);
}

}  // namespace xylor
