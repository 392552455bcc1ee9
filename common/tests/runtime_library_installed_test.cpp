#include "common/runtime_library.h"

#include <gtest/gtest.h>

namespace xylor {
namespace {

// This test runs from <prefix>/bin; the probe library sits in <prefix>/lib
// under a name nothing else on the run path carries.
TEST(RuntimeLibraryInstalled, FindsLibraryInTheLibraryDirectoryBesideThePrograms) {
  SetRuntimeLibraryDirectory("");
  const auto library = RuntimeLibrary::Open("InstalledProbe.DLL");
  ASSERT_TRUE(library.IsLoaded());
  EXPECT_EQ(library.Path(), INSTALLED_LIBRARY);
  const auto probe = library.Bind<int (*)()>("ProbeValue");
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe(), 42);
}

}  // namespace
}  // namespace xylor
