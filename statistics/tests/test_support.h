// Helpers of the statistics tests: a message sink that records, a fixture
// that restores the process-wide library modes, a temporary working
// directory for settings files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/message_sink.h"
#include "statistics/distributions.h"

namespace xylor::testing_support {

class RecordedMessages {
 public:
  RecordedMessages() {
    previous_ =
        SetMessageSink([this](MessageKind, const std::string& text) { texts.push_back(text); });
  }
  ~RecordedMessages() { SetMessageSink(previous_); }
  std::vector<std::string> texts;

 private:
  MessageSink previous_;
};

inline void SetAllModes(uint8_t mode) {
  for (auto d : {Distribution::Normal, Distribution::T, Distribution::Chi2, Distribution::F}) {
    SetLibraryMode(d, mode);
  }
}

// Runs the test in an empty temporary directory and puts back the modes
// (all 1) afterwards.
class SettingsDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    char pattern[] = "/tmp/omkstat-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
    SetAllModes(1);
  }
  void WriteSettings(const std::string& text) { std::ofstream("OMKStatistics.ini") << text; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path directory_;
};

}  // namespace xylor::testing_support
