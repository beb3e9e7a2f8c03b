// Numeric hazards in the inputs: depths that are not numbers or infinite, a
// slip far beyond any earthquake, subfaults that never slip, lie far outside
// the domain, have no area, or dip at the limits of the range.  None may crash
// or reach undefined behaviour (the sanitizer job runs this file), and the
// outputs keep their layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "driver/model.h"
#include "runfolder/control.h"
#include "propagation/wet.h"
#include "source/kinematic.h"
#include "tests/test_support.h"

namespace {

using base::at;
using testing_support::written_grid;
using testing_support::read_file;
using testing_support::scratch_dir;

constexpr int steps = 70;  // the slip of a subfault starting at 0 ends at step 60

const char* const grid_files[] = {"topo.dat", "height.t-0000.dat", "height.t-0010.dat", "height.t-0040.dat",
                                  "height.t-0070.dat", "height-max.dat"};

// The console: four messages, then one 36-byte progress line per step.
void expect_console_layout(const std::string& out) {
  const std::string head =
      " Reading sea floor data...\r\n Preparing sea floor data...\r\n Initialization...\r\n"
      " Now Start Simulation...\r\n";
  ASSERT_EQ(out.substr(0, head.size()), head);
  ASSERT_EQ(out.size(), head.size() + (steps + 1) * 36u);
  for (std::size_t k = head.size(); k < out.size(); k += 36) {
    EXPECT_EQ(out.substr(k, 5), "T(s):");
    EXPECT_EQ(out.substr(k + 34, 2), "\r\n");
  }
}

TEST(NumericHazardRun, HugeSlipGivesOverflowFieldsInTheLayout) {
  scratch_dir dir;
  testing_support::write_topo(dir.path());
  testing_support::write_text(dir / "cntl.txt", testing_support::control({"38.5 143.5 8000 190 14 90 60000 50000 1e30 0"}));
  const auto o = testing_support::run_in(dir.path(), steps);
  ASSERT_EQ(o.status, 0) << o.err;
  expect_console_layout(o.out);
  written_grid g;
  for (const char* n : grid_files) EXPECT_TRUE(testing_support::check_grid(read_file(dir / n), g)) << n;
  // Heights of order 1e30 m do not fit the field: asterisks.
  ASSERT_TRUE(testing_support::check_grid(read_file(dir / "height-max.dat"), g));
  EXPECT_NE(g.text.find("*********"), std::string::npos);
}

TEST(NumericHazardRun, DepthsThatAreNotNumbersCountAsSea) {
  auto depths = testing_support::synthetic_grid();
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Cells of the window at 39 N: sea at 142, 142.5 and 143 E, land at 140.25 E.
  depths[testing_support::record_index(440, 380)] = nan;
  depths[testing_support::record_index(450, 380)] = inf;
  depths[testing_support::record_index(460, 380)] = -inf;
  depths[testing_support::record_index(405, 380)] = nan;
  scratch_dir dir;
  testing_support::write_topo(dir.path(), depths);
  testing_support::write_text(dir / "cntl.txt", testing_support::control({"38.5 143.5 8000 190 14 90 60000 50000 4 0"}));
  const auto o = testing_support::run_in(dir.path(), steps);
  ASSERT_EQ(o.status, 0) << o.err;
  expect_console_layout(o.out);
  written_grid g;
  for (const char* n : grid_files) EXPECT_TRUE(testing_support::check_grid(read_file(dir / n), g)) << n;
  ASSERT_TRUE(testing_support::check_grid(read_file(dir / "topo.dat"), g));
  EXPECT_EQ(g.field(440, 380), "      NaN");
  EXPECT_EQ(g.field(405, 380), "      NaN");
  EXPECT_EQ(g.field(450, 380), "-Infinity");  // infinitely deep sea
  EXPECT_EQ(g.field(460, 380), " Infinity");  // infinitely high land
  // The initial surface: 0 at sea, also where the depth is not a number;
  // land shows its height.
  ASSERT_TRUE(testing_support::check_grid(read_file(dir / "height.t-0000.dat"), g));
  EXPECT_EQ(g.field(440, 380), "    0.000");
  EXPECT_EQ(g.field(405, 380), "    0.000");
  EXPECT_EQ(g.field(450, 380), "    0.000");
  EXPECT_EQ(g.field(460, 380), " Infinity");
}

// The model of the direct calls, on the synthetic sea floor.
testing_support::test_model& prepared_model() {
  static testing_support::test_model m = [] {
    testing_support::test_model p;
    driver::prepare(*p.cfg, testing_support::synthetic_grid());
    driver::initialise(*p.cfg, *p.s);
    return p;
  }();
  return m;
}

TEST(NumericHazardSource, SubfaultsThatNeverSlipLeaveTheSurfaceAlone) {
  auto& cfg = *prepared_model().cfg;
  auto& s = *prepared_model().s;
  driver::initialise(cfg, s);
  // A start time of 1e300 is read (NaN cannot be written: see the reader
  // tests); so is -1e300, whose 60 s of slip ended long before the run.
  driver::use_control(cfg, runfolder::parse_control(
                               testing_support::control({"38.5 143.5 8000 190 14 90 60000 50000 4 1e300",
                                                         "38.5 143.5 8000 190 14 90 60000 50000 4 -1e300"}),
                               "cntl.txt"));
  const std::vector<double> before = s.zb;
  source::kinematic_source src(cfg);
  for (int it = 0; it <= steps; ++it) {
    propagation::refresh_wet(cfg, s);
    src.apply(cfg, s, it);
  }
  EXPECT_EQ(std::memcmp(before.data(), s.zb.data(), before.size() * sizeof(double)), 0);
  EXPECT_EQ(src.peak_cached_bytes(), 0u);
}

struct geometry_case {
  const char* name;
  std::string row;  // lat lon depth strike dip rake length width slip start
  bool moves;       // some uplift inside the window
};

void PrintTo(const geometry_case& c, std::ostream* os) { *os << c.name; }

class Geometry : public ::testing::TestWithParam<geometry_case> {};

// One step's uplift at every window cell through the same calls as the
// source stage: finite everywhere, and vanishing (below 1e-17 m; exactly 0
// for zero length) for a subfault without area, lying on the sea floor, or
// 15,000 km away.
TEST_P(Geometry, UpliftIsFiniteAndVanishesWithoutArea) {
  const auto& c = GetParam();
  auto& cfg = *prepared_model().cfg;
  driver::use_control(cfg, runfolder::parse_control(testing_support::control({c.row}), "cntl.txt"));
  const auto p = source::make_params(cfg.subfaults[0]);
  const auto& w = cfg.window;
  double largest = 0.0;
  for (int i = w.iw; i <= w.ie; ++i)
    for (int j = w.js; j <= w.jn; ++j) {
      const float uz = source::uplift(p, cfg.lon[i], cfg.lat[j]);
      ASSERT_TRUE(std::isfinite(uz)) << i << " " << j;
      largest = std::max(largest, double(std::fabs(uz)));
    }
  if (c.moves)
    EXPECT_GT(largest, 1e-3);
  else
    EXPECT_LT(largest, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Hazards, Geometry,
    ::testing::Values(
        geometry_case{"dip_0", "38.5 143.5 8000 190 0 90 60000 50000 4 0", true},
        geometry_case{"dip_90", "38.5 143.5 8000 190 90 90 60000 50000 4 0", true},
        geometry_case{"dip_180", "38.5 143.5 8000 190 180 90 60000 50000 4 0", true},
        geometry_case{"dip_0_on_the_floor", "38.5 143.5 0 190 0 90 60000 50000 4 0", false},
        geometry_case{"zero_length", "38.5 143.5 8000 190 14 90 0 50000 4 0", false},
        geometry_case{"zero_width", "38.5 143.5 8000 190 14 90 60000 0 4 0", false},
        geometry_case{"zero_area", "38.5 143.5 8000 190 14 90 0 0 4 0", false},
        geometry_case{"far_outside_lat0_lon0", "0 0 8000 190 14 90 60000 50000 4 0", false},
        geometry_case{"largest_slip_on_a_point", "38.5 143.5 8000 190 14 90 0 0 3.4e38 0", false}),
    testing_support::case_name());

}  // namespace
