// Writes of table files that must not do harm: a file the user may not write
// is opened read-only and every write is refused, leaving it byte for byte;
// an edit through a symbolic link reaches the link's target and the link
// stays a link; a save that finds the disk full keeps the old file and
// leaves no temporary file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/tests/full_disk.h"
#include "dbtools/connections/table_dataset.h"
#include "dbtools/formats/table_file.h"
#include "dbtools/formats/table_util.h"
#include "dbtools/tests/table_test_support.h"

namespace xylor::dbtools {
namespace {

using testing::DirectoryConnection;
using testing::FormatCase;
using testing::ReadBytes;

// A table of count records ("row <i>", i).
void MakeTable(const std::string& path, int count) {
  std::vector<Row> rows;
  for (int i = 0; i < count; ++i) {
    rows.push_back({std::string("row ") + std::to_string(i), std::int64_t{i}});
  }
  testing::MakeTable(path, rows);
}

QStringList EntriesOf(const QString& dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// What is protected: the file itself, or the folder it lies in.
enum class Protected { File, Folder };

class ReadOnlyTables : public ::testing::TestWithParam<std::tuple<FormatCase, Protected>> {
 protected:
  void TearDown() override {
    // Back to writable, so the temporary directory can be removed.
    chmod(QFile::encodeName(dir_.path()).constData(), 0700);
    chmod(QFile::encodeName(dir_.filePath(File())).constData(), 0600);
  }
  QString File() const { return std::get<0>(GetParam()).file; }
  std::string Path() const { return dir_.filePath(File()).toStdString(); }
  QTemporaryDir dir_;
};

// As root every access check passes: the permission bits decide, so this
// test means the same under CI's root as under a user.
TEST_P(ReadOnlyTables, AreOpenedReadOnlyAndEveryWriteIsRefused) {
  ASSERT_TRUE(dir_.isValid());
  MakeTable(Path(), 2);
  TableContent before;
  std::string error;
  ASSERT_TRUE(LoadTableFile(Path(), &before, &error)) << error;
  ASSERT_TRUE(before.writable);
  before.rows[0][0] = std::string("changed");
  const bool folder = std::get<1>(GetParam()) == Protected::Folder;
  ASSERT_EQ(chmod(folder ? QFile::encodeName(dir_.path()).constData() : Path().c_str(),
                  folder ? 0555 : 0444),
            0);
  const std::string bytes = ReadBytes(Path());
  const QStringList entries = EntriesOf(dir_.path());
  const std::string name = File().toStdString();
  auto refused = [&](const std::string& message, const char* what) {
    EXPECT_NE(message.find(name), std::string::npos) << what << ": " << message;
    EXPECT_NE(message.find(folder ? "folder" : "read-only"), std::string::npos)
        << what << ": " << message;
  };

  TableContent content;
  ASSERT_TRUE(LoadTableFile(Path(), &content, &error)) << error;
  EXPECT_FALSE(content.writable);
  std::string reason;
  EXPECT_FALSE(TableFileWritable(Path(), &reason));
  EXPECT_EQ(reason, content.readOnlyReason);

  // Contents read before the file was protected are refused all the same.
  EXPECT_FALSE(SaveTableFile(Path(), before, &error));
  refused(error, "SaveTableFile");
  EXPECT_FALSE(UpdateTableRecords(Path(), before, {0}, &error));
  refused(error, "UpdateTableRecords");

  {
    DirectoryConnection sql(dir_.path().toStdString());
    for (const char* statement :
         {"UPDATE t SET n = 9", "DELETE FROM t WHERE n = 0", "INSERT INTO t VALUES ('new', 5)"}) {
      refused(sql.Exec(statement), statement);
    }
  }

  TableDataset dataset;
  QString qError;
  ASSERT_TRUE(dataset.Open(QString::fromStdString(Path()), &qError)) << qError.toStdString();
  ASSERT_TRUE(dataset.First());
  EXPECT_FALSE(dataset.SetValue("n", 9, &qError));
  refused(qError.toStdString(), "TableDataset::SetValue");
  EXPECT_FALSE(dataset.Delete(&qError));
  refused(qError.toStdString(), "TableDataset::Delete");

  EXPECT_EQ(ReadBytes(Path()), bytes);
  EXPECT_EQ(EntriesOf(dir_.path()), entries);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlyTables,
                         ::testing::Combine(::testing::ValuesIn(testing::kTableFormats),
                                            ::testing::Values(Protected::File, Protected::Folder)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Protected::File ? "File" : "Folder");
                         });

class LinkedTables : public ::testing::TestWithParam<FormatCase> {};

// The shared table lies in another folder; a link names it here.
TEST_P(LinkedTables, EditsReachTheTargetAndTheLinkStaysALink) {
  QTemporaryDir shared;
  QTemporaryDir here;
  ASSERT_TRUE(shared.isValid() && here.isValid());
  const QString file = GetParam().file;
  const std::string target = shared.filePath(file).toStdString();
  const std::string link = here.filePath(file).toStdString();
  MakeTable(target, 3);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

  {
    DirectoryConnection sql(here.path().toStdString());
    ASSERT_EQ(sql.Exec("UPDATE t SET name = 'via sql' WHERE n = 1"), "");
    ASSERT_EQ(sql.Exec("DELETE FROM t WHERE n = 2"), "");
  }
  EXPECT_TRUE(QFileInfo(QString::fromStdString(link)).isSymLink());

  TableDataset dataset;
  QString error;
  ASSERT_TRUE(dataset.Open(QString::fromStdString(link), &error)) << error.toStdString();
  ASSERT_TRUE(dataset.First());
  ASSERT_TRUE(dataset.SetValue("name", "via dataset", &error)) << error.toStdString();
  ASSERT_TRUE(dataset.Post(&error)) << error.toStdString();
  ASSERT_TRUE(dataset.Append(&error)) << error.toStdString();
  ASSERT_TRUE(dataset.SetValue("n", 7, &error)) << error.toStdString();
  ASSERT_TRUE(dataset.Post(&error)) << error.toStdString();
  dataset.Close();

  EXPECT_TRUE(QFileInfo(QString::fromStdString(link)).isSymLink());
  EXPECT_EQ(QFileInfo(QString::fromStdString(link)).symLinkTarget(),
            QString::fromStdString(target));
  EXPECT_EQ(EntriesOf(here.path()), QStringList{file});
  TableContent content;
  std::string message;
  ASSERT_TRUE(LoadTableFile(target, &content, &message)) << message;
  ASSERT_EQ(content.rows.size(), 3u);
  EXPECT_EQ(content.rows[0][0], Value(std::string("via dataset")));
  EXPECT_EQ(content.rows[1][0], Value(std::string("via sql")));
  EXPECT_EQ(content.rows[2][1], Value(std::int64_t{7}));

  // A link to a table not made yet: the table is made where it points.
  const std::string newTarget = shared.filePath("new_" + file).toStdString();
  const std::string newLink = here.filePath("new_" + file).toStdString();
  ASSERT_EQ(symlink(newTarget.c_str(), newLink.c_str()), 0);
  testing::MakeTable(newLink, {});
  EXPECT_TRUE(QFileInfo(QString::fromStdString(newLink)).isSymLink());
  EXPECT_TRUE(QFileInfo(QString::fromStdString(newTarget)).isFile());
}

INSTANTIATE_TEST_SUITE_P(Formats, LinkedTables, ::testing::ValuesIn(testing::kTableFormats),
                         [](const auto& info) { return std::string(info.param.name); });

class OtherUsersTables : public ::testing::TestWithParam<FormatCase> {};

// A table of another user, edited by root: the file stays theirs. A second
// name (a hard link) would keep the old table after a replacement, so a
// whole-file write is refused there.
TEST_P(OtherUsersTables, KeepTheirOwnerAndModeAndHardLinksAreNotSplit) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) {
    GTEST_SKIP() << "giving a file to user nobody needs root";
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath(GetParam().file).toStdString();
  MakeTable(path, 3);
  ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(chmod(path.c_str(), 0664), 0);
  {
    DirectoryConnection sql(dir.path().toStdString());
    ASSERT_EQ(sql.Exec("DELETE FROM t WHERE n = 2"), "");
  }
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  EXPECT_EQ(st.st_gid, nobody->pw_gid);
  EXPECT_EQ(st.st_mode & 07777, 0664u);

  const std::string other = dir.filePath(QStringLiteral("other")).toStdString();
  ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
  const std::string bytes = ReadBytes(path);
  {
    DirectoryConnection sql(dir.path().toStdString());
    const std::string refused = sql.Exec("DELETE FROM t WHERE n = 1");
    EXPECT_NE(refused.find("hard link"), std::string::npos) << refused;
  }
  EXPECT_EQ(ReadBytes(path), bytes);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_EQ(EntriesOf(dir.path()).filter(".xylor-tmp-"), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Formats, OtherUsersTables, ::testing::ValuesIn(testing::kTableFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// Another process holding a POSIX record lock (fcntl, as lockf takes it) on
// a file until told to let go; fcntl locks belong to a process, so a thread
// of this one could not show the conflict.
class RecordLockHolder {
 public:
  RecordLockHolder(const std::string& path, short type) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) {
      return;
    }
    child_ = fork();
    if (child_ == 0) {
      const int fd = open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
      struct flock lock {};
      lock.l_type = type;
      lock.l_whence = SEEK_SET;
      const char ok = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? '1' : '0';
      (void)!write(ready[1], &ok, 1);
      char c;
      (void)!read(release_[0], &c, 1);
      _exit(0);
    }
    char ok = '0';
    locked_ = child_ > 0 && read(ready[0], &ok, 1) == 1 && ok == '1';
    close(ready[0]);
    close(ready[1]);
  }
  ~RecordLockHolder() { Release(); }
  RecordLockHolder(const RecordLockHolder&) = delete;
  RecordLockHolder& operator=(const RecordLockHolder&) = delete;
  bool locked() const { return locked_; }
  void Release() {
    if (child_ > 0) {
      (void)!write(release_[1], "x", 1);
      waitpid(child_, nullptr, 0);
      close(release_[0]);
      close(release_[1]);
      child_ = -1;
    }
  }

 private:
  int release_[2] = {-1, -1};
  pid_t child_ = -1;
  bool locked_ = false;
};

class RecordLocks : public ::testing::TestWithParam<FormatCase> {
 protected:
  void SetUp() override { previous_ = util::SetLockWait(std::chrono::milliseconds(0)); }
  void TearDown() override { util::SetLockWait(previous_); }
  std::chrono::milliseconds previous_{};
};

TEST_P(RecordLocks, OfAnotherProgramAreHonoured) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath(GetParam().file).toStdString();
  MakeTable(path, 3);
  const std::string bytes = ReadBytes(path);
  DirectoryConnection sql(dir.path().toStdString());
  for (const short type : {F_RDLCK, F_WRLCK}) {
    RecordLockHolder holder(path, type);
    ASSERT_TRUE(holder.locked());
    const std::string refused = sql.Exec("UPDATE t SET name = 'x' WHERE n = 1");
    EXPECT_NE(refused.find("locked by another program"), std::string::npos)
        << (type == F_RDLCK ? "read lock: " : "write lock: ") << refused;
    EXPECT_EQ(ReadBytes(path), bytes);
    TableContent content;
    std::string error;
    EXPECT_EQ(LoadTableFile(path, &content, &error), type == F_RDLCK) << error;
  }
  EXPECT_EQ(sql.Exec("UPDATE t SET name = 'x' WHERE n = 1"), "") << "no lock left";
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordLocks, ::testing::ValuesIn(testing::kTableFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// A child process in the middle of a table write: it has made the temporary
// file and waits there until it is killed.
class WriterChild {
 public:
  explicit WriterChild(const std::string& table) {
    int report[2];
    if (pipe(report) != 0 || pipe(hold_) != 0) {
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      util::TempFile temp(table);
      const std::string path = temp.path() + "\n";
      (void)!write(report[1], path.data(), path.size());
      char c;
      (void)!read(hold_[0], &c, 1);
      _exit(0);
    }
    close(report[1]);
    char c;
    while (pid_ > 0 && read(report[0], &c, 1) == 1 && c != '\n') {
      temp_ += c;
    }
    close(report[0]);
  }
  ~WriterChild() {
    close(hold_[0]);
    close(hold_[1]);
  }
  WriterChild(const WriterChild&) = delete;
  WriterChild& operator=(const WriterChild&) = delete;

  const std::string& temp() const { return temp_; }
  // Kills the child with signal; its status.
  int Kill(int signal) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    return status;
  }
  pid_t pid() const { return pid_; }

 private:
  int hold_[2] = {-1, -1};
  pid_t pid_ = -1;
  std::string temp_;
};

TEST(TemporaryFiles, GoWithTheirWriterInterruptedOrKilled) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string table = dir.filePath("t.dbf").toStdString();
  MakeTable(table, 3);
  for (const int signal : {SIGINT, SIGTERM}) {
    WriterChild writer(table);
    ASSERT_FALSE(writer.temp().empty());
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(writer.temp())));
    const int status = writer.Kill(signal);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(writer.temp()))) << signal;
  }

  // Killed beyond any handler: the next open removes the file of the
  // writer that is gone, and not the same name of a live process.
  WriterChild killed(table);
  ASSERT_FALSE(killed.temp().empty());
  const std::string prefix = ".xylor-tmp-" + std::to_string(killed.pid()) + "@";
  const std::string name = util::FileName(killed.temp());
  ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
  const std::string live =
      dir.filePath(QString::fromStdString(".xylor-tmp-" + std::to_string(getpid()) + "@" +
                                          name.substr(prefix.size())))
          .toStdString();
  ASSERT_TRUE(testing::WriteBytes(live, "being written"));
  EXPECT_TRUE(WIFSIGNALED(killed.Kill(SIGKILL)));
  ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(killed.temp())));
  TableContent content;
  std::string error;
  ASSERT_TRUE(LoadTableFile(table, &content, &error)) << error;
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(killed.temp())));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(live)));
}

class FullDisk : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FullDisk, SaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
  xylor::testing::SmallDisk disk("256k");
  if (!disk.Mounted()) {
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  }
  const std::string path = disk.Path(GetParam().file).toStdString();
  MakeTable(path, 1500);  // some 60 KB in every format
  TableContent content;
  std::string error;
  ASSERT_TRUE(LoadTableFile(path, &content, &error)) << error;
  content.rows.push_back({std::string("one more"), std::int64_t{-1}});
  const std::string bytes = ReadBytes(path);
  const QStringList entries = disk.Entries();
  disk.Fill();

  EXPECT_FALSE(SaveTableFile(path, content, &error));
  EXPECT_NE(error.find(GetParam().file), std::string::npos) << error;
  {
    DirectoryConnection sql(disk.Path("").toStdString());
    const std::string refused = sql.Exec("INSERT INTO t VALUES ('one more', -1)");
    EXPECT_NE(refused.find(GetParam().file), std::string::npos) << refused;
  }
  disk.Free();
  EXPECT_EQ(ReadBytes(path), bytes);
  EXPECT_EQ(disk.Entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(Formats, FullDisk, ::testing::ValuesIn(testing::kTableFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xylor::dbtools
