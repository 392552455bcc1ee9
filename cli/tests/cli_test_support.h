// Running xylor in-process and the temporary directories of the cli tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/xylor_cli.h"
#include "model/model_params.h"

namespace xylor {

struct Result {
  int status;
  std::string out, err;
};

inline Result RunCli(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int status = RunXylor(args, out, err);
  ModelParams() = TModelParams{};  // each run sets the process-wide parameters
  return {status, out.str(), err.str()};
}

class CliTest : public ::testing::Test {
 protected:
  std::string WriteCsv(const std::string& name, const std::string& text) {
    const auto path = directory_ / name;
    std::ofstream(path) << text;
    return path.string();
  }
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("xylor_cli_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }
  std::filesystem::path directory_;
};

// The commands over the model library on the demo model installed into a
// fresh application data directory.
class DemoModelCliTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    appdata_ = (directory_ / "appdata").string();
    ASSERT_EQ(std::system((std::string(XYLOR_SOURCE_DIR) + "/scripts/install_demo_model " +
                           appdata_ + " >/dev/null")
                              .c_str()),
              0);
  }
  std::string appdata_;
};

}  // namespace xylor
