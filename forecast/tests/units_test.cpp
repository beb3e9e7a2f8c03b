// Unit sources along a trace: the patches tile the trace, each row starts
// where the one above it ends down dip, and the table is one the ensemble
// accepts.
#include <gtest/gtest.h>

#include <cmath>

#include "ensemble/plan/plan.h"
#include "ensemble/plan/table.h"
#include "forecast/units.h"
#include "tests/test_support.h"

namespace {

using forecast::geo_point;

TEST(Units, PatchesTileTheTraceAndRowsFollowDownDip) {
  // A trace running south along 143.9 E for 330 km: three whole segments.
  const std::vector<geo_point> trace = {{40.0, 143.9}, {38.5, 143.9}, {37.03, 143.9}};
  forecast::unit_options o;
  o.length_km = 100;
  o.widths_km = {50, 50};
  o.top_km = 5;
  o.dips = {10, 20};
  const auto units = forecast::make_units(trace, o, "jt");
  ASSERT_EQ(units.size(), 6u);
  EXPECT_EQ(units[0].name, "jt01a");
  EXPECT_EQ(units[5].name, "jt03b");
  for (std::size_t k = 0; k < units.size(); ++k) {
    const auto& f = units[k].patch;
    EXPECT_NEAR(f.strike, 180.0, 0.1);  // southward: the plate dips to the west, right of the strike
    EXPECT_EQ(f.length, 100000.0);
    EXPECT_EQ(f.width, 50000.0);
    EXPECT_EQ(f.slip, 1.0);
    EXPECT_EQ(f.rake, 90.0);
  }
  const double deg = 3.14159265358979323846 / 180;
  // Row a at the trench, 5 km deep; row b 50 cos(10) km west, 50 sin(10) km deeper.
  EXPECT_NEAR(units[0].patch.lat, 40.0, 1e-4);
  EXPECT_NEAR(units[0].patch.lon, 143.9, 1e-4);
  EXPECT_EQ(units[0].patch.depth, 5000.0);
  EXPECT_NEAR(units[1].patch.depth, 5000 + 50000 * std::sin(10 * deg), 1.0);
  EXPECT_NEAR(forecast::distance_km({units[0].patch.lat, units[0].patch.lon}, {units[1].patch.lat, units[1].patch.lon}),
              50 * std::cos(10 * deg), 0.05);
  EXPECT_LT(units[1].patch.lon, units[0].patch.lon);
  // Segment 2 starts 100 km down the trace.
  EXPECT_NEAR(forecast::distance_km({40.0, 143.9}, {units[2].patch.lat, units[2].patch.lon}), 100.0, 0.05);
}

// The default rows: the trench row's upper edge 1 km below the sea floor on
// the trace, 25 km wide; rows of their own widths below it, each starting
// where the one above ends; patches 50 km along strike.
TEST(Units, DefaultRowsReachTheTrench) {
  const std::vector<geo_point> trace = {{40.0, 143.9}, {39.0, 143.9}};  // 111 km: two segments
  const auto units = forecast::make_units(trace, {}, "jt");
  ASSERT_EQ(units.size(), 2u * 4u);
  const double deg = 3.14159265358979323846 / 180;
  const double widths[4] = {25, 25, 50, 50}, dips[4] = {8, 10, 14, 18};
  double depth = 1, offset = 0;
  for (std::size_t r = 0; r < 4; ++r) {
    const auto& f = units[r].patch;
    EXPECT_EQ(f.length, 50000.0);
    EXPECT_EQ(f.width, widths[r] * 1000);
    EXPECT_EQ(f.dip, dips[r]);
    EXPECT_NEAR(f.depth, depth * 1000, 0.5) << units[r].name;
    EXPECT_NEAR(forecast::distance_km({40.0, 143.9}, {f.lat, f.lon}), offset, 0.05) << units[r].name;
    depth += widths[r] * std::sin(dips[r] * deg);
    offset += widths[r] * std::cos(dips[r] * deg);
  }
  EXPECT_NEAR(depth, 36.3, 0.1);  // the deepest row's lower edge
  EXPECT_EQ(units[4].name, "jt02a");
}

TEST(Units, TheTableIsOneTheEnsembleTakes) {
  testing_support::scratch_dir dir;
  const auto units = forecast::make_units({{40.0, 143.9}, {38.0, 143.5}}, {}, "t");
  ASSERT_EQ(units.size(), 4u * 4u);  // 225 km: four segments of 50 km, four rows
  forecast::write_units(dir.path(), units, testing_support::test_window(35, 42, 138, 148), "test units");
  const auto table = ensemble::read_table(dir / "units.csv");
  const auto planned = ensemble::resolve(table);
  ASSERT_EQ(planned.size(), units.size());
  for (std::size_t k = 0; k < units.size(); ++k) {
    EXPECT_EQ(planned[k].name, units[k].name);
    ASSERT_EQ(planned[k].subfaults.size(), 1u);
    EXPECT_EQ(planned[k].subfaults[0].slip, 1.0);
    EXPECT_EQ(planned[k].subfaults[0].lat, units[k].patch.lat);
  }
}

TEST(Units, BadTracesAreRefused) {
  testing_support::scratch_dir dir;
  testing_support::write_text(dir / "one.txt", "40 143\n");
  EXPECT_NE(testing_support::message_of([&] { forecast::read_trace(dir / "one.txt"); }).find("at least two points"),
            std::string::npos);
  testing_support::write_text(dir / "bad.txt", "40 143\n# c\n39 east\n");
  EXPECT_NE(testing_support::message_of([&] { forecast::read_trace(dir / "bad.txt"); }).find("bad.txt: line 3"),
            std::string::npos);
}

}  // namespace
