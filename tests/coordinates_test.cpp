// prtoxy: geographic position -> local plane (km east, km north) about a
// reference point.

#include "source/coordinates.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace {

using testing_support::half_unit;

struct PrtoxyCase {
  const char* name;
  double lat, lon, lat0, lon0;
  const char* x;  // km, as printed
  const char* y;  // km, as printed
};

class PrtoxyReference : public ::testing::TestWithParam<PrtoxyCase> {};

TEST_P(PrtoxyReference, MatchesPrintedDigits) {
  const PrtoxyCase& c = GetParam();
  float x = -1.0f, y = -1.0f;
  source::prtoxy(c.lat, c.lon, c.lat0, c.lon0, x, y);
  EXPECT_NEAR(x, std::strtod(c.x, nullptr), half_unit(c.x)) << "x";
  EXPECT_NEAR(y, std::strtod(c.y, nullptr), half_unit(c.y)) << "y";
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, PrtoxyReference,
    ::testing::Values(
        // North-east of the reference point: foot latitude 38.504269.
        PrtoxyCase{"NorthEast", 38.5, 143.0, 38.0, 142.0, "87.2341", "55.9747"},
        // On the reference meridian: pure meridian arc with M at 39 N.
        PrtoxyCase{"OnMeridian", 40.0, 142.0, 38.0, 142.0, "0.0000", "222.0317"},
        // Due east: the foot latitude 38.038263 lies north of the point, so y > 0.
        PrtoxyCase{"DueEast", 38.0, 145.0, 38.0, 142.0, "263.5280", "4.2471"}),
    testing_support::case_name());

// The reference point maps to the origin and the reference meridian to x = 0,
// exactly: the series has no constant term.
TEST(Prtoxy, ReferenceMeridianIsExactlyZero) {
  float x = -1.0f, y = -1.0f;
  source::prtoxy(38.0, 142.0, 38.0, 142.0, x, y);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  for (double lat : {20.0, 35.25, 59.95}) {
    source::prtoxy(lat, 130.5, 38.0, 130.5, x, y);
    EXPECT_EQ(x, 0.0f) << lat;
    EXPECT_EQ(std::signbit(y), lat < 38.0) << lat;
  }
}

// Mirroring a point in the reference meridian mirrors x and leaves y alone,
// bit for bit: the longitude difference enters the foot latitude squared and
// x linearly (offsets chosen so that 142 +- dlon is exact).
TEST(Prtoxy, EastWestMirrorSymmetry) {
  for (double dlon : {0.25, 1.0, 3.0, 17.5}) {
    float xe, ye, xw, yw;
    source::prtoxy(41.3, 142.0 + dlon, 38.0, 142.0, xe, ye);
    source::prtoxy(41.3, 142.0 - dlon, 38.0, 142.0, xw, yw);
    EXPECT_GT(xe, 0.0f) << dlon;
    EXPECT_EQ(xw, -xe) << dlon;
    EXPECT_EQ(yw, ye) << dlon;
  }
}

}  // namespace
