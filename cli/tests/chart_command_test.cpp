// xylor chart show / write: JSON to chart files and back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "charttools/chart_files/chart_file_format.h"
#include "cli/tests/cli_test_support.h"
#include "cli/xylor_cli.h"

namespace xylor {
namespace {

using ::testing::HasSubstr;

// The outcome of one in-process run: exit status and the text written to each stream.
struct ChartRun {
  int status;
  std::string out, err;
};

// Prefixes "chart", so cases list only the subcommand and its operands, then calls RunXylor in
// this process with fresh string streams.
ChartRun Chart(std::vector<std::string> args) {
  args.insert(args.begin(), "chart");
  std::ostringstream out, err;
  const int status = RunXylor(args, out, err);
  return {status, out.str(), err.str()};
}

// Each test gets its own directory under the system temporary directory, named by process id and
// test name, so concurrent test processes and sibling tests do not share files. TearDown removes
// the directory with everything in it.
class ChartCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("xylor_chart_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Written in binary mode so "\r\n" in the text is kept byte for byte. The path is returned so a
  // case can build its arguments inline.
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }
  // A named pipe: opening it for reading blocks until a writer appears, which is why the case loop
  // arms an alarm.
  std::string Fifo(const std::string& name) const {
    ::mkfifo(Path(name).c_str(), 0600);
    return Path(name);
  }
  // An empty file extended by resize_file, so its size reads as large without that many bytes
  // being written where the file system leaves holes.
  std::string Sparse(const std::string& name, std::uintmax_t size) const {
    std::ofstream(Path(name)).close();
    std::filesystem::resize_file(Path(name), size);
    return Path(name);
  }
  // Binary mode, so chart files compare byte for byte.
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir_;
};

// Non-ASCII text that fits Windows-1250, CR LF inside strings, "inf" as a string, a colour above
// INT32_MAX (2147483653 is 0x80000005), and points given both as strings and as numbers, one with
// more digits than a double holds.
const char* const kDocument = R"({
  "record": {"title": "Průběh", "leftAxis": {"automatic": false, "minimum": 10, "maximum": 20},
             "bottomAxis": {"increment": "inf"}, "bevelWidth": 2, "color": 2147483653},
  "titles": {"chart": "Průběh\r\nŠumava", "leftAxis": "°C"},
  "series": [
    {"kind": 2, "color": 255, "title": "T", "xDates": true, "line": {"penStyle": 1, "penWidth": 2},
     "points": [["45123.5", "1"], [45124.5, "-2.5"], ["0.1", "0.33333333333333333334"]]},
    {"kind": 11, "shape": {"text": "a\r\nb", "fontSize": 12}, "points": []}
  ],
  "size": {"width": 640, "height": 480}
})";

