/*
 * Tests KeyValueList, a list of "name=value" lines. Names are matched without regard to case, and
 * the first match wins. SetValue replaces a value in place, appends a new line, or removes a line
 * when given an empty value. Loading and saving a file keep every other line byte for byte.
 * ReadAll and WriteAll are raw file helpers used to set up a file and compare it afterwards.
 */
#include "common/settings_list.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace xylor {
namespace {

// Returns empty bytes when the file cannot be opened.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A fatal ASSERT here only leaves this helper, so the calling test goes on after the recorded
// failure.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

TEST(KeyValueList, NamesIgnoreCaseAndTheFirstMatchWins) {
  // The list mixes a comment line, a line with no "=" that names nothing, and "=empty", whose name
  // is the empty string.
  const KeyValueList list(QStringList{"# models", "StartDay=92", "DEM=dem grid.asc", "startday=100",
                                      "Query=a=b ", "no equals sign", "=empty"});
  EXPECT_EQ(list.Value("STARTDAY"), "92");
  EXPECT_EQ(list.IndexOfName("startDay"), 1);
  // Values come whole: blanks and further "=" stay.
  EXPECT_EQ(list.Value("dem"), "dem grid.asc");
  EXPECT_EQ(list.Value("query"), "a=b ");
  EXPECT_FALSE(list.Contains("no equals sign"));
  EXPECT_FALSE(list.Contains("Missing"));
  EXPECT_EQ(list.Value("Missing"), "");
  // The empty name matches "=empty".
  EXPECT_EQ(list.Value(""), "empty");
}

TEST(KeyValueList, SetValueReplacesInPlaceAppendsOrRemoves) {
  KeyValueList list(QStringList{"a=1", "B=2", "b=3", "c=4"});
  // "b" replaces the first match, "B=2", and the line keeps its stored capital B; "d" is new, so
  // it is appended.
  list.SetValue("b", "20");
  list.SetValue("d", "5");
  EXPECT_EQ(list.Lines(), (QStringList{"a=1", "B=20", "b=3", "c=4", "d=5"}));
  list.SetValue("B", "");  // an empty value removes the first line of that name
  EXPECT_EQ(list.Lines(), (QStringList{"a=1", "b=3", "c=4", "d=5"}));
  // Removing a name that is absent changes nothing.
  list.SetValue("missing", "");
  EXPECT_EQ(list.Count(), 4);
}

TEST(KeyValueList, RewritingAFileKeepsEveryOtherLineAndItsForm) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const struct {
    const char* name;
    QByteArray before;
    QByteArray after;
  } cases[] = {
      {"lf", "; comment\nK=1\nother line\n", "; comment\nK=2\nother line\n"},
      {"crlf without final break", "K=1\r\nX=y", "K=2\r\nX=y\r\n"},
      {"utf8 with bom", "\xEF\xBB\xBFName=\xC5\xA0umava\nK=1\n",
       "\xEF\xBB\xBFName=\xC5\xA0umava\nK=2\n"},
      {"latin1", "Name=Dvo\xF8\xE1k\nK=1\n", "Name=Dvo\xF8\xE1k\nK=2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case reuses the same path, so each WriteAll overwrites the previous case's file.
    const QString path = temp.filePath("settings.ini");
    WriteAll(path, c.before);
    KeyValueList list;
    ASSERT_TRUE(list.LoadFromFile(path));
    list.SetValue("k", "2");
    ASSERT_TRUE(list.SaveToFile(path));
    EXPECT_EQ(ReadAll(path), c.after);
  }
}

TEST(KeyValueList, FailuresReportAndLeaveThingsUnchanged) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  KeyValueList list(QStringList{"kept=1"});
  QString error;
  EXPECT_FALSE(list.LoadFromFile(temp.filePath("missing.ini"), &error));
  EXPECT_TRUE(error.contains("missing.ini")) << error.toStdString();
  // A failed load, here of a directory, leaves the list's old lines in place.
  EXPECT_FALSE(list.LoadFromFile(temp.path(), &error));  // a directory
  EXPECT_EQ(list.Value("kept"), "1");

  // Writing into a directory that does not exist fails without a trace.
  error.clear();
  EXPECT_FALSE(list.SaveToFile(temp.filePath("no/such/dir/x.ini"), &error));
  EXPECT_FALSE(error.isEmpty());

  // A target that is a directory cannot be replaced; nothing is left behind.
  const QString dirTarget = temp.filePath("adir");
  ASSERT_TRUE(QDir(temp.path()).mkdir("adir"));
  EXPECT_FALSE(list.SaveToFile(dirTarget, &error));
  // Only plain files are counted, and "adir" is a directory, so zero means no temporary file was
  // left.
  EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files).size(), 0);
}

}  // namespace
}  // namespace xylor
