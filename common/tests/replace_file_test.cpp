/*
 * Tests ReplaceFileBytes, ReadFileBytes and ReadFileBytesAt, each in its own temporary directory.
 * The fixture creates that directory from the process id and the test name in SetUp and removes it
 * in TearDown. FilesInDir counts the directory's entries, which shows that no temporary file is
 * left after a write succeeds or fails. The reading tests cover the size limit, the refusal of
 * non-regular files, and the rule that a folder reader takes plain entry names and does not follow
 * links.
 */
#include "common/replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace xylor {
namespace {

class ReplaceFileTest : public ::testing::Test {
 protected:
  // The process id and the test name keep concurrent runs and different tests from sharing a
  // directory.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("xylor_replace_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Counts every entry, directories included, so "taken" counts as one.
  std::size_t FilesInDir() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_),
                                                  std::filesystem::directory_iterator()));
  }
  std::filesystem::path dir_;
};

TEST_F(ReplaceFileTest, ReplacesWholeAndKeepsPermissions) {
  const std::string path = (dir_ / "chart.gsf").string();
  // The old content is longer than the new one, so any leftover tail would show in the bytes read
  // back; the mode 0640 is checked after the replace.
  std::ofstream(path) << "an older and longer content";
  ::chmod(path.c_str(), 0640);
  std::string error;
  // The explicit length of 3 is needed because the first byte is NUL, and a plain C string would
  // be empty.
  ASSERT_TRUE(ReplaceFileBytes(path, std::string_view("\0\x0D\xFF", 3), &error)) << error;
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(ReadFileBytes(path, &bytes, &error)) << error;
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0x0D, 0xFF}));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask 07777 drops the file-type bits and keeps only the permission, setuid, setgid and
  // sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(FilesInDir(), 1u);  // no temporary file left
}

TEST_F(ReplaceFileTest, FailuresSayWhyAndLeaveNothing) {
  std::string error;
  // The parent directory does not exist, and the error must name the path.
  EXPECT_FALSE(ReplaceFileBytes((dir_ / "missing" / "x.chr").string(), "x", &error));
  EXPECT_NE(error.find("missing/x.chr"), std::string::npos);
  // A directory in the way: the rename fails, the temporary file goes.
  std::filesystem::create_directory(dir_ / "taken");
  // The target directory is not empty, so a rename onto it cannot succeed.
  std::filesystem::create_directory(dir_ / "taken" / "inside");
  EXPECT_FALSE(ReplaceFileBytes((dir_ / "taken").string(), "x", &error));
  EXPECT_EQ(FilesInDir(), 1u);
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(ReadFileBytes((dir_ / "none.chr").string(), &bytes, &error));
  // Reading a directory fails.
  EXPECT_FALSE(ReadFileBytes(dir_.string(), &bytes, &error));
}

TEST_F(ReplaceFileTest, ReadRefusesFifosAndOversizedFilesBeforeReading) {
  std::string error;
  std::vector<std::uint8_t> bytes;
  // A FIFO without a writer would block a plain open; the alarm turns a hang
  // into a failure instead of a stuck run.
  const std::string fifo = (dir_ / "f.chr").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::alarm(10);
  EXPECT_FALSE(ReadFileBytes(fifo, &bytes, &error));
  ::alarm(0);
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;

  // A sparse 3 GB file is refused by its size, nothing is read into memory.
  const std::string big = (dir_ / "big.gsf").string();
  std::ofstream(big).close();
  // resize_file makes a sparse file, so 3e9 bytes take almost no disk; the limit passed is 1 MiB.
  std::filesystem::resize_file(big, 3'000'000'000ULL);
  EXPECT_FALSE(ReadFileBytes(big, &bytes, &error, 1 << 20));
  EXPECT_NE(error.find("3000000000 bytes is more than"), std::string::npos) << error;
  EXPECT_TRUE(bytes.empty());

  const std::string small = (dir_ / "small.gsf").string();
  std::ofstream(small) << "1234";
  // The limit is inclusive: a 4-byte file passes a limit of 4 and fails a limit of 3.
  EXPECT_TRUE(ReadFileBytes(small, &bytes, &error, 4)) << error;
  EXPECT_FALSE(ReadFileBytes(small, &bytes, &error, 3));
}

// A reader kept in one folder: plain entry names only, and a symbolic link is
// refused rather than followed out of the folder.
TEST_F(ReplaceFileTest, ReadAtStaysInsideItsFolder) {
  std::filesystem::create_directory(dir_ / "folder");
  std::ofstream(dir_ / "folder" / "a.tif") << "inside";
  std::ofstream(dir_ / "outside.tif") << "outside";
  std::filesystem::create_symlink(dir_ / "outside.tif", dir_ / "folder" / "link.tif");
  // A relative link that stays inside the folder is refused as well, so any link is refused, not
  // only ones that leave the folder.
  std::filesystem::create_symlink("a.tif", dir_ / "folder" / "near.tif");
  ASSERT_EQ(::mkfifo((dir_ / "folder" / "f.tif").c_str(), 0600), 0);
  // ReadFileBytesAt resolves names against this directory descriptor.
  const int folder = ::open((dir_ / "folder").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  std::string error;
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(ReadFileBytesAt(folder, "a.tif", &bytes, &error, 6)) << error;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "inside");
  // The size limit applies here too: 6 bytes against a limit of 5.
  EXPECT_FALSE(ReadFileBytesAt(folder, "a.tif", &bytes, &error, 5));
  ::alarm(10);
  for (const char* name :
       {"link.tif", "near.tif", "f.tif", "../outside.tif", "./a.tif", "", "missing.tif"}) {
    SCOPED_TRACE(name);
    bytes.clear();
    EXPECT_FALSE(ReadFileBytesAt(folder, name, &bytes, &error));
    EXPECT_TRUE(bytes.empty());
  }
  ::alarm(0);
  ::close(folder);
}

}  // namespace
}  // namespace xylor
