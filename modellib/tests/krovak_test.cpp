/*
 * Checks KrovakProject and KrovakInverse against reference points read from a CSV file in the
 * source tree. The forward test compares each projected easting and northing to a millimetre and
 * records the largest difference. The inverse test compares back to 1e-7 degrees and must get no
 * position for bad input. Both tests need at least 400 points, so a missing or truncated file
 * fails instead of passing on nothing.
 */
#include "modellib/krovak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace xylor {
namespace {

struct Reference {
  double longitude, latitude, easting, northing;
};

// Points over the Czech Republic projected by PROJ to EPSG:5514; written by
// scripts/gen_krovak_reference.sh.
std::vector<Reference> ReadReference() {
  std::ifstream in(XYLOR_SOURCE_DIR "/modellib/tests/data/krovak_reference.csv");
  std::vector<Reference> points;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line[0] == 'l') {
      continue;
    }
    std::istringstream fields(line);
    Reference r{};
    char comma = 0;
    // The comma variable takes each separator. A row with a missing or non-numeric field leaves
    // the stream failed, so it is dropped rather than kept with zeros in it.
    fields >> r.longitude >> comma >> r.latitude >> comma >> r.easting >> comma >> r.northing;
    if (fields) {
      points.push_back(r);
    }
  }
  return points;
}

TEST(Krovak, AgreesWithProjToAMillimetreOverTheCzechRepublic) {
  const std::vector<Reference> points = ReadReference();
  ASSERT_GE(points.size(), 400u);
  double worst = 0;
  for (const Reference& r : points) {
    SCOPED_TRACE(testing::Message() << r.longitude << " " << r.latitude);
    const KrovakPoint p = KrovakProject(r.longitude, r.latitude);
    EXPECT_NEAR(p.easting, r.easting, 0.001);
    EXPECT_NEAR(p.northing, r.northing, 0.001);
    // The pair (easting, northing) must be the exact negation of (y, x), bit for bit.
    EXPECT_EQ(p.easting, -p.y);
    EXPECT_EQ(p.northing, -p.x);
    worst = std::max({worst, std::fabs(p.easting - r.easting), std::fabs(p.northing - r.northing)});
  }
  // worst is in metres, so multiplying by 1000 reports it in millimetres.
  RecordProperty("worst_difference_mm", std::to_string(worst * 1000));
}

// The inverse must land on PROJ's positions (1e-7 degrees is about a
// centimetre) and refuse points no position projects to.
TEST(Krovak, InverseFindsTheReferencePositions) {
  const std::vector<Reference> points = ReadReference();
  ASSERT_GE(points.size(), 400u);
  for (const Reference& r : points) {
    SCOPED_TRACE(testing::Message() << r.longitude << " " << r.latitude);
    const auto g = KrovakInverse(r.easting, r.northing);
    ASSERT_TRUE(g.has_value());
    EXPECT_NEAR(g->longitude, r.longitude, 1e-7);
    EXPECT_NEAR(g->latitude, r.latitude, 1e-7);
  }
  // Not-a-number, infinite or far-off coordinates must all give an empty optional.
  EXPECT_FALSE(KrovakInverse(std::nan(""), -1.1e6).has_value());
  EXPECT_FALSE(KrovakInverse(-7e5, INFINITY).has_value());
  EXPECT_FALSE(KrovakInverse(-1e12, -1e12).has_value());
}

}  // namespace
}  // namespace xylor
