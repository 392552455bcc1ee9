/*
 * Tests how Windows-style library names map to platform file names, and how RuntimeLibrary loads
 * from the directory set by SetRuntimeLibraryDirectory and binds its symbols.
 */
#include "common/runtime_library.h"

#include <gtest/gtest.h>

namespace xylor {
namespace {

TEST(RuntimeLibrary, MapsWindowsNamesToPlatformFiles) {
  // A ".DLL" or ".dll" suffix, in either case, is replaced by "lib" in front and ".so" at the end;
  // a bare name gains both; "libm.so.6" is kept as it is.
  EXPECT_EQ(PlatformLibraryFileName("SunPath.DLL"), "libSunPath.so");
  EXPECT_EQ(PlatformLibraryFileName("Quantar.dll"), "libQuantar.so");
  EXPECT_EQ(PlatformLibraryFileName("Quantar"), "libQuantar.so");
  EXPECT_EQ(PlatformLibraryFileName("libm.so.6"), "libm.so.6");
}

class RuntimeLibraryDirectoryTest : public ::testing::Test {
 protected:
  // Clears the directory after each test so the next test starts with no search directory.
  void TearDown() override { SetRuntimeLibraryDirectory(""); }
};

TEST_F(RuntimeLibraryDirectoryTest, FindsLibraryInTheCommonDirectoryFirst) {
  SetRuntimeLibraryDirectory(PROBE_DIR);
  const auto library = RuntimeLibrary::Open("LoaderProbe.DLL");
  ASSERT_TRUE(library.IsLoaded());
  EXPECT_EQ(library.Path(), std::string(PROBE_DIR) + "/libLoaderProbe.so");
  const auto probe = library.Bind<int (*)()>("ProbeValue");
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe(), 42);
  // A symbol that is absent gives null, not a failure of the library.
  EXPECT_EQ(library.Symbol("NoSuchFunction"), nullptr);
}

TEST_F(RuntimeLibraryDirectoryTest, MissingLibraryIsNotLoaded) {
  SetRuntimeLibraryDirectory("");
  const auto library = RuntimeLibrary::Open("LoaderProbe.DLL");  // not beside the test
  EXPECT_FALSE(library.IsLoaded());
  // A library that did not load gives null for every symbol lookup.
  EXPECT_EQ(library.Symbol("ProbeValue"), nullptr);
}

}  // namespace
}  // namespace xylor
