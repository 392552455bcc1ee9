// Loading a library by the name the suite knows it under ("SunPath.DLL",
// "Quantar.dll") at run time, and binding its functions by name. Stands in for
// LoadLibrary + SetDllDirectory: the specified name maps to the platform file
// (libSunPath.so), searched in the common directory, the running program's
// directory, the installed library directory beside it (<prefix>/lib for
// <prefix>/bin), the directory of the module doing the loading, then the
// system's normal search.
#pragma once

#include <string>
#include <string_view>

namespace xylor {

// The directory searched first (the suite's common directory). Empty: skip it.
void SetRuntimeLibraryDirectory(std::string directory);
const std::string& RuntimeLibraryDirectory();

// "SunPath.DLL" -> "libSunPath.so"; a name already in platform form is kept.
std::string PlatformLibraryFileName(std::string_view specifiedName);

class RuntimeLibrary {
 public:
  RuntimeLibrary() = default;
  RuntimeLibrary(const RuntimeLibrary&) = delete;
  RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;
  RuntimeLibrary(RuntimeLibrary&& other) noexcept;
  RuntimeLibrary& operator=(RuntimeLibrary&& other) noexcept;
  ~RuntimeLibrary();

  // Returns an empty (not loaded) object when no candidate could be opened.
  static RuntimeLibrary Open(std::string_view specifiedName);

  bool IsLoaded() const { return handle_ != nullptr; }
  // The file that was opened, for messages.
  const std::string& Path() const { return path_; }
  // Null when the library is not loaded or lacks the symbol.
  void* Symbol(const char* name) const;

  template <typename Function>
  Function Bind(const char* name) const {
    return reinterpret_cast<Function>(Symbol(name));
  }

 private:
  void* handle_ = nullptr;
  std::string path_;
};

}  // namespace xylor