// Write, show and write again must give identical bytes, so show must emit everything write reads
// and write must accept everything show emits.
TEST_F(ChartCommandTest, WriteShowWriteGivesTheSameBytes) {
  const std::string json = Write("doc.json", kDocument);
  ASSERT_EQ(Chart({"write", json, Path("a.chr")}).status, 0);
  const ChartRun shown = Chart({"show", Path("a.chr")});
  ASSERT_EQ(shown.status, 0) << shown.err;
  rapidjson::Document d;
  d.Parse(shown.out.c_str());
  ASSERT_FALSE(d.HasParseError());
  EXPECT_STREQ(d["format"].GetString(), "chr");
  EXPECT_EQ(d["record"]["leftAxis"]["minimum"].GetDouble(), 10.0);
  EXPECT_STREQ(d["record"]["bottomAxis"]["increment"].GetString(), "inf");
  // The colour comes back as the unsigned value 0x80000005, equal to the 2147483653 given.
  EXPECT_EQ(d["record"]["color"].GetUint(), 0x80000005u);
  EXPECT_TRUE(d["use"]["Bottom Axis Format"].GetBool());
  EXPECT_STREQ(d["series"][0]["kindName"].GetString(), "Line");
  EXPECT_EQ(d["series"][0]["line"]["penWidth"].GetInt(), 2);
  // Point 45124.5 was given as a JSON number but comes back as a string.
  EXPECT_STREQ(d["series"][0]["points"][1][0].GetString(), "45124.5");
  // The 20-digit decimal survives unchanged, so the points are not passed through a double.
  EXPECT_STREQ(d["series"][0]["points"][2][1].GetString(), "0.33333333333333333334");
  EXPECT_STREQ(d["series"][1]["shape"]["text"].GetString(), "a\r\nb");
  EXPECT_EQ(d["size"]["height"].GetInt(), 480);

  // Show's output, with members such as "format", "kindName" and "use" that the first document
  // lacks, is fed back to write.
  Write("shown.json", shown.out);
  ASSERT_EQ(Chart({"write", Path("shown.json"), Path("b.chr")}).status, 0);
  EXPECT_EQ(Read("b.chr"), Read("a.chr"));
  // The look alone goes to a settings file.
  ASSERT_EQ(Chart({"write", Path("shown.json"), Path("c.gsf")}).status, 0);
  // The settings file has the fixed size chart::kSettingsFileSize and shares its first 2992 bytes
  // with the chart file written from the same JSON.
  EXPECT_EQ(Read("c.gsf").size(), chart::kSettingsFileSize);
  EXPECT_EQ(Read("c.gsf").substr(0, 2992), Read("a.chr").substr(0, 2992));
}

