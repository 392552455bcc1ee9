/*
 * Checks programs' help texts and the manual pages made from them. A parameterized suite runs once
 * for each name in the comma-separated XYLOR_BUILT_PROGRAMS. It starts each binary from
 * XYLOR_BINARY_DIR/bin with no display and compares its --help, -h and --version output with
 * HelpText and VersionText. It also compares the page in XYLOR_MAN_DIR with ManPage() and renders
 * that page with groff when groff is installed. Plain tests walk AllPrograms() to check that
 * synopses and option lists agree and that lines fit, and they pin synopsis wrapping and roff
 * escaping on small hand-built ProgramHelp values.
 */
#include "common/program_help/program_help.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace xylor::help {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A status of -1 means the child timed out or did not exit normally, so any check for status 0
// fails then.
struct ChildRun {
  int status = -1;
  std::string out, err;
};

// Runs a program as a user without a display would: the X11 plugin and no
// DISPLAY, so constructing any window-system object would fail.
ChildRun RunWithoutDisplay(const QString& program, const QStringList& args) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("DISPLAY"));
  // WAYLAND_DISPLAY is removed as well, so that with xcb forced no display server is reachable at
  // all.
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, args);
  ChildRun run;
  // The wait is 60 seconds. A child that takes longer is killed and reaped before the QProcess
  // goes away; its status stays -1 and err names the timeout.
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    run.err = "did not finish";
    return run;
  }
  // A crash gives -1 rather than whatever exit code Qt reports for it.
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString();
  return run;
}

std::vector<std::string> BuiltPrograms() {
  std::vector<std::string> names;
  // For example, "a,b" yields {"a", "b"}, and an empty list string yields no names at all.
  std::stringstream list(XYLOR_BUILT_PROGRAMS);
  for (std::string name; std::getline(list, name, ',');) {
    names.push_back(name);
  }
  return names;
}

// An unreadable path gives an empty string, which then fails any comparison with a generated page.
std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Each instance is named by its program, as in Built/ProgramTest.VersionIsTheProjectVersion/name.
std::string NameOf(const ::testing::TestParamInfo<std::string>& info) {
  return info.param;
}

class ProgramTest : public ::testing::TestWithParam<std::string> {
 protected:
  // A program with no help text records a failure but returns XylorHelp(), so the caller still
  // gets a valid reference and the test keeps running.
  const ProgramHelp& Program() const {
    const ProgramHelp* program = FindProgram(GetParam());
    EXPECT_NE(program, nullptr) << GetParam() << " has no help text";
    return program != nullptr ? *program : XylorHelp();
  }
  QString Path() const {
    return QString::fromStdString(std::string(XYLOR_BINARY_DIR) + "/bin/" + GetParam());
  }
};

