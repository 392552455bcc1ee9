/*
 * Maps a suite library name to its platform file name, tries a fixed list of directories in order,
 * and keeps the first file that dlopen accepts. RuntimeLibrary owns the resulting handle: it
 * closes it on destruction or move assignment and passes it on when moved. The first directory
 * searched is a process-wide string set by SetRuntimeLibraryDirectory, so it only counts for Open
 * calls made after it is set. Functions are then found by name on the open handle.
 */
#include "common/runtime_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <utility>
#include <vector>

namespace xylor {
namespace {

// Shared by SetRuntimeLibraryDirectory and Open with no locking; starts empty, and an empty
// directory is skipped.
std::string& LibraryDirectory() {
  static std::string directory;
  return directory;
}

std::string ProgramDirectory() {
  std::error_code error;
  // The Linux link to the running executable; on error the empty result drops this directory from
  // the search.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.parent_path().string();
}

// An installed program's libraries: <prefix>/lib beside <prefix>/bin.
std::string InstalledLibraryDirectory(const std::string& programDirectory) {
  if (programDirectory.empty()) {
    return {};
  }
  // lexically_normal resolves any ".." parts of the joined path textually, without touching the
  // file system.
  return (std::filesystem::path(programDirectory) / XYLOR_BINDIR_TO_LIBDIR)
      .lexically_normal()
      .string();
}

// The directory of the binary that holds this code: a shared library loaded
// into a foreign host (Python, R) finds its siblings there.
std::string OwnModuleDirectory() {
  Dl_info info{};
  // The address of this function finds the module that holds this code, which is a shared library,
  // not the executable, when one was loaded by a host.
  if (dladdr(reinterpret_cast<void*>(&OwnModuleDirectory), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  std::error_code error;
  const auto path = std::filesystem::canonical(info.dli_fname, error);
  return error ? std::string() : path.parent_path().string();
}

// Compares ASCII letters without regard to case, so ".DLL" matches ".dll".
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const auto a = std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i]));
    if (a != std::tolower(static_cast<unsigned char>(suffix[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

void SetRuntimeLibraryDirectory(std::string directory) {
  LibraryDirectory() = std::move(directory);
}

const std::string& RuntimeLibraryDirectory() {
  return LibraryDirectory();
}

std::string PlatformLibraryFileName(std::string_view specifiedName) {
  std::string stem(specifiedName);
  // A name already in platform form is kept: "libm.so.6" and "libx.so" stay as given.
  // "SunPath.DLL" loses its four-character extension and becomes "libSunPath.so", and "foo"
  // becomes "libfoo.so".
  if (EndsWithIgnoringCase(stem, ".so") || stem.find(".so.") != std::string::npos) {
    return stem;
  }
  if (EndsWithIgnoringCase(stem, ".dll")) {
    stem.resize(stem.size() - 4);
  }
  return "lib" + stem + ".so";
}

RuntimeLibrary::RuntimeLibrary(RuntimeLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

RuntimeLibrary& RuntimeLibrary::operator=(RuntimeLibrary&& other) noexcept {
  if (this != &other) {
    // Closes the handle this object held before taking the other one's, so it is not leaked.
    if (handle_ != nullptr) {
      dlclose(handle_);
    }
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

RuntimeLibrary::~RuntimeLibrary() {
  if (handle_ != nullptr) {
    dlclose(handle_);
  }
}

RuntimeLibrary RuntimeLibrary::Open(std::string_view specifiedName) {
  const std::string fileName = PlatformLibraryFileName(specifiedName);
  std::vector<std::string> candidates;
  // A name with a slash is tried only as given, with no directory search.
  if (fileName.find('/') != std::string::npos) {
    candidates.push_back(fileName);
  } else {
    const std::string program = ProgramDirectory();
    const std::string installed = InstalledLibraryDirectory(program);
    // Plug-ins no program links (a window opened on demand) are installed in
    // the suite's own folder below the library directory, as Debian wants.
    const std::string plugins =
        installed.empty() ? std::string() : (std::filesystem::path(installed) / "xylor").string();
    for (const auto& directory :
         {LibraryDirectory(), program, installed, plugins, OwnModuleDirectory()}) {
      if (!directory.empty()) {
        candidates.push_back((std::filesystem::path(directory) / fileName).string());
      }
    }
    candidates.push_back(fileName);  // the system's normal search
  }

  RuntimeLibrary library;
  for (const auto& candidate : candidates) {
    // Only the final bare name goes to the system search unchecked. A candidate file that exists
    // but fails dlopen, for example because of a missing dependency, is passed over and the search
    // goes on.
    const bool searchSystem = candidate == fileName && fileName.find('/') == std::string::npos;
    if (!searchSystem && access(candidate.c_str(), F_OK) != 0) {
      continue;
    }
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at a
    // first call; RTLD_LOCAL keeps the library's symbols out of later lookups by other modules.
    if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      library.handle_ = handle;
      library.path_ = candidate;
      break;
    }
  }
  return library;
}

void* RuntimeLibrary::Symbol(const char* name) const {
  // Gives null, not an error, when no library is loaded.
  return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

}  // namespace xylor
