#include "maps/map_publish.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "common/replace_file.h"
#include "maps/map_error.h"

namespace xylor {
namespace {

namespace fs = std::filesystem;

std::string Why() {
  return std::strerror(errno);
}

// A file descriptor closed on every path out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  friend void swap(Fd& a, Fd& b) noexcept { std::swap(a.fd_, b.fd_); }

 private:
  int fd_;
};

fs::path CanonicalTarget(const fs::path& outDir) {
  std::error_code error;
  fs::path target = fs::canonical(outDir, error);
  if (error || !fs::is_directory(target, error)) {
    throw MapError("output directory " + outDir.string() + " does not exist" +
                   (error ? ": " + error.message() : std::string()));
  }
  if (target == target.root_path()) {
    throw MapError("output directory " + outDir.string() +
                   ": a map is published by replacing its directory, which the root cannot be");
  }
  return target;
}

// The folders a run makes beside the output directory; a leftover one is
// from a run that was killed.
std::string TempPrefix(const fs::path& target) {
  return "." + target.filename().string() + ".xylor-map-";
}

void SyncDirectory(const fs::path& directory) {
  const Fd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
    throw MapError("cannot flush " + directory.string() + " to disk: " + Why());
  }
}

// The files of a set, into its fresh folder, which no reader sees before the
// switch: each is written whole in place, and all are written before any is
// flushed, so the disk takes them in one go rather than file by file.
void WriteFreshFiles(const fs::path& fresh, const fs::path& target,
                     const std::vector<MapFile>& files) {
  std::vector<std::unique_ptr<Fd>> written;
  const auto fail = [&](const std::string& name) {
    throw MapError("cannot write " + (target / name).string() + ": " + Why());
  };
  for (const MapFile& file : files) {
    written.push_back(std::make_unique<Fd>(::open(
        (fresh / file.name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)));
    const int fd = written.back()->get();
    if (fd < 0) {
      fail(file.name);
    }
    for (std::size_t done = 0; done < file.bytes.size();) {
      const ssize_t n = ::write(fd, file.bytes.data() + done, file.bytes.size() - done);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        fail(file.name);
      }
      done += static_cast<std::size_t>(n);
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (::fsync(written[i]->get()) != 0 || ::close(written[i]->release()) != 0) {
      fail(files[i].name);
    }
  }
}

// A file a run writes into the output directory and removes again: a probe,
// or the temporary behind a file's replacement. Found there, it is what a
// killed run left.
bool IsRunTemporary(const std::string& name) {
  return name.rfind(".xylor-tmp-", 0) == 0 || name.rfind(".xylor_map_probe_", 0) == 0;
}

// Called in a turn: no other run is then checking or publishing, so what
// these names hold is left by a killed run.
void RemoveLeftovers(const fs::path& target) {
  const std::string prefix = TempPrefix(target);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(target.parent_path(), error)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) {
      fs::remove_all(entry.path(), error);
    }
  }
  for (const auto& entry : fs::directory_iterator(target, error)) {
    if (IsRunTemporary(entry.path().filename().string()) && !entry.is_directory(error)) {
      fs::remove(entry.path(), error);
    }
  }
}

// Every entry of from that to lacks, linked into to, but for the run
// temporaries and the dropped names; a folder is refused, or with
// moveFolders moved over.
void LinkMissing(const fs::path& from, const fs::path& to, bool moveFolders,
                 const std::vector<std::string>& dropped) {
  for (const auto& entry : fs::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    const fs::path there = to / name;
    std::error_code error;
    if (IsRunTemporary(name) || std::find(dropped.begin(), dropped.end(), name) != dropped.end() ||
        fs::exists(fs::symlink_status(there, error))) {
      continue;
    }
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      if (moveFolders && ::rename(entry.path().c_str(), there.c_str()) == 0) {
        continue;
      }
      throw MapError("output directory " + from.string() + " holds the folder " + name +
                     "; a map is published by replacing the directory as a whole, so give it "
                     "a directory of its own (--out)");
    }
    if (::linkat(AT_FDCWD, entry.path().c_str(), AT_FDCWD, there.c_str(), 0) != 0) {
      throw MapError("cannot carry " + entry.path().string() + " over: " + Why());
    }
  }
}

}  // namespace

PublishTurn::PublishTurn(const fs::path& outDir) : target_(CanonicalTarget(outDir)) {
  const fs::path parent = target_.parent_path();
  // One run at a time per parent (tile runs side by side). Where a directory
  // cannot be locked (NFS locks need a file open for writing), a lock file
  // beside the output directory serves; it stays, as removing it would race.
  Fd lock(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX) != 0) {
    const fs::path lockFile = parent / ("." + target_.filename().string() + ".xylor-map.lock");
    Fd fileLock(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (fileLock.get() < 0 || ::flock(fileLock.get(), LOCK_EX) != 0) {
      throw MapError("cannot lock " + lockFile.string() + ": " + Why());
    }
    swap(lock, fileLock);
  }
  fd_ = lock.release();
}

