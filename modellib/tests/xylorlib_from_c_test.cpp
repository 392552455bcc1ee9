/*
 * Installs the demo model into a temporary directory named after the process id, then calls the C
 * caller on 1 June 2024 and expects status 0 with a report that starts with the model list.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/date_time.h"

// Declared with C linkage because the function is defined in a C file.
extern "C" int XylorlibFromC(const char* directory, double date, char* report, size_t size);

namespace xylor {
namespace {

TEST(XylorlibFromC, DemoModelAnswers) {
  const std::string root =
      (std::filesystem::temp_directory_path() / ("xylor_c_" + std::to_string(::getpid()))).string();
  std::filesystem::remove_all(root);
  ASSERT_EQ(std::system((std::string(XYLOR_SOURCE_DIR) + "/scripts/install_demo_model " + root +
                         " >/dev/null")
                            .c_str()),
            0);
  char report[256] = {};
  const int status =
      XylorlibFromC((root + "/").c_str(), EncodeDate(2024, 6, 1), report, sizeof report);
  std::filesystem::remove_all(root);
  EXPECT_EQ(status, 0) << report;
  // The report begins with the model list followed by a space, so "Demo " means the list holds
  // just the demo model.
  EXPECT_EQ(std::string(report).substr(0, 5), "Demo ") << report;
}

}  // namespace
}  // namespace xylor
