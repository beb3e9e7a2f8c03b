// The kinematic source: activity windows, the fault frame, the slip split,
// and which cells receive uplift.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "driver/model.h"
#include "runfolder/control.h"
#include "runfolder/seafloor.h"
#include "propagation/wet.h"
#include "source/coordinates.h"
#include "source/kinematic.h"
#include "tests/test_support.h"

namespace {

using base::at;

struct window_case {
  double start;
  int first, last;  // first and last active step; first > last: never
};

class Activity : public ::testing::TestWithParam<window_case> {};

TEST_P(Activity, SixtyStepsAfterTheStartTime) {
  const auto& c = GetParam();
  for (int it = 0; it <= 6000; ++it)
    ASSERT_EQ(source::active(c.start, it), it >= c.first && it <= c.last) << "step " << it;
}

INSTANTIATE_TEST_SUITE_P(StartTimes, Activity,
                         ::testing::Values(window_case{0.0, 1, 60}, window_case{-0.5, 0, 59},
                                           window_case{10.25, 11, 70}, window_case{5950.0, 5951, 6000},
                                           window_case{-60.5, 1, 0}, window_case{-61.0, 1, 0},
                                           window_case{1e300, 1, 0}, window_case{NAN, 1, 0}),
                         [](const auto& info) { return "start_" + testing_support::number_name(info.param.start); });

base::subfault fault(double strike, double rake, double slip) {
  return {38.0, 142.0, 10000.0, strike, 15.0, rake, 50000.0, 40000.0, slip, 0.0};
}

TEST(FaultFrame, WorkedExample) {
  // Cell (460, 370) at 143.0 E, 38.5 N; reference point 38.0 N, 142.0 E; strike 30.
  float x, y, xr, yr;
  source::prtoxy(38.5, 143.0, 38.0, 142.0, x, y);
  EXPECT_NEAR(x, 87.2341, 5e-4);
  EXPECT_NEAR(y, 55.9747, 5e-4);
  const auto p = source::make_params(fault(30.0, 90.0, 5.0));
  source::fault_frame(p, x, y, xr, yr);
  EXPECT_NEAR(xr, 92.0926, 5e-4);
  EXPECT_NEAR(yr, -47.5595, 5e-4);  // right of the strike: the side the fault dips to
  // Rake 90 with pi taken as 3.14159 leaves a tiny strike-slip part.
  EXPECT_NEAR(p.disl1, 1.0563e-7, 5e-11);
  EXPECT_NEAR(p.disl2, 0.0833333, 5e-8);
  const auto q = source::make_params(fault(30.0, 45.0, 6.0));
  EXPECT_NEAR(q.disl1, 0.0707107, 5e-8);
  EXPECT_NEAR(q.disl2, 0.0707106, 5e-8);
  EXPECT_EQ(source::make_params(fault(30.0, 0.0, 6.0)).disl2, 0.0f);
}

TEST(FaultFrame, StrikeNinetyKeepsThePlanePositionExactly) {
  const auto p = source::make_params(fault(90.0, 90.0, 5.0));
  for (float x : {-123.456f, 0.0f, 1e-3f, 87.2341f})
    for (float y : {-55.5f, 0.0f, 42.125f}) {
      float xr, yr;
      source::fault_frame(p, x, y, xr, yr);
      EXPECT_EQ(xr, x);
      EXPECT_EQ(yr, y);
    }
}

TEST(SourceStage, WetCellsReceiveUpliftDryCellsNothing) {
  testing_support::test_model m;
  auto& [cfg, s] = m;
  driver::use_control(*cfg, runfolder::parse_control(
      "1\n2\n3\n4\n5\n6\n37 39 141 143\nx\ny\n1\n38.0 142.0 10000 200 15 90 50000 40000 5 0\n", "cntl.txt"));
  driver::prepare(*cfg, std::vector<float>(runfolder::seafloor_depths, 3000.0f));
  driver::initialise(*cfg, *s);
  // Three cells close to the fault: one with a column just above 0.1 m,
  // one exactly at 0.1 m (single), one on land.
  const std::size_t above = at(430, 355), at_threshold = at(431, 355), land = at(432, 355);
  cfg->depth[above] = 0.11f;
  cfg->depth[at_threshold] = 0.1f;
  cfg->depth[land] = -3.0f;
  s->zp[land] = s->zb[land] = 3.0;
  const std::size_t open_sea = at(430, 360);
  source::kinematic_source src(*cfg);

  propagation::refresh_wet(*cfg, *s);
  src.apply(*cfg, *s, 0);  // start time 0: nothing slips at step 0
  EXPECT_EQ(s->zb[open_sea], 0.0);
  EXPECT_EQ(s->wet[at_threshold], 0.0f);
  EXPECT_EQ(s->wet[land], 0.0f);
  EXPECT_EQ(s->wet[above], 1.0f);

  propagation::refresh_wet(*cfg, *s);
  src.apply(*cfg, *s, 1);
  const auto p = source::make_params(cfg->subfaults[0]);
  EXPECT_EQ(s->zb[open_sea], double(source::uplift(p, cfg->lon[430], cfg->lat[360])));
  EXPECT_NE(s->zb[open_sea], 0.0);
  EXPECT_EQ(s->zb[above], double(source::uplift(p, cfg->lon[430], cfg->lat[355])));
  EXPECT_EQ(s->zb[at_threshold], 0.0);
  EXPECT_EQ(s->zb[land], 3.0);
  // A cell outside the window keeps its flag and never receives uplift.
  EXPECT_EQ(s->zb[at(300, 300)], 0.0);
}

// A subfault without slip is never evaluated; the stage relies on its
// uplift being +0 at every point, whatever the geometry (on the fault's
// trace, at its corners, far away), and on a -0 surface becoming +0 there.
TEST(SourceStage, ASubfaultWithoutSlipLiftsByPlusZero) {
  for (double dip : {0.0, 10.0, 45.0, 90.0, 135.0})
    for (double rake : {0.0, 90.0, -90.0, 180.0}) {
      auto f = fault(200.0, rake, 0.0);
      f.dip = dip;
      f.depth = dip == 45.0 ? 0.0 : 10000.0;  // one fault reaching the surface
      const auto p = source::make_params(f);
      ASSERT_TRUE(source::silent(p));
      for (float lat : {37.0f, 37.99f, 38.0f, 38.2f, 40.0f})
        for (float lon : {141.0f, 141.9f, 142.0f, 142.3f, 150.0f}) {
          const float uz = source::uplift(p, lon, lat);
          ASSERT_EQ(uz, 0.0f) << dip << " " << rake << " " << lat << " " << lon;
          ASSERT_FALSE(std::signbit(uz)) << dip << " " << rake << " " << lat << " " << lon;
        }
    }

  testing_support::test_model m;
  auto& [cfg, s] = m;
  driver::use_control(*cfg, runfolder::parse_control(
      "1\n2\n3\n4\n5\n6\n37 39 141 143\nx\ny\n1\n38.0 142.0 10000 200 15 90 50000 40000 0 0\n", "cntl.txt"));
  driver::prepare(*cfg, std::vector<float>(runfolder::seafloor_depths, 3000.0f));
  driver::initialise(*cfg, *s);
  const std::size_t c = at(430, 360);
  s->zb[c] = -0.0;
  source::kinematic_source src(*cfg);
  propagation::refresh_wet(*cfg, *s);
  src.apply(*cfg, *s, 1);
  EXPECT_FALSE(std::signbit(s->zb[c]));
  EXPECT_EQ(src.peak_cached_bytes(), 0u);
}

}  // namespace