// Each case expects a status (1 when reading or writing fails, 2 for a usage error), a fragment of
// the message on standard error, and nothing on standard output.
TEST_F(ChartCommandTest, DamagedFilesAndBadInputFail) {
  Write("doc.json", kDocument);
  ASSERT_EQ(Chart({"write", Path("doc.json"), Path("a.chr")}).status, 0);
  const std::string whole = Read("a.chr");
  struct Case {
    const char* id;
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {"cut in the record",
       {"show", Write("r.chr", whole.substr(0, 100))},
       1,
       "Error of chart properties"},
      {"cut in a series",
       {"show", Write("s.chr", whole.substr(0, whole.size() - 30))},
       1,
       "Error of series read (1)"},
      {"short settings file",
       {"show", Write("s.gsf", whole.substr(0, 2991))},
       1,
       "Error of chart properties"},
      {"missing file", {"show", Path("none.chr")}, 1, "Cannot open"},
      {"other extension", {"show", Path("a.txt")}, 2, "neither a .gsf nor a .chr"},
      {"no file", {"show"}, 2, "chart show FILE"},
      {"unknown member",
       {"write", Write("u.json", R"({"series": [{"colour": 1}]})"), Path("u.chr")},
       1,
       "series[0] has an unknown member \"colour\""},
      {"bad point",
       {"write", Write("p.json", R"({"series": [{"points": [["1,5", "2"]]}]})"), Path("p.chr")},
       1,
       "series[0].points[0][0] is not a number"},
      {"not JSON", {"write", Write("n.json", "{"), Path("n.gsf")}, 1, "not valid JSON"},
      {"nested 150,000 deep",
       {"write", Write("d.json", std::string(150'000, '[') + std::string(150'000, ']')),
        Path("d.chr")},
       1,
       "JSON nested deeper than 32 levels at offset 32"},
      {"characters outside Windows-1250",
       {"write", Write("c.json", R"({"titles": {"chart": "Les 森 a 森 ✓ Šumava"}})"),
        Path("c.chr")},
       1,
       "titles.chart has characters the chart files (Windows-1250) cannot hold: \"森\", \"✓\""},
      {"not UTF-8",
       {"write", Write("l.json", "{\"titles\": {\"chart\": \"\xE9\"}}"), Path("l.chr")},
       1,
       "not valid JSON"},
      {"a number below any double, written with many digits",
       {"write",
        Write("t.json", R"({"record": {"leftAxis": {"minimum": 0.000000000000000000009)" +
                            std::string(120, '0') + R"(4E-0325}}})"),
        Path("t.gsf")},
       1,
       "is out of the range of a double"},
      {"FIFO", {"show", Fifo("f.chr")}, 1, "not a regular file"},
      {"sparse 3 GB settings file",
       {"show", Sparse("big.gsf", 3'000'000'000ULL)},
       1,
       "3000000000 bytes is more than"},
  };
  for (const auto& c : cases) {
    // Names the case in every failure reported inside the loop.
    SCOPED_TRACE(c.id);
    ::alarm(20);  // a FIFO that blocks fails the run instead of hanging it
    const ChartRun run = Chart(c.args);
    ::alarm(0);
    EXPECT_EQ(run.status, c.status);
    EXPECT_THAT(run.err, HasSubstr(c.message));
    // Standard output stays empty for every failure, including those found partway through a file.
    EXPECT_EQ(run.out, "");
  }
  // A failed write leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(Path("u.chr")));
  // Both files come from write cases that passed argument parsing and failed on the JSON's
  // content.
  EXPECT_FALSE(std::filesystem::exists(Path("p.chr")));
}

// The program as a user runs it, on files a rename would have replaced
// wrongly: a read-only file, a symbolic link, a file with two names, and
// (as root) a file of another owner.
TEST_F(ChartCommandTest, WriteReplacesTheFileItselfOrRefusesWithTheReason) {
  const std::string json = Write("doc.json", kDocument);
  ASSERT_EQ(Chart({"write", json, Path("fresh.chr")}).status, 0);
  const std::string written = Read("fresh.chr");
  // Permission bits of the path itself; lstat does not follow a symbolic link.
  auto mode = [this](const std::string& name) {
    struct stat st {};
    ::lstat(Path(name).c_str(), &st);
    return st.st_mode & 07777;
  };
  // Runs the built program as a child in the test directory, so the file replacement happens in a
  // separate process.
  auto run = [&](const std::string& out) {
    return RunProgram({"chart", "write", json, Path(out)}, {}, dir_);
  };

  // A read-only file is refused with its permissions named. It keeps "old", and no "wrote" report
  // appears.
  Write("ro.chr", "old");
  ::chmod(Path("ro.chr").c_str(), 0444);
  Result r = run("ro.chr");
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.err, HasSubstr("read-only (permissions 0444)"));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("wrote")));
  EXPECT_EQ(Read("ro.chr"), "old");

  // Through a symbolic link, the target's content is replaced, the link stays a link, and the
  // target keeps mode 0604.
  Write("target.chr", "old");
  ::chmod(Path("target.chr").c_str(), 0604);
  std::filesystem::create_symlink("target.chr", dir_ / "link.chr");
  r = run("link.chr");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.chr"));
  EXPECT_EQ(Read("target.chr"), written);
  EXPECT_EQ(mode("target.chr"), 0604u);

  // A file with two names is refused: both names still read "old", and the link count stays 2.
  Write("one.chr", "old");
  std::filesystem::create_hard_link(dir_ / "one.chr", dir_ / "two.chr");
  r = run("two.chr");
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.err, HasSubstr("2 names (hard links)"));
  EXPECT_EQ(Read("one.chr"), "old");
  EXPECT_EQ(Read("two.chr"), "old");
  EXPECT_EQ(std::filesystem::hard_link_count(dir_ / "one.chr"), 2u);

  // Only root can give a file another owner. The rewritten file must keep owner and group 65534
  // and mode 0640.
  if (::geteuid() == 0) {
    Write("owned.chr", "old");
    ASSERT_EQ(::chown(Path("owned.chr").c_str(), 65534, 65534), 0);
    ::chmod(Path("owned.chr").c_str(), 0640);
    r = run("owned.chr");
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(Path("owned.chr").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Read("owned.chr"), written);
  }
  // Nothing but the files made here: no temporary file is left.
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    // rfind from position 0 matches only names that begin with ".xylor-tmp".
    EXPECT_EQ(entry.path().filename().string().rfind(".xylor-tmp", 0), std::string::npos)
        << entry.path();
  }
}

}  // namespace
}  // namespace xylor
