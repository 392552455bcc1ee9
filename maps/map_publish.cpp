#include "maps/map_publish.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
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
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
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
  std::vector<Fd> written;
  written.reserve(files.size());
  const auto fail = [&](const std::string& name) {
    throw MapError("cannot write " + (target / name).string() + ": " + Why());
  };
  for (const MapFile& file : files) {
    const int fd =
        written
            .emplace_back(::open((fresh / file.name).c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666))
            .get();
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
    if (::fsync(written[i].get()) != 0 || ::close(written[i].release()) != 0) {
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

// The folders our own runs publish into an output directory beside a map:
// an outlook, a series' rasters, the dated maps of a series. A map published
// into the directory takes them over unchanged.
bool IsOwnFolder(const std::string& name) {
  if (name == "outlook" || name == "series") {
    return true;
  }
  // YYYY-MM-DD
  return name.size() == 10 && name[4] == '-' && name[7] == '-' &&
         std::all_of(name.begin(), name.end(), [](char c) { return c == '-' || std::isdigit(c); });
}

// The folder a run publishing into one of our own folders makes beside it,
// left there when that run was killed.
bool IsOwnFolderTemporary(const std::string& name) {
  const std::size_t mark = name.find(".xylor-map-");
  return name.size() > 1 && name.front() == '.' && mark != std::string::npos &&
         IsOwnFolder(name.substr(1, mark - 1));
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
    const std::string name = entry.path().filename().string();
    if (IsRunTemporary(name) && !entry.is_directory(error)) {
      fs::remove(entry.path(), error);
    } else if (IsOwnFolderTemporary(name) && entry.is_directory(error) &&
               !entry.is_symlink(error)) {
      // The turn holds the directory's own lock: no run into its folders is
      // under way.
      fs::remove_all(entry.path(), error);
    }
  }
}

[[noreturn]] void RefuseFolder(const fs::path& directory, const std::string& name) {
  throw MapError("output directory " + directory.string() + " holds the folder " + name +
                 "; a map is published by replacing the directory as a whole, so give it "
                 "a directory of its own (--out)");
}

// An own folder holds files only: it is carried over by linking them.
void CheckOwnFolder(const fs::path& directory, const std::string& name) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory / name, error)) {
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      RefuseFolder(directory, name + "/" + entry.path().filename().string());
    }
  }
}

// A copy of the folder from made of hard links to its files: the new set
// holds the folder whole while the directory still holds it too, so the
// switch stays one step and a killed run leaves the directory as it was.
void LinkFolder(const fs::path& from, const fs::path& to) {
  struct stat mode {};
  if (::stat(from.c_str(), &mode) != 0 || ::mkdir(to.c_str(), mode.st_mode & 07777) != 0) {
    throw MapError("cannot carry " + from.string() + " over: " + Why());
  }
  for (const auto& entry : fs::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    std::error_code error;
    if (IsRunTemporary(name)) {
      continue;
    }
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      RefuseFolder(from.parent_path(), from.filename().string() + "/" + name);
    }
    if (::linkat(AT_FDCWD, entry.path().c_str(), AT_FDCWD, (to / name).c_str(), 0) != 0) {
      throw MapError("cannot carry " + entry.path().string() + " over: " + Why());
    }
  }
  SyncDirectory(to);
}

enum class Folders { Link, Move };

// Every entry of from that to lacks, linked into to, but for the run
// temporaries and the dropped names. Folders are moved over (Folders::Move),
// or our own ones linked file by file and any other refused (Folders::Link);
// what runs into our own folders left is not carried.
void LinkMissing(const fs::path& from, const fs::path& to, Folders folders,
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
      if (IsOwnFolderTemporary(name)) {
        continue;
      }
      if (folders == Folders::Move) {
        if (::rename(entry.path().c_str(), there.c_str()) != 0) {
          throw MapError("cannot carry " + entry.path().string() + " over: " + Why());
        }
        continue;
      }
      if (!IsOwnFolder(name)) {
        RefuseFolder(from, name);
      }
      LinkFolder(entry.path(), there);
      continue;
    }
    if (::linkat(AT_FDCWD, entry.path().c_str(), AT_FDCWD, there.c_str(), 0) != 0) {
      throw MapError("cannot carry " + entry.path().string() + " over: " + Why());
    }
  }
}

// The lock of a directory, held until the descriptor closes. Where a
// directory cannot be locked (NFS locks need a file open for writing), a lock
// file in it serves; it stays, as removing it would race. A directory that a
// publication replaced while the lock was awaited is locked again as it is
// now.
Fd LockDirectory(const fs::path& directory) {
  for (;;) {
    Fd lock(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    fs::path locked = directory;
    if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX) != 0) {
      locked = directory / ".xylor-map.lock";
      Fd fileLock(::open(locked.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
      if (fileLock.get() < 0 || ::flock(fileLock.get(), LOCK_EX) != 0) {
        throw MapError("cannot lock " + locked.string() + ": " + Why());
      }
      swap(lock, fileLock);
    }
    struct stat held {
    }, now{};
    if (::fstat(lock.get(), &held) != 0 || ::stat(locked.c_str(), &now) != 0) {
      throw MapError("cannot lock " + locked.string() + ": " + Why());
    }
    if (held.st_dev == now.st_dev && held.st_ino == now.st_ino) {
      return lock;
    }
  }
}

}  // namespace

PublishTurn::PublishTurn(const fs::path& outDir) : target_(CanonicalTarget(outDir)) {
  // One run at a time per parent (tile runs side by side), and none that
  // publishes into a folder of the directory (an outlook beside the map)
  // while the directory's own folders are checked or carried over.
  Fd parent = LockDirectory(target_.parent_path());
  Fd own = LockDirectory(target_);
  fd_ = parent.release();
  ownFd_ = own.release();
}

PublishTurn::~PublishTurn() {
  for (const int fd : {ownFd_, fd_}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

void CheckPublishable(const PublishTurn& turn, const std::string& probeSuffix) {
  const fs::path& target = turn.Target();
  RemoveLeftovers(target);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(target, error)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory(error) && !entry.is_symlink(error) && !IsOwnFolderTemporary(name)) {
      if (!IsOwnFolder(name)) {
        RefuseFolder(target, name);
      }
      CheckOwnFolder(target, name);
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
    LinkMissing(target, fresh, Folders::Link, carried.dropped);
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
    LinkMissing(fresh, target, Folders::Move, carried.dropped);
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
