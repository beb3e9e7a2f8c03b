// Scaling relations and fault placement against values worked out by hand
// from the published coefficients.
#include <gtest/gtest.h>

#include <cmath>

#include "ensemble/plan/fault.h"
#include "ensemble/plan/scaling.h"

namespace ensemble {
namespace {

struct size_case {
  double mw;
  fault_type type;
  double length_km, width_km, moment, slip_m;
};

// L = 10^(a_L + b_L Mw), W = 10^(a_W + b_W Mw), M0 = 10^(1.5 Mw + 9.1),
// D = M0 / (4e10 Pa L W).
const size_case size_cases[] = {
    {8.0, fault_type::interface, 159.5879, 84.3335, 1.25893e21, 2.33851},
    {9.0, fault_type::interface, 613.7620, 189.2344, 3.98107e22, 8.56919},
    {7.0, fault_type::reverse, 41.6869, 22.9087, 3.98107e19, 1.04217},
    {7.0, fault_type::strike_slip, 61.6595, 15.4882, 3.98107e19, 1.04217},
    {6.5, fault_type::normal, 29.5121, 13.8038, 7.07946e18, 0.43445},
};

TEST(Scaling, LengthWidthMomentSlipByHand) {
  for (const auto& c : size_cases) {
    SCOPED_TRACE(std::string(type_name(c.type)) + " Mw " + std::to_string(c.mw));
    const fault_size f = fault_size_for(c.mw, c.type);
    EXPECT_NEAR(f.length_km, c.length_km, 1e-4);
    EXPECT_NEAR(f.width_km, c.width_km, 1e-4);
    EXPECT_NEAR(f.moment / c.moment, 1.0, 1e-5);
    EXPECT_NEAR(f.slip_m, c.slip_m, 1e-5);
  }
}

TEST(Scaling, TypeFromMechanism) {
  EXPECT_EQ(default_type(90, 14), fault_type::interface);
  EXPECT_EQ(default_type(90, 30), fault_type::interface);
  EXPECT_EQ(default_type(90, 45), fault_type::reverse);
  EXPECT_EQ(default_type(-90, 50), fault_type::normal);
  EXPECT_EQ(default_type(0, 90), fault_type::strike_slip);
  EXPECT_EQ(default_type(180, 90), fault_type::strike_slip);
  EXPECT_EQ(default_type(-170, 80), fault_type::strike_slip);
  EXPECT_EQ(default_type(-135, 60), fault_type::strike_slip);  // the boundary belongs to strike-slip
}

// A Mw 7.0 interface event striking north, dipping 30 deg, centred at 30 N,
// 140 E, 20 km deep: L = 41.4954 km, W = 37.5837 km, 3 x 2 subfaults.  The
// first reference point lies L/2 south and (W/2) cos 30 west of the
// centroid, (W/2) sin 30 shallower.
TEST(Fault, PlacementAroundTheCentroid) {
  rupture r;
  r.mw = 7.0;
  r.lat = 30;
  r.lon = 140;
  r.depth_km = 20;
  r.strike = 0;
  r.dip = 30;
  r.rake = 90;
  r.type = fault_type::interface;
  r.hypo_strike = 0;
  r.hypo_dip = 0;
  r.vr_kms = 2.0;
  const placed_fault f = place_fault(r);
  ASSERT_EQ(f.n_along, 3);
  ASSERT_EQ(f.n_down, 2);
  ASSERT_EQ(f.subfaults.size(), 6u);
  const control_subfault& s = f.subfaults[0];
  EXPECT_NEAR(s.lat, 29.8134114, 1e-6);
  EXPECT_NEAR(s.lon, 139.8311592, 1e-6);
  EXPECT_NEAR(s.depth, 10604.065, 1e-3);
  EXPECT_NEAR(f.top_depth_km * 1e3, s.depth, 1e-6);
  EXPECT_NEAR(s.length * 3, 41495.404, 1e-3);
  EXPECT_NEAR(s.width * 2, 37583.740, 1e-3);
  // The second row starts half the width down dip (sin 30 = 1/2 of dw deeper).
  EXPECT_NEAR(f.subfaults[3].depth - s.depth, 0.5 * s.width, 1e-6);
  // The hypocentre at the start of the upper edge: that subfault starts at
  // once; the far corner's subfault when the front has run to its nearest
  // point, hypot(2 dl, dw) / 2 km/s = 17 s.
  EXPECT_EQ(s.start, 0);
  EXPECT_EQ(f.subfaults[1].start, std::round(s.length / 1e3 / 2.0));
  EXPECT_EQ(f.subfaults[5].start, 17);
  for (const auto& x : f.subfaults) EXPECT_NEAR(x.slip, fault_size_for(7.0, fault_type::interface).slip_m, 1e-12);
}

// The centres of the subfaults average to the centroid, for any strike.
TEST(Fault, SubfaultCentresAverageToTheCentroid) {
  for (double strike : {0.0, 45.0, 193.0, 300.0}) {
    SCOPED_TRACE(strike);
    rupture r;
    r.mw = 8.2;
    r.lat = 38;
    r.lon = 143;
    r.depth_km = 25;
    r.strike = strike;
    r.dip = 15;
    r.type = fault_type::interface;
    const placed_fault f = place_fault(r);
    constexpr double deg = 3.14159265358979323846 / 180;
    double lat = 0, lon = 0, depth = 0;
    for (const auto& s : f.subfaults) {
      // Centre: half a subfault along strike and half down dip from the reference point.
      const double a = s.length / 2e3, b = s.width / 2e3 * std::cos(s.dip * deg);
      const double east = a * std::sin(s.strike * deg) + b * std::cos(s.strike * deg);
      const double north = a * std::cos(s.strike * deg) - b * std::sin(s.strike * deg);
      lat += s.lat + north / km_per_degree;
      lon += s.lon + east / (km_per_degree * std::cos(s.lat * deg));
      depth += s.depth / 1e3 + s.width / 2e3 * std::sin(s.dip * deg);
    }
    const double n = static_cast<double>(f.subfaults.size());
    EXPECT_NEAR(lat / n, 38, 2e-3);
    EXPECT_NEAR(lon / n, 143, 2e-3);
    EXPECT_NEAR(depth / n, 25, 1e-9);
  }
}

}  // namespace
}  // namespace ensemble
