/*
 * Reads a bearer token from a file, refusing it unless the file is a regular file owned by the
 * effective user, closed to group and others, and no larger than 4096 bytes. The trimmed text must
 * be printable ASCII without spaces and at least kMinTokenLength long.
 */
#include "service/token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace xylor {

std::string ReadTokenFile(const std::string& path) {
  auto fail = [&](const std::string& why) {
    throw std::runtime_error("token file " + path + ": " + why);
  };
  // O_NOFOLLOW refuses a symlink at path, and O_NONBLOCK keeps open from waiting on a FIFO, which
  // S_ISREG then rejects.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    fail(std::strerror(errno));
  }
  // Closes fd on every exit, including each throw from fail.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    fail(std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    fail("not a regular file");
  }
  if (info.st_uid != ::geteuid()) {
    fail("not owned by the user running the service");
  }
  // Any group or other bit fails; for example 0640 masks to 040.
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    fail(std::string("group or others may access it (mode ") + mode + "); chmod 600 " + path);
  }
  constexpr std::size_t kMaxBytes = 4096;
  if (info.st_size > static_cast<off_t>(kMaxBytes)) {
    fail("larger than 4096 bytes");
  }
  std::string text(kMaxBytes + 1, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      fail(std::strerror(errno));
    }
    if (n == 0) {
      break;
    }
    size += static_cast<std::size_t>(n);
  }
  text.resize(size);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  // A file holding only white space gives an empty token, which then fails the length check.
  const std::string token = first == std::string::npos ? "" : text.substr(first, last - first + 1);
  for (const char c : token) {
    // Rejects control bytes, space, DEL and every byte above 127, whether char is signed or not.
    if (c <= ' ' || c > '~') {
      fail("the token may hold printable characters only, without spaces");
    }
  }
  if (token.size() < kMinTokenLength) {
    fail("the token must have at least " + std::to_string(kMinTokenLength) + " characters");
  }
  return token;
}

}  // namespace xylor
