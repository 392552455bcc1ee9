// Running xylor in-process or as a child process, and the temporary
// directories of the cli tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/xylor_cli.h"
#include "model/model_params.h"

namespace xylor {

// Status and both captured streams of a run, in-process or as a child process.
struct Result {
  int status;
  std::string out, err;
};

// In-process: RunXylor writes into string streams, so nothing reaches the test's own standard
// output or standard error.
inline Result RunCli(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int status = RunXylor(args, out, err);
  return {status, out.str(), err.str()};
}

// Reads the file in binary. A file that cannot be opened gives an empty string.
inline std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The built program as a child process, with "NAME=value" entries added to
// its environment and its output in files under directory.
inline pid_t StartProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const std::filesystem::path& directory) {
  // argv[0] is the program path, followed by the arguments and a terminating nullptr as execv
  // needs. The pointers refer to the caller's strings.
  std::vector<char*> argv{const_cast<char*>(XYLOR_PROGRAM)};
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  const std::string out = (directory / "child.out").string();
  const std::string err = (directory / "child.err").string();
  // In the child: putenv adds the entries, standard output and standard error are redirected into
  // the two files, then execv runs the program. Exit 126 marks a failed redirect and 127 a failed
  // exec.
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const std::string& entry : env) {
      ::putenv(const_cast<char*>(entry.c_str()));
    }
    if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) {
      ::_exit(126);
    }
    ::execv(XYLOR_PROGRAM, argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for the child. A death by signal becomes 128 plus the signal number; then both output
// files are read.
inline Result FinishProgram(pid_t pid, const std::filesystem::path& directory) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
          ReadWhole(directory / "child.out"), ReadWhole(directory / "child.err")};
}

inline Result RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const std::filesystem::path& directory) {
  // Both steps use child.out and child.err in the directory, so runs sharing one directory must
  // not overlap.
  return FinishProgram(StartProgram(args, env, directory), directory);
}

class CliTest : public ::testing::Test {
 protected:
  std::string WriteCsv(const std::string& name, const std::string& text) {
    const auto path = directory_ / name;
    std::ofstream(path) << text;
    return path.string();
  }
  // Each test gets its own directory, named by process id and test name; TearDown removes it.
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
  // Installs the demo model into appdata under the test directory by running the script from the
  // source tree; a non-zero exit fails the setup.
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
