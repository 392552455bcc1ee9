// A dataset never writes over records another program changed after it read
// them: Edit, Append and Delete refuse with a message, and the other
// program's change stays in the file.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include "dbtools/connections/table_dataset.h"
#include "dbtools/formats/table_file.h"

namespace xylor::dbtools {
namespace {

struct WriterCase {
  const char* name;
  const char* file;
  std::function<bool(TableDataset*, QString*)> write;
};

class OtherWriter : public ::testing::TestWithParam<WriterCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath(GetParam().file);
    TableFormat format;
    ASSERT_TRUE(TableFormatOfPath(path_.toStdString(), &format));
    TableContent layout;
    layout.fields = {DefaultFieldFor(format, "K", FieldType::Integer),
                     DefaultFieldFor(format, "S", FieldType::Text)};
    layout.fields[1].width = 10;
    std::string error;
    ASSERT_TRUE(CreateTableFile(path_.toStdString(), layout, &error)) << error;
    TableDataset table;
    QString message;
    ASSERT_TRUE(table.Open(path_, &message)) << message.toStdString();
    for (const char* s : {"a", "b", "c"}) {
      ASSERT_TRUE(table.Append(&message));
      ASSERT_TRUE(table.SetValue("K", table.RecordCount() + 1, &message));
      ASSERT_TRUE(table.SetValue("S", s, &message));
      ASSERT_TRUE(table.Post(&message)) << message.toStdString();
    }
    // Written a while ago, so a change now shows in the modification time
    // even where the file system's clock is coarse.
    QFile file(path_);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
  }

  // Record K = 2 changed to "other" by a second dataset, as another program
  // would (dBase: in place, same size; text: the whole file).
  void ChangeByOther() {
    TableDataset other;
    QString message;
    ASSERT_TRUE(other.Open(path_, &message)) << message.toStdString();
    ASSERT_TRUE(other.Next());
    ASSERT_TRUE(other.SetValue("S", "other", &message));
    ASSERT_TRUE(other.Post(&message)) << message.toStdString();
  }

  // The S values of the file, in order.
  QStringList Values() {
    TableDataset table;
    QString message;
    QStringList values;
    EXPECT_TRUE(table.Open(path_, &message)) << message.toStdString();
    for (bool more = table.First(); more; more = table.Next()) {
      QString text;
      EXPECT_TRUE(table.Text("S", &text, &message));
      values << text;
    }
    return values;
  }

  QTemporaryDir dir_;
  QString path_;
};

TEST_P(OtherWriter, WriteAfterAnotherProgramsChangeIsRefused) {
  TableDataset mine;
  QString message;
  ASSERT_TRUE(mine.Open(path_, &message)) << message.toStdString();
  ChangeByOther();

  EXPECT_FALSE(GetParam().write(&mine, &message));
  EXPECT_TRUE(message.contains("changed by another program")) << message.toStdString();
  EXPECT_TRUE(message.contains(path_)) << message.toStdString();
  EXPECT_EQ(Values(), QStringList({"a", "other", "c"}));

  // Opened again, the dataset sees the change and writes without losing it.
  ASSERT_TRUE(mine.Open(path_, &message)) << message.toStdString();
  EXPECT_TRUE(GetParam().write(&mine, &message)) << message.toStdString();
  EXPECT_TRUE(Values().contains("other"));
}

bool EditFirst(TableDataset* table, QString* error) {
  return table->First() && table->SetValue("S", "mine", error) && table->Post(error);
}

bool AppendOne(TableDataset* table, QString* error) {
  return table->Append(error) && table->SetValue("K", 9, error) &&
         table->SetValue("S", "new", error) && table->Post(error);
}

bool DeleteFirst(TableDataset* table, QString* error) {
  return table->First() && table->Delete(error);
}

// A run with deferred writing over the first and the last record: refused as
// a whole.
bool EditDeferred(TableDataset* table, QString* error) {
  table->BeginUpdates();
  bool ok = table->First() && table->SetValue("S", "mine", error) && table->Post(error) &&
            table->Next() && table->Next() && table->SetValue("S", "mine", error) &&
            table->Post(error);
  return table->EndUpdates(error) && ok;
}

// Deferred records reach the file only at the end, all at once; until then
// the file keeps its bytes.
TEST_P(OtherWriter, DeferredUpdatesAreWrittenAtTheEnd) {
  QFile file(path_);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray before = file.readAll();
  file.close();
  TableDataset mine;
  QString message;
  ASSERT_TRUE(mine.Open(path_, &message)) << message.toStdString();
  mine.BeginUpdates();
  ASSERT_TRUE(mine.First() && mine.Next());
  ASSERT_TRUE(mine.SetValue("S", "x", &message) && mine.Post(&message));
  ASSERT_TRUE(mine.Next());
  ASSERT_TRUE(mine.SetValue("S", "y", &message) && mine.Post(&message));
  EXPECT_EQ(mine.PendingUpdates(), 2u);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);
  file.close();
  ASSERT_TRUE(mine.EndUpdates(&message)) << message.toStdString();
  EXPECT_EQ(Values(), QStringList({"a", "x", "y"}));
}

INSTANTIATE_TEST_SUITE_P(Writes, OtherWriter,
                         ::testing::Values(WriterCase{"EditDBase", "t.dbf", EditFirst},
                                           WriterCase{"AppendDBase", "t.dbf", AppendOne},
                                           WriterCase{"DeleteDBase", "t.dbf", DeleteFirst},
                                           WriterCase{"EditText", "t.csv", EditFirst},
                                           WriterCase{"AppendText", "t.csv", AppendOne},
                                           WriterCase{"DeleteText", "t.csv", DeleteFirst},
                                           WriterCase{"DeferredDBase", "t.dbf", EditDeferred},
                                           WriterCase{"DeferredText", "t.csv", EditDeferred}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xylor::dbtools
