/*
 * Replaces a file by writing a temporary file in the target's folder, syncing it, giving it the
 * old file's owner, group and mode, and renaming it over the target, then syncing the folder so
 * the rename itself reaches the disk. ReplaceFileBytes runs these steps in order: resolve the
 * target, check it with MayReplace or FolderTakesFiles, create the temporary file, write and sync
 * it, set its owner and mode, rename it. Every failure after the temporary file exists removes it.
 * Reads check type and size with fstat on the descriptor they read from, so the checks apply to
 * the very file read.
 */
#include "common/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace xylor {
namespace {

// Loops because write may take fewer bytes than asked: of 100 bytes, a write returning 60 leaves
// 40 for the next call. An interrupted call is retried, and any other failure returns false with
// errno left for the caller.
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
  // Nothing runs between the caller's open and this check, so errno still holds the reason the
  // open failed.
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
  // Refuses an oversized file before reading a single byte of it.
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
    // Checked again while reading because the file can grow after the fstat; the result never
    // holds more than maxBytes.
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

// "/a/b" gives "/a", "/a" gives "/" (the slash at position 0), and a bare "name" gives ".".
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// realpath succeeds only when the whole chain of links ends at an existing file. Otherwise one
// link is read by hand, and a relative link is taken from the link's own folder. For example,
// "/d/link" pointing to "data/f", which does not exist yet, becomes "/d/data/f"; there readlink
// fails, so that path is returned. Forty steps bound a cycle of links, and link text that fills
// the whole buffer stops the walk.
std::string WriteTarget(const std::string& path) {
  std::string target = path;
  // A link to a file not made yet: the file is made where the link points.
  for (int depth = 0; depth < 40; ++depth) {
    if (char* resolved = ::realpath(target.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
      return target;
    }
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
      return target;
    }
    const std::string next(buffer.data(), static_cast<std::size_t>(n));
    target = next.front() == '/' ? next : DirectoryOf(target) + "/" + next;
  }
  return target;
}

namespace {

// faccessat with AT_EACCESS checks the effective user and group, the ones a later write is judged
// by.
bool Writable(const std::string& path, const struct stat& st) {
  // The superuser passes every access check: the permission bits decide.
  return ::geteuid() == 0 ? (st.st_mode & 0222) != 0
                          : ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool FolderTakesFiles(const std::string& target, std::string* reason) {
  const std::string dir = DirectoryOf(target);
  struct stat st {};
  // A folder that cannot be stat'ed passes here; mkstemp then reports the real error.
  if (::stat(dir.c_str(), &st) == 0 && !Writable(dir, st)) {
    *reason = "the folder " + dir + " does not allow writing files into it";
    return false;
  }
  return true;
}

// The mode a plain create gives, or mode when it is not negative.
bool SetNewFileMode(const std::string& tempPath, int mode, std::string* reason) {
  // The umask can only be read by setting it, so it is set to 0 and restored at once; a umask of
  // 022 gives 0644.
  if (mode < 0) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = static_cast<int>(0666 & ~mask);
  }
  if (::chmod(tempPath.c_str(), static_cast<mode_t>(mode)) != 0) {
    *reason = std::string("its permissions cannot be set: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool MayReplace(const std::string& target, std::string* reason) {
  struct stat st {};
  // A target that does not exist yet passes the file checks; only its folder is checked.
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      *reason = "it is not a regular file";
      return false;
    }
    if (!Writable(target, st)) {
      char mode[8];
      // Prints the permission bits in octal, for example "0444" for a file readable by everyone
      // and writable by nobody.
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      *reason = std::string("the file is read-only (permissions ") + mode + ")";
      return false;
    }
  }
  return FolderTakesFiles(target, reason);
}

bool MatchReplacedFile(const std::string& tempPath, const std::string& target, std::string* reason,
                       int mode) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    return SetNewFileMode(tempPath, mode, reason);
  }
  // A rename gives only this one name the new content, so a file with several names is refused
  // rather than split.
  if (st.st_nlink > 1) {
    *reason = "it has " + std::to_string(st.st_nlink) +
              " names (hard links), and its other names would keep the old content";
    return false;
  }
  // Chown first: it clears the set-id bits the chmod then restores.
  struct stat own {};
  // chown is called only when the owner or group differs, and before chmod because a chown can
  // clear the set-user-ID and set-group-ID bits. The 07777 mask keeps those bits and the sticky
  // bit along with the permissions.
  if (::stat(tempPath.c_str(), &own) != 0 ||
      ((own.st_uid != st.st_uid || own.st_gid != st.st_gid) &&
       ::chown(tempPath.c_str(), st.st_uid, st.st_gid) != 0) ||
      ::chmod(tempPath.c_str(), mode >= 0 ? static_cast<mode_t>(mode) : st.st_mode & 07777) != 0) {
    *reason = "its owner, group and permissions cannot be kept (owner " +
              std::to_string(st.st_uid) + ", group " + std::to_string(st.st_gid) +
              "): " + std::strerror(errno);
    return false;
  }
  return true;
}

bool ReplaceFileBytes(const std::string& path, std::string_view bytes, std::string* error, int mode,
                      Links links) {
  struct stat linkStat {};
  // Only with Links::Replace and a path that is itself a symbolic link. The link is then replaced
  // by a regular file, and MayReplace is skipped because its stat would follow the link and judge
  // the file it names.
  const bool replaceLink =
      links == Links::Replace && ::lstat(path.c_str(), &linkStat) == 0 && S_ISLNK(linkStat.st_mode);
  const std::string target = links == Links::Follow ? WriteTarget(path) : path;
  std::string reason;
  if (replaceLink ? !FolderTakesFiles(target, &reason) : !MayReplace(target, &reason)) {
    *error = "Cannot write " + path + ": " + reason;
    return false;
  }
  // The process id in the name: two programs saving the same file at once
  // each write their own temporary file.
  std::string pattern =
      DirectoryOf(target) + "/.xylor-tmp-" + std::to_string(::getpid()) + "-XXXXXX";
  // The temporary file sits in the target's folder so the rename never crosses file systems, where
  // it would fail.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    *error = "Cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // Saved before close, which may overwrite errno.
  const int writeErrno = errno;
  // A failing close counts as a failed write too, since some file systems report write errors only
  // at close.
  if (::close(fd) != 0 || !written) {
    *error = "Cannot write " + path + ": " + std::strerror(written ? errno : writeErrno);
    std::remove(pattern.c_str());
    return false;
  }
  if (replaceLink ? !SetNewFileMode(pattern, mode, &reason)
                  : !MatchReplacedFile(pattern, target, &reason, mode)) {
    *error = "Cannot write " + path + ": " + reason;
    std::remove(pattern.c_str());
    return false;
  }
  // rename over an existing file swaps the entry in one step, so readers see either the old file
  // or the new one.
  if (std::rename(pattern.c_str(), target.c_str()) != 0) {
    *error = "Cannot write " + path + ": " + std::strerror(errno);
    std::remove(pattern.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder's entries.
  const int dirFd = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failed folder sync is not reported: the new file is already in place.
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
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
  // Rejecting slashes keeps the open to one entry of dirFd's folder.
  if (name.empty() || name.find('/') != std::string::npos) {
    *error = "Cannot open " + name + ": not a plain file name";
    return false;
  }
  // O_NOFOLLOW makes openat fail when the entry is a symbolic link.
  return ReadOpened(
      ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW),
      name, bytes, error, maxBytes);
}

}  // namespace xylor
