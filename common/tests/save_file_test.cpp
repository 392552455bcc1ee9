#include "common/save_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSaveFile>

#include "common/settings_list.h"
#include "common/tests/full_disk.h"

namespace xylor {
namespace {

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// On a full disk every way of replacing a file fails with a message and keeps
// the old file: a write that only fails when the last buffer is flushed on
// commit, a large write, and a settings list.
TEST(SaveFileTest, FullDiskKeepsTheOldFile) {
  testing::SmallDisk disk;
  if (!disk.Mounted()) {
    GTEST_SKIP() << "mounting a tmpfs needs root";
  }
  const QString path = disk.Path(QStringLiteral("table.ini"));
  ASSERT_TRUE(SaveFileBytes(path, "EditLambda=LON\n", nullptr));
  disk.Fill();

  QString error;
  EXPECT_FALSE(SaveFileBytes(path, QByteArray(100, 'a'), &error));
  EXPECT_TRUE(error.contains(path)) << error.toStdString();
  EXPECT_FALSE(SaveFileBytes(path, QByteArray(1 << 20, 'b'), &error));

  QSaveFile streamed(path);
  ASSERT_TRUE(streamed.open(QIODevice::WriteOnly));
  streamed.write("short line that stays in the buffer\n");
  EXPECT_FALSE(CommitSaveFile(streamed, &error));

  KeyValueList list;
  list.SetValue(QStringLiteral("EditPhi"), QStringLiteral("LAT"));
  EXPECT_FALSE(list.SaveToFile(path, &error));

  EXPECT_EQ(Read(path), QByteArray("EditLambda=LON\n"));
  EXPECT_EQ(disk.Entries(), QStringList{QStringLiteral("table.ini")});

  disk.Free();
  EXPECT_TRUE(SaveFileBytes(path, "EditPhi=LAT\n", &error)) << error.toStdString();
  EXPECT_EQ(Read(path), QByteArray("EditPhi=LAT\n"));
}

}  // namespace
}  // namespace xylor
