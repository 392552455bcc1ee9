// xylor's help: one text for "--help", "help COMMAND" and "COMMAND --help",
// covering every command the program dispatches.
#include "cli/tests/cli_test_support.h"
#include "common/program_help/program_help.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace xylor {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The help description every test here compares against.
const help::ProgramHelp& Program() {
  return help::XylorHelp();
}

// The help's command names, sorted, must equal XylorCommandNames(), which the test expects to come
// in sorted order.
TEST(CliHelp, EveryDispatchedCommandIsDocumented) {
  std::vector<std::string> documented;
  for (const help::Command& command : Program().commands) {
    documented.emplace_back(command.name);
  }
  std::sort(documented.begin(), documented.end());
  EXPECT_EQ(documented, XylorCommandNames());
}

// Each form must print exactly the text the help library produces, exit 0, and write nothing to
// standard error.
TEST(CliHelp, HelpFormsPrintTheHelpText) {
  const std::string season = *help::CommandHelpText(Program(), "season");
  const struct {
    const char* id;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"--help", {"--help"}, help::HelpText(Program())},
      {"-h", {"-h"}, help::HelpText(Program())},
      {"help", {"help"}, help::HelpText(Program())},
      {"--version", {"--version"}, help::VersionText(Program())},
      {"help season", {"help", "season"}, season},
      {"season --help", {"season", "--help"}, season},
      // Help wins over the options given with it: nothing runs.
      {"season ... -h", {"season", "--weather", "/nonexistent.csv", "-h"}, season},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Runs in-process, so the expected text and the printed text come from the same help data.
    const Result result = RunCli(c.args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, c.out);
    EXPECT_THAT(result.err, IsEmpty());
  }
}

// Each usage error exits 2, prints nothing on standard output, and writes both its own message and
// the general usage text to standard error.
TEST(CliHelp, UsageErrorsGoToStandardErrorWithStatus2) {
  const struct {
    const char* id;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"no command", {}, "usage: xylor <command> [options]\n"},
      {"help for an unknown command", {"help", "seasons"}, "unknown command \"seasons\""},
      {"unknown command with --help", {"seasons", "--help"}, "unknown command \"seasons\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const Result result = RunCli(c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.out, IsEmpty());
    EXPECT_THAT(result.err, HasSubstr(c.message));
    EXPECT_THAT(result.err, HasSubstr(help::UsageText(Program())));
  }
}

// Every option the help lists is one the command's parser knows: given alone
// it may be refused for what is missing, never as unknown.
TEST(CliHelp, DocumentedOptionsAreAccepted) {
  for (const help::Command& command : Program().commands) {
    for (const help::Item& option : command.options) {
      // The option's name is split on whitespace, and each word beginning "--" is tried on its
      // own; other words are skipped.
      std::istringstream words{std::string(option.name)};
      for (std::string word; words >> word;) {
        if (!word.starts_with("--")) {
          continue;
        }
        SCOPED_TRACE(std::string(command.name) + " " + word);
        // "x" follows as a value, so an option that takes one is parsed instead of failing for a
        // missing value. Both spellings of the unknown-option message are ruled out.
        const Result result = RunCli({std::string(command.name), word, "x"});
        EXPECT_THAT(result.err, Not(HasSubstr("unknown option")));
        EXPECT_THAT(result.err, Not(HasSubstr("Unknown option")));
      }
    }
  }
}

}  // namespace
}  // namespace xylor