PublishTurn::~PublishTurn() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

void CheckPublishable(const PublishTurn& turn, const std::string& probeSuffix) {
  const fs::path& target = turn.Target();
  RemoveLeftovers(target);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(target, error)) {
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      throw MapError("output directory " + target.string() + " holds the folder " +
                     entry.path().filename().string() +
                     "; a map is published by replacing the directory as a whole, so give it "
                     "a directory of its own (--out)");
    }
  }
  // A probe file of this process only, so no file of the user's is touched.
  const fs::path probe = target / (".xylor_map_probe_" + std::to_string(::getpid()) + probeSuffix);
  std::string writeError;
  if (!ReplaceFileBytes(probe.string(), "", &writeError)) {
    throw MapError("output directory " + target.string() + " is not writable: " + writeError);
  }
  std::string pattern = (target.parent_path() / (TempPrefix(target) + "probe-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    const std::string why = Why();
    ::unlink(probe.c_str());
    throw MapError("output directory " + target.string() + ": a map is published through a " +
                   "new folder beside it, which cannot be made in " +
                   target.parent_path().string() + ": " + why);
  }
  // The switch renames within the parent; a mount point (or a directory on
  // another file system than its parent) refuses that, after hours of cells.
  const fs::path moved = fs::path(pattern) / "probe";
  const bool renamed = ::rename(probe.c_str(), moved.c_str()) == 0;
  const std::string why = Why();
  ::unlink(renamed ? moved.c_str() : probe.c_str());
  ::rmdir(pattern.c_str());
  if (!renamed) {
    throw MapError("output directory " + target.string() + ": a map is published by putting a " +
                   "new folder in its place, and nothing moves from it into " +
                   target.parent_path().string() + " (" + why +
                   "); is it a mount point? Give a folder inside it (--out " +
                   (target / "maps").string() + ")");
  }
}

void PublishFiles(const PublishTurn& turn, const std::vector<MapFile>& files,
                  const std::function<void(const fs::path&)>& beforeSwitch,
                  const CarriedFiles& carried) {
  const fs::path& target = turn.Target();
  const fs::path parent = target.parent_path();
  RemoveLeftovers(target);

  std::string pattern = (parent / (TempPrefix(target) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw MapError("cannot make a folder beside " + target.string() + ": " + Why());
  }
  const fs::path fresh = pattern;
  try {
    WriteFreshFiles(fresh, target, files);
    for (const auto& [name, source] : carried.links) {
      if (::linkat(AT_FDCWD, (target / source).c_str(), AT_FDCWD, (fresh / name).c_str(), 0) != 0) {
        throw MapError("cannot link " + (target / source).string() + " as " + name + ": " + Why());
      }
    }
    LinkMissing(target, fresh, false, carried.dropped);
    struct stat mode {};
    if (::stat(target.c_str(), &mode) != 0 || ::chmod(fresh.c_str(), mode.st_mode & 07777) != 0) {
      throw MapError("cannot give " + fresh.string() + " the access of " + target.string() + ": " +
                     Why());
    }
    SyncDirectory(fresh);
    if (beforeSwitch) {
      beforeSwitch(fresh);
    }
    // The switch: one exchange, or where the file system has none, the old
    // directory aside and the new one in (between them the directory is
    // briefly absent, never mixed).
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) {
        throw MapError("cannot switch " + target.string() + " to the new map: " + Why());
      }
      const fs::path aside = pattern + "-old";
      if (::rename(target.c_str(), aside.c_str()) != 0) {
        throw MapError("cannot switch " + target.string() + " to the new map: " + Why());
      }
      if (::rename(fresh.c_str(), target.c_str()) != 0) {
        const std::string why = Why();
        ::rename(aside.c_str(), target.c_str());
        throw MapError("cannot switch " + target.string() + " to the new map: " + why);
      }
      ::rename(aside.c_str(), fresh.c_str());
    }
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(fresh, ignored);
    throw;
  }
  SyncDirectory(parent);
  // fresh now holds the directory as it was: a file that arrived while the
  // set was put together is carried over, the rest goes.
  try {
    LinkMissing(fresh, target, true, carried.dropped);
  } catch (const MapError&) {
    // What cannot be carried over stays beside the directory, not lost.
    std::error_code ignored;
    fs::rename(fresh,
               parent / ("." + target.filename().string() + ".kept-" +
                         fresh.filename().string().substr(TempPrefix(target).size())),
               ignored);
    return;
  }
  std::error_code ignored;
  fs::remove_all(fresh, ignored);
}

void PublishFiles(const fs::path& outDir, const std::vector<MapFile>& files,
                  const std::function<void(const fs::path&)>& beforeSwitch) {
  const PublishTurn turn(outDir);
  PublishFiles(turn, files, beforeSwitch);
}

}  // namespace xylor
