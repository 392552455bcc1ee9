// Request targets as clients (and attackers) send them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/api_error.h"
#include "service/request_target.h"

namespace xylor {
namespace {

TEST(RequestTarget, SegmentsAndParametersAreDecoded) {
  const RequestTarget t =
      ParseRequestTarget("/v1/models/Two%20words/location?lat=49.2&lon=%2B16.6&x=a+b&flag");
  EXPECT_EQ(t.segments, (std::vector<std::string>{"v1", "models", "Two words", "location"}));
  ASSERT_EQ(t.parameters.size(), 4u);
  EXPECT_EQ(t.parameters[1], (std::pair<std::string, std::string>{"lon", "+16.6"}));
  EXPECT_EQ(t.parameters[2].second, "a b");
  EXPECT_EQ(t.parameters[3], (std::pair<std::string, std::string>{"flag", ""}));
  EXPECT_TRUE(ParseRequestTarget("/").segments.empty());
  EXPECT_EQ(ParseRequestTarget("/v1/maps/").segments.size(), 2u);
}

TEST(RequestTarget, HostileTargetsAreRefused) {
  struct Case {
    std::string target;
    int status;
  };
  const std::vector<Case> cases{
      {"", 400},
      {"v1/models", 400},
      {"http://example.invalid/v1/models", 400},
      {"/v1/maps/../../etc/passwd", 400},
      {"/v1/maps/%2e%2e/index.png", 400},
      {"/v1/maps/x%2Findex.png", 400},
      {"/v1/maps/./x", 400},
      {"/v1/maps/x%00.png", 400},
      {"/v1/maps/%zz", 400},
      {"/v1/maps/%4", 400},
      {"/v1/models?lat=1&lat=2", 400},
      {"/v1/models?" + std::string(8200, 'a'), 414},
  };
  std::string many = "/v1/models?";
  for (int i = 0; i < 40; ++i) {
    many += "p" + std::to_string(i) + "=1&";
  }
  for (const Case& c : cases) {
    try {
      ParseRequestTarget(c.target);
      ADD_FAILURE() << c.target << " was taken";
    } catch (const ApiError& error) {
      EXPECT_EQ(error.status(), c.status) << c.target;
    }
  }
  EXPECT_THROW(ParseRequestTarget(many), ApiError);
}

TEST(QueryParametersTest, ValuesAreCheckedAndNamed) {
  const std::vector<std::pair<std::string, std::string>> p{
      {"lat", "49.25"},       {"lon", "1e3"},        {"year", "2024"}, {"big", "91"},
      {"date", "2024-02-30"}, {"day", "2024-02-29"}, {"stage", "3.5"}};
  const QueryParameters q(p, {"lat", "lon", "year", "big", "date", "day", "stage", "missing"});
  EXPECT_EQ(q.RequiredNumber("lat", -90, 90), 49.25);
  EXPECT_EQ(q.RequiredInteger("year", 1, 9999), 2024);
  EXPECT_TRUE(q.Date("day").has_value());
  EXPECT_FALSE(q.Number("missing", 0, 1).has_value());
  struct Bad {
    std::function<void()> read;
    int status;
    std::string parameter;
  };
  const std::vector<Bad> bad{
      {[&] { q.RequiredNumber("lon", -180, 180); }, 400, "lon"},  // no exponents
      {[&] { q.RequiredNumber("big", -90, 90); }, 422, "big"},
      {[&] { q.RequiredDate("date"); }, 400, "date"},
      {[&] { q.RequiredInteger("stage", 0, 9); }, 400, "stage"},
      {[&] { q.RequiredNumber("missing", 0, 1); }, 400, "missing"},
  };
  for (const Bad& b : bad) {
    try {
      b.read();
      ADD_FAILURE() << b.parameter << " was taken";
    } catch (const ApiError& error) {
      EXPECT_EQ(error.status(), b.status) << b.parameter;
      EXPECT_EQ(error.parameter(), b.parameter);
    }
  }
  try {
    const QueryParameters strict(p, {"lat"});
    ADD_FAILURE() << "unknown parameters were taken";
  } catch (const ApiError& error) {
    EXPECT_EQ(error.status(), 400);
    EXPECT_EQ(error.parameter(), "lon");
  }
}

}  // namespace
}  // namespace xylor
