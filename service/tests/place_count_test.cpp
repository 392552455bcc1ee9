// The place count a body gets while it arrives must be the request core's:
// never fewer places than it will answer, whatever the bytes around them.
#include "service/place_count.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PlaceCounter, CountsTheElementsOfTopLevelLocationsArraysOnly) {
  const struct {
    const char* json;
    std::size_t places;
  } cases[] = {
      {R"({"Locations":[{"Id":1},{"Id":2},{"Id":3}]})", 3},
      {R"( {"Model":"x", "Locations" : [ 1 , "a" , [1,2] , {"Locations":[1,2,3]} , null ] })", 5},
      {R"({"Locations":[]})", 0},
      {R"({"Extra":{"Locations":[1,2,3]},"Locations":[{}]})", 1},
      {R"({"Name":"a\"Locations\":[1,2]","Locations":[{"s":"],[{"}]})", 1},
      {R"({"Loc\u0061tions":[{},{}]})", 2},
      {R"({"Locations":[{}],"Locations":[{},{}]})", 3},
      {R"({"Locations":5,"Other":[1,2]})", 0},
      {R"([{"Locations":[1,2]}])", 0},
      {"\xEF\xBB\xBF{\"Locations\":[{},{}]}", 2},
  };
  for (const auto& c : cases) {
    xylor::PlaceCounter whole;
    EXPECT_TRUE(whole.Feed(c.json, 100));
    EXPECT_EQ(whole.Count(), c.places) << c.json;
    // Byte by byte, as a slow body arrives.
    xylor::PlaceCounter pieces;
    for (const char* p = c.json; *p != '\0'; ++p) {
      pieces.Feed(std::string(1, *p), 100);
    }
    EXPECT_EQ(pieces.Count(), c.places) << c.json;
  }
}

TEST(PlaceCounter, StopsOnePlaceBeyondTheLimit) {
  std::string json = R"({"Locations":[)";
  for (int k = 0; k < 1000; ++k) {
    json += k ? ",{}" : "{}";
  }
  json += "]}";
  xylor::PlaceCounter counter;
  EXPECT_FALSE(counter.Feed(json, 10));
  EXPECT_EQ(counter.Count(), 11u);
  xylor::PlaceCounter exact;
  EXPECT_TRUE(exact.Feed(json, 1000));
}

}  // namespace
