// Language modules over the shipped English files of the build tree's common
// directory.
#include "common/message_sink.h"
#include "common/settings/app_directories.h"
#include "common/ui/lng_module.h"

#include <gtest/gtest.h>

#include <QFile>

namespace xylor {
namespace {

class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CommonOMKPath = QStringLiteral(XYLOR_COMMON_DIR "/");
    previous_ = SetMessageSink([this](MessageKind, const std::string& text) {
      warnings_.append(QString::fromStdString(text));
    });
  }
  void TearDown() override {
    SetMessageSink(previous_);
    CommonOMKPath.clear();
  }
  MessageSink previous_;
  QStringList warnings_;
};

TEST_F(LanguageTest, TextsByNumber) {
  TLngModule* m = GetLngModule(409, "SetQuery");
  EXPECT_EQ(m->Language(), 409);
  EXPECT_EQ(LngText(m, 615), "Records");
  EXPECT_EQ(LngText(m, 620, '?'), "Delete all records?");
  EXPECT_EQ(LngTextCap(m, 2010), "Constant");
  EXPECT_EQ(LngText(m, 99999), "[99999]");
  EXPECT_EQ(LngText(nullptr, 5, '.'), "[5].");
  EXPECT_TRUE(warnings_.isEmpty());
  EXPECT_EQ(GetLngModule(409, "SetQuery"), m);
}

TEST_F(LanguageTest, MissingFileWarnsAndLeavesTheModuleEmpty) {
  TLngModule* m = GetLngModule(999, "SetQueryMissing");
  EXPECT_EQ(m->Language(), 0);
  EXPECT_EQ(LngText(m, 615), "[615]");
  ASSERT_EQ(warnings_.size(), 1);
  EXPECT_EQ(warnings_[0],
            "Language file " + CommonOMKPath + "SetQueryMissing999.lng does not exist!");

  QStringList hints{"kept"};
  LoadNavigatorHints(999, hints);
  EXPECT_EQ(hints, QStringList{"kept"});
  EXPECT_EQ(warnings_.size(), 2);
}

TEST_F(LanguageTest, NavigatorHintsOfTheDefaultLanguage) {
  QStringList hints;
  LoadNavigatorHints(0, hints);
  ASSERT_EQ(hints.size(), 10);
  EXPECT_EQ(hints.first(), "First record");
  EXPECT_EQ(hints.last(), "Refresh data");
}

// Every text number the database windows ask for: the table window and its
// commands, the query builder and the fill dialog.
TEST_F(LanguageTest, EnglishFileCoversTheDatabaseWindows) {
  const int numbers[] = {
      615,                                                        // table window
      610,  620,  630,  640,  650,  660,  670,  680,  690,  710,  // its commands
      1,    120,  121,  122,  123,  1015, 510,  530,  550,  560,  540,  90,
      40,   520,                                                               // query builder
      1010, 1020, 1030, 1040, 1050, 1060, 1070, 1080,                          // its hints
      10,   20,   30,   50,   60,   70,   80,   100,  110,                     // its messages
      2000, 511,  2010, 2020, 2021, 2022, 2030, 2040, 2041, 2050, 2051, 2060,  // fill dialog
      2070, 2080, 2081, 2082};
  TLngModule* m = GetLngModule(409, "SetQuery");
  for (int n : numbers) {
    SCOPED_TRACE(n);
    EXPECT_GE(m->Lines().IndexOfName(QString::number(n)), 0);
    EXPECT_FALSE(LngText(m, n).trimmed().isEmpty());
  }
}

}  // namespace
}  // namespace xylor
