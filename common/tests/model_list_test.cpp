#include "common/model_list.h"

#include <gtest/gtest.h>

namespace xylor {
namespace {

// The position of a name is the model id the library answers for, so every
// line of the list keeps its place, a blank one included.
TEST(ModelList, NamesKeepTheirPositions) {
  struct Case {
    const char* name;
    const char* text;
    QStringList names;
  } const cases[] = {
      {"Empty", "", {}},
      {"One", "Demo", {"Demo"}},
      {"BlankLineKeepsItsPlace", "A;;B", {"A", "", "B"}},
      {"BlankLastLine", "A;", {"A", ""}},
      {"BlankFirstLine", ";A", {"", "A"}},
      {"NameWithBlank", "A b;C", {"A b", "C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitModelList(QString::fromUtf8(c.text)), c.names);
  }
}

TEST(ModelList, IdsFollowTheLibrarysLookup) {
  const QStringList names = SplitModelList(QStringLiteral("Alpha;;beta;ALPHA;Two words"));
  struct Case {
    const char* name;
    int id;
  } const cases[] = {
      {"Alpha", 0},     {"alpha", 0},  // letter case ignored, the first of two wins
      {"BETA", 2},                     // counted past the blank line
      {"Two words", 4}, {"Two", -1},  {"Gamma", -1}, {"Alpha ", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindModelId(names, QString::fromUtf8(c.name)), c.id);
  }
}

}  // namespace
}  // namespace xylor