TEST_P(ProgramTest, AnswersHelpAndVersionWithoutDisplay) {
  // The expected texts come from the same help tables, so the binary must print them byte for
  // byte, with stderr empty and exit status 0.
  const struct {
    const char* arg;
    std::string expected;
  } cases[] = {{"--help", HelpText(Program())},
               {"-h", HelpText(Program())},
               {"--version", VersionText(Program())}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    const ChildRun run = RunWithoutDisplay(Path(), {QString::fromLatin1(c.arg)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.expected);
    EXPECT_THAT(run.err, IsEmpty());
  }
}

TEST_P(ProgramTest, VersionIsTheProjectVersion) {
  // regex_match must cover the whole string, for example "tool 1.2.3\n"; a missing final newline
  // or a fourth number fails.
  EXPECT_TRUE(std::regex_match(VersionText(Program()),
                               std::regex(GetParam() + " [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << VersionText(Program());
}

TEST_P(ProgramTest, ManPageIsBuiltFromTheHelpText) {
  // The page on disk must equal a fresh ManPage(), so a page left over from older help text fails
  // here.
  const std::string page = ReadText(std::string(XYLOR_MAN_DIR) + "/" + GetParam() + ".1");
  EXPECT_EQ(page, ManPage(Program()));
  for (const char* section : {".SH NAME\n", ".SH SYNOPSIS\n", ".SH DESCRIPTION\n", ".SH OPTIONS\n",
                              ".SH EXIT STATUS\n"}) {
    EXPECT_THAT(page, HasSubstr(section));
  }
}

TEST_P(ProgramTest, ManPageRendersWithoutWarnings) {
  // The rendering test is skipped rather than failed when groff is not installed.
  const QString groff = QStandardPaths::findExecutable(QStringLiteral("groff"));
  if (groff.isEmpty()) {
    GTEST_SKIP() << "groff is not installed";
  }
  const QString page = QString::fromStdString(std::string(XYLOR_MAN_DIR) + "/" + GetParam() + ".1");
  // -ww: every warning; -z: format only.
  const ChildRun check = RunWithoutDisplay(groff, {"-man", "-Tutf8", "-ww", "-z", page});
  // With -ww and -z, a clean page means exit status 0 and nothing at all on stderr.
  EXPECT_EQ(check.status, 0);
  EXPECT_THAT(check.err, IsEmpty());
  // -P-cbou asks the terminal driver for plain text without overstriking or underlining, so the
  // substring checks see bare words.
  const ChildRun text = RunWithoutDisplay(groff, {"-man", "-Tutf8", "-P-cbou", page});
  EXPECT_THAT(text.out, HasSubstr("EXIT STATUS"));
  EXPECT_THAT(text.out, HasSubstr(GetParam() + " --help"));
}

// One instantiation for each built program, with the program names as parameters.
INSTANTIATE_TEST_SUITE_P(Built, ProgramTest, ::testing::ValuesIn(BuiltPrograms()), NameOf);

// The "--name" words of a text.
std::set<std::string> OptionWords(std::string_view text) {
  std::set<std::string> words;
  // Two dashes, a letter, then letters or dashes. For example, "--first A [--second-long-option
  // VALUE]" yields {"--first", "--second-long-option"}, while "--5" yields nothing.
  static const std::regex option("--[a-zA-Z][-a-zA-Z]*");
  // The iterators need std::string iterators, and the copy must outlive the iteration.
  const std::string copy(text);
  for (auto it = std::sregex_iterator(copy.begin(), copy.end(), option);
       it != std::sregex_iterator(); ++it) {
    words.insert(it->str());
  }
  return words;
}

// A synopsis names exactly the options the list explains, so the two halves
// of a program's text cannot drift apart.
TEST(ProgramHelpText, SynopsisAndOptionListAgree) {
  for (const ProgramHelp* program : AllPrograms()) {
    SCOPED_TRACE(std::string(program->name));
    std::set<std::string> synopsis, listed;
    for (const std::string_view form : program->synopsis) {
      // merge moves the words out of the temporary set; a word repeated across forms is kept once.
      synopsis.merge(OptionWords(form));
    }
    for (const Item& option : program->options) {
      listed.merge(OptionWords(option.name));
    }
    EXPECT_EQ(synopsis, listed);
    for (const Command& command : program->commands) {
      SCOPED_TRACE(std::string(command.name));
      std::set<std::string> commandSynopsis, commandListed;
      for (const std::string_view form : command.synopsis) {
        commandSynopsis.merge(OptionWords(form));
      }
      for (const Item& option : command.options) {
        commandListed.merge(OptionWords(option.name));
      }
      EXPECT_EQ(commandSynopsis, commandListed);
    }
  }
}

TEST(ProgramHelpText, LinesFitTheTerminal) {
  for (const ProgramHelp* program : AllPrograms()) {
    // The texts are the program's own help plus one help text for each of its commands; each
    // listed command must yield a text here.
    std::vector<std::string> texts{HelpText(*program)};
    for (const Command& command : program->commands) {
      texts.push_back(*CommandHelpText(*program, command.name));
    }
    for (const std::string& text : texts) {
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        // Example command lines (indented by six) are printed whole, for copying.
        EXPECT_TRUE(line.size() <= 79 || line.starts_with("      "))
            << program->name << ": " << line;
        // find_last_not_of returns npos on an empty line, and npos + 1 wraps to 0, so an empty
        // line passes. An all-space line of length 3 gives 0 against 3 and fails.
        EXPECT_EQ(line.find_last_not_of(' ') + 1, line.size()) << "trailing space: " << line;
      }
    }
  }
}

TEST(ProgramHelpText, WrapsSynopsisBetweenBracketGroups) {
  // Only the synopsis matters here; the other fields are minimal.
  const ProgramHelp program{
      .name = "tool",
      .summary = "s",
      .synopsis = {"--first A [--second-long-option VALUE] [--third-long-option VALUE] "
                   "[--fourth-long-option VALUE] [--fifth X|Y]"},
      .description = "d",
      .options = {},
      .commands = {},
      .exitStatus = {},
      .files = {},
      .examples = {}};
  // The first line is 78 characters; adding " [--fourth-long-option VALUE]" would pass 79. The
  // break falls before that bracket group, and the next line is indented by the 12 characters of
  // "usage: tool ".
  EXPECT_EQ(UsageText(program),
            "usage: tool --first A [--second-long-option VALUE] [--third-long-option VALUE]\n"
            "            [--fourth-long-option VALUE] [--fifth X|Y]\n");
}

TEST(ProgramHelpText, ManPageEscapesRoff) {
  // The literal is split after "\xB0" and "\x93" because a following "C" or "b" would otherwise be
  // read as another hex digit of the escape.
  const ProgramHelp program{.name = "tool",
                            .summary = "a tool",
                            .synopsis = {"--opt X [--more Y]"},
                            .description =
                                ".starts with a dot\n\nC:\\dir at 20 \xC2\xB0"
                                "C, a\xE2\x80\x93"
                                "b",
                            .options = {{"--opt X", "- a dash"}, {"--more Y", "more"}},
                            .commands = {},
                            .exitStatus = {{"0", "ok"}},
                            .files = {},
                            .examples = {}};
  const std::string page = ManPage(program);
  const struct {
    const char* id;
    const char* roff;
  } cases[] = {{"leading dot", "\n\\&.starts with a dot\n"},
               {"backslash", "C:\\edir"},
               {"degree sign", "20 \\[u00B0]C"},
               {"en dash", "a\\[u2013]b"},
               {"option", ".TP\n\\fB\\-\\-opt\\fR \\fIX\\fR\n\\- a dash\n"},
               {"synopsis", ".SY tool\n\\-\\-opt X [\\-\\-more\\ Y]\n.YS\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_THAT(page, HasSubstr(c.roff));
  }
}

}  // namespace
}  // namespace xylor::help
