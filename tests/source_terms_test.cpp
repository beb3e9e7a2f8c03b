// The source's opt-in terms: the horizontal motion of the sea floor along
// its slope (Tanioka and Satake 1996) and the Kajiura filter of the raised
// surface; with both off, the source stage's increments are the uplift's,
// bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/grid.h"
#include "base/state.h"
#include "runfolder/run_file.h"
#include "runfolder/window.h"
#include "source/coordinates.h"
#include "source/kajiura.h"
#include "source/kinematic.h"
#include "tests/test_support.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double degree = pi / 180.0;

struct model {
  std::unique_ptr<base::model_config> cfg;
  std::unique_ptr<base::model_state> s;
};

// n x n cells of `spacing` degrees whose south-west centre is (west, south),
// steps of one second, depths depth(i, j), the wet flags of depth > 0, the
// window the whole grid unless `window` is given.
template <class Depth>
model make_model(double west, double south, double spacing, int n, Depth depth,
                 std::optional<runfolder::window_bounds> window = std::nullopt) {
  base::grid g;
  g.lon = base::make_axis(west, spacing, n);
  g.lat = base::make_axis(south, spacing, n);
  g.dt = 1.0;
  model m{std::make_unique<base::model_config>(g), std::make_unique<base::model_state>(g)};
  m.cfg->window = runfolder::window_in(g, window, false, 0, "source terms test", "window");
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      const float d = depth(i, j);
      m.cfg->depth[g.at(i, j)] = d;
      m.s->wet[g.at(i, j)] = d > 0.0f ? 1.0f : 0.0f;
    }
  return m;
}

base::subfault thrust(double lat, double lon, double strike) {
  base::subfault f;
  f.lat = lat;
  f.lon = lon;
  f.depth = 5000;
  f.strike = strike;
  f.dip = 15;
  f.rake = 90;
  f.length = 60000;
  f.width = 40000;
  f.slip = 10;
  return f;
}

// The source stage's increments of step 1 (every subfault slips from 0 s on)
// added to zb, row by row as the sweep hands them over.
std::vector<double> stage_increments(const model& m, std::vector<double> zb, std::size_t budget = std::size_t(1) << 30) {
  source::kinematic_source src(*m.cfg, budget);
  src.prepare(*m.cfg, 1, 1);
  for (int j = m.cfg->window.js; j <= m.cfg->window.jn; ++j) src.add_row(*m.cfg, *m.s, 0, j, zb.data());
  return zb;
}

// --- Both terms off: the uplift alone, bit for bit ---------------------------

// Three overlapping subfaults on a sea with dry cells, the window smaller
// than the grid, a surface already off rest: each wet window cell gets the
// uplifts in ascending subfault order, added to its surface one by one,
// exactly as the uplift alone gives them; dry and outside cells nothing.
TEST(SourceTermsOff, IncrementsAreTheUpliftsBitForBit) {
  const model m = make_model(141.0, 37.0, 0.05, 60, [](int i, int j) { return (i + j) % 7 == 0 ? -5.0f : 3000.0f + 40.0f * float(i); },
                             runfolder::window_bounds{37.5, 39.5, 141.5, 143.5});
  m.cfg->subfaults = {thrust(38.0, 142.0, 200.0), thrust(38.3, 142.4, 190.0), thrust(38.6, 142.2, 10.0)};
  m.cfg->subfaults[1].rake = 30.0;
  std::vector<double> zb0(m.cfg->grid.storage());
  for (std::size_t c = 0; c < zb0.size(); ++c) zb0[c] = 1e-3 * double(c % 13) - 4e-3;
  const std::vector<double> zb = stage_increments(m, zb0);

  std::vector<double> expected = zb0;
  const base::window& w = m.cfg->window;
  for (const base::subfault& f : m.cfg->subfaults) {
    const source::fault_params p = source::make_params(f);
    for (int j = w.js; j <= w.jn; ++j)
      for (int i = w.iw; i <= w.ie; ++i) {
        const std::size_t c = m.cfg->grid.at(i, j);
        if (m.s->wet[c] != 0.0f) expected[c] = expected[c] + double(source::uplift(p, m.cfg->lon[i], m.cfg->lat[j]));
      }
  }
  ASSERT_EQ(std::memcmp(zb.data(), expected.data(), zb.size() * sizeof(double)), 0);
}

// --- The horizontal term ------------------------------------------------------

// dc3d's horizontal displacement turned back to east and north: above a
// thrust the hanging wall moves up dip, to the left of the strike (toward
// the trench), whatever the strike.  The direction of the motion on the
// fault's perpendicular bisector, 20 km down dip of the trace.
struct direction_case {
  const char* name;
  double strike;
};

class HorizontalMotion : public testing::TestWithParam<direction_case> {};

TEST_P(HorizontalMotion, OfTheHangingWallIsUpDip) {
  const double strike = GetParam().strike;
  const base::subfault f = thrust(38.0, 142.0, strike);
  const source::fault_params p = source::make_params(f);
  // 30 km along strike, then 20 km to its right (the down-dip side).
  const double along = strike * degree, right = (strike + 90.0) * degree;
  const double north_km = 30.0 * std::cos(along) + 20.0 * std::cos(right);
  const double east_km = 30.0 * std::sin(along) + 20.0 * std::sin(right);
  const float lat = float(38.0 + north_km / 111.19);
  const float lon = float(142.0 + east_km / (111.19 * std::cos(38.0 * degree)));
  const source::floor_motion d = source::displacement(p, lon, lat);
  const double h = std::hypot(double(d.east), double(d.north));
  ASSERT_GT(h, 0.01);  // a tenth of a 10 m slip's step share is 0.17 m / 60
  const double up_dip = (strike - 90.0) * degree;
  EXPECT_NEAR(double(d.east) / h, std::sin(up_dip), 0.03) << "east " << d.east << " north " << d.north;
  EXPECT_NEAR(double(d.north) / h, std::cos(up_dip), 0.03) << "east " << d.east << " north " << d.north;
  EXPECT_GT(d.up, 0.0f);
  EXPECT_EQ(d.up, source::uplift(p, lon, lat));
}

INSTANTIATE_TEST_SUITE_P(Strikes, HorizontalMotion,
                         testing::Values(direction_case{"north", 0.0}, direction_case{"east", 90.0},
                                         direction_case{"south_south_west", 200.0}, direction_case{"west", 270.0}),
                         testing_support::case_name{});

// A sea floor of constant slope: depth H = 4000 m + sx x + sy y, x and y in
// metres from the column ic and the row jc.  (On the sphere such a floor is
// a plane only along the column ic, where the neighbouring rows' differing
// dx leave the north-south difference alone: the check is there, on every
// row, the edges' one-sided differences among them.)  The stage adds
// uz + ux sx + uy sy, rounded once to single.  Over a thrust striking north
// (dipping east, its trench to the west) the hanging wall moves west,
// toward deeper water on a floor deepening westward: the term lifts the
// water there.
TEST(HorizontalTerm, OnAConstantSlopeAddsTheMotionTimesTheSlope) {
  constexpr double sx = -0.01, sy = 0.005;
  constexpr int n = 80;
  model m = make_model(141.0, 37.0, 1.0 / 30, n, [](int, int) { return 1.0f; });
  const base::grid& g = m.cfg->grid;
  // 30 km north of the fault's reference point and 20 km east: above the fault.
  const int ic = int(g.lon.nearest(142.0 + 20.0 / (111.19 * std::cos(38.0 * degree))));
  const int jc = int(g.lat.nearest(38.0 + 30.0 / 111.19));
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      m.cfg->depth[g.at(i, j)] = float(4000.0 + sx * double(i - ic) * source::east_spacing_m(g, j) +
                                       sy * double(j - jc) * source::north_spacing_m(g));
  m.cfg->subfaults = {thrust(38.0, 142.0, 0.0)};
  m.cfg->source_horizontal = true;
  const std::vector<double> zb = stage_increments(m, std::vector<double>(g.storage()));
  const source::fault_params p = source::make_params(m.cfg->subfaults[0]);
  // The depths are singles near 4000 m: each neighbour's carries up to
  // 2.4e-4 m of rounding, over the 2 dx (at least 5800 m) between them.
  const double slope_error = 5e-4 / 5800.0;
  for (int j = 1; j <= n; ++j) {
    const source::floor_motion d = source::displacement(p, m.cfg->lon[ic], m.cfg->lat[j]);
    const double expected = double(d.up) + double(d.east) * sx + double(d.north) * sy;
    ASSERT_NEAR(zb[g.at(ic, j)], expected,
                1e-7 * std::fabs(expected) + slope_error * (std::fabs(d.east) + std::fabs(d.north)) + 1e-12)
        << "row " << j;
  }
  const source::floor_motion d = source::displacement(p, m.cfg->lon[ic], m.cfg->lat[jc]);
  EXPECT_LT(d.east, -0.01f);
  EXPECT_GT(zb[g.at(ic, jc)] - double(d.up), 0.5e-3);
}

// On a flat floor the slope is zero: the term adds nothing, and the stage's
// increments are those of the uplift alone.
TEST(HorizontalTerm, OnAFlatFloorChangesNothing) {
  const model m = make_model(141.5, 37.0, 1.0 / 30, 60, [](int, int) { return 3000.0f; });
  m.cfg->subfaults = {thrust(38.0, 142.0, 200.0)};
  const std::vector<double> rest(m.cfg->grid.storage());
  const std::vector<double> off = stage_increments(m, rest);
  m.cfg->source_horizontal = true;
  const std::vector<double> on = stage_increments(m, rest);
  for (std::size_t c = 0; c < on.size(); ++c) ASSERT_EQ(on[c], off[c]) << c;
}

// --- The Kajiura filter ---------------------------------------------------------

// The Green's function is the inverse Hankel transform of 1 / cosh(k):
// 2 pi int g(rho) J0(k rho) rho d rho = 1 / cosh(k), checked by quadrature
// (the two expansions of g meet at rho = 1/2 within that), and g(0) is
// Catalan's constant over pi.
TEST(KajiuraFilter, GreensFunctionTransformsTo1OverCosh) {
  EXPECT_NEAR(source::kajiura_green(0.0), 0.915965594177219015 / pi, 1e-10);
  constexpr double step = 1e-3, end = 30.0;
  std::vector<double> g;
  for (int k = 0; k * step <= end; ++k) g.push_back(source::kajiura_green(k * step));
  for (const double k : {0.0, 0.5, 1.0, 2.0, 4.0}) {
    double sum = 0.0;  // Simpson's rule
    for (std::size_t n = 0; n < g.size(); ++n) {
      const double rho = double(n) * step;
      const double w = (n == 0 || n + 1 == g.size()) ? 1.0 : (n % 2 == 1 ? 4.0 : 2.0);
      sum += w * g[n] * std::cyl_bessel_j(0.0, k * rho) * rho;
    }
    EXPECT_NEAR(2.0 * pi * sum * step / 3.0, 1.0 / std::cosh(k), 1e-8) << "k = " << k;
  }
}

// The peak of the surface that a Gaussian floor uplift exp(-r^2 / 2 s^2)
// raises over a flat sea of depth h:  s^2 int_0^inf k exp(-k^2 s^2 / 2) / cosh(k h) dk.
double exact_peak(double s, double h) {
  double sum = 0.0;
  const double top = 12.0 / s, step = top / 20000.0;
  for (int n = 0; n <= 20000; ++n) {
    const double k = n * step;
    const double w = (n == 0 || n == 20000) ? 1.0 : (n % 2 == 1 ? 4.0 : 2.0);
    sum += w * k * std::exp(-0.5 * k * k * s * s) / std::cosh(k * h);
  }
  return s * s * sum * step / 3.0;
}

struct gaussian_case {
  const char* name;
  double sigma_m, depth_m, spacing_deg;
  double tolerance;  // on the peak, against the exact one
};

class KajiuraOnAFlatSea : public testing::TestWithParam<gaussian_case> {};

// A Gaussian uplift at the equator (square cells): the filtered peak against
// the exact one (to 1e-4 and 4e-4 of it as built), and the volume (sum of
// field x cell area) kept to 1e-7 (1e-8 as built: the rounding of the
// single-precision field).  An uplift fifteen depths wide passes nearly
// unchanged (0.9956 of its peak); one a quarter of the depth wide is cut to
// a tenth (0.0965).
TEST_P(KajiuraOnAFlatSea, MatchesTheExactPeakAndKeepsTheVolume) {
  const gaussian_case& c = GetParam();
  // Wide enough for the uplift and for the kernels of the cells that reach
  // the centre.
  const int n = 2 * int(std::ceil(std::max(5.0 * c.sigma_m, 1.2 * source::kajiura_reach * c.depth_m) /
                                  (111111.76 * c.spacing_deg))) + 1;
  const double centre = (n + 1) / 2;
  const model m = make_model(150.0, -0.5 * c.spacing_deg * (n - 1), c.spacing_deg, n,
                             [&](int, int) { return float(c.depth_m); });
  const base::grid& g = m.cfg->grid;
  std::vector<float> field(std::size_t(n) * std::size_t(n));
  double volume = 0.0;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      const double x = (i - centre) * source::east_spacing_m(g, j), y = (j - centre) * source::north_spacing_m(g);
      field[std::size_t(j - 1) * n + (i - 1)] = float(std::exp(-(x * x + y * y) / (2.0 * c.sigma_m * c.sigma_m)));
      volume += double(field[std::size_t(j - 1) * n + (i - 1)]) * source::east_spacing_m(g, j);
    }
  source::kajiura_filter(*m.cfg, 1, n, 1, n, field.data());
  double filtered = 0.0;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) filtered += double(field[std::size_t(j - 1) * n + (i - 1)]) * source::east_spacing_m(g, j);
  const double peak = field[std::size_t(centre - 1) * n + std::size_t(centre - 1)];
  const double exact = exact_peak(c.sigma_m, c.depth_m);
  EXPECT_NEAR(peak, exact, c.tolerance * exact) << "exact " << exact;
  EXPECT_NEAR(filtered, volume, 1e-7 * volume);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, KajiuraOnAFlatSea,
    testing::Values(gaussian_case{"wide", 60000.0, 4000.0, 1.0 / 30, 5e-4},
                    gaussian_case{"narrow", 1500.0, 6000.0, 1.0 / 120, 2e-3}),
    testing_support::case_name{});

// A shelf rising to a coast, the uplift across the shore: the volume on the
// sea cells is kept to rounding and the land cells keep their values.
TEST(KajiuraFilter, KeepsTheVolumeOverAShelfWithLand) {
  constexpr int n = 90;
  const model m = make_model(142.0, 38.0, 1.0 / 60, n, [](int i, int) { return float(80.0 * (i - 30)); });
  const base::grid& g = m.cfg->grid;
  std::vector<float> field(std::size_t(n) * n), before;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      const double r2 = (i - 35.0) * (i - 35.0) + (j - 45.0) * (j - 45.0) * 0.6;
      field[std::size_t(j - 1) * n + (i - 1)] = float(2.0 * std::exp(-r2 / 50.0) - 0.5 * std::exp(-r2 / 400.0));
    }
  before = field;
  source::kajiura_filter(*m.cfg, 1, n, 1, n, field.data());
  double v0 = 0.0, v1 = 0.0, scale = 0.0;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      const std::size_t k = std::size_t(j - 1) * n + (i - 1);
      if (m.cfg->depth[g.at(i, j)] <= 0.0f) {
        ASSERT_EQ(field[k], before[k]) << i << " " << j;
        continue;
      }
      const double a = source::east_spacing_m(g, j) * source::north_spacing_m(g);
      v0 += double(before[k]) * a;
      v1 += double(field[k]) * a;
      scale += std::fabs(double(before[k])) * a;
    }
  EXPECT_NEAR(v1, v0, 1e-7 * scale);
}

// Through the source stage: a subfault on a flat sea 4 km deep, filter on,
// a budget of nothing (the filtered box is kept regardless): the increments
// hold the uplift's volume and a lower peak.
TEST(KajiuraFilter, InTheSourceStageKeepsTheUpliftsVolume) {
  const model m = make_model(141.0, 37.0, 1.0 / 30, 75, [](int, int) { return 4000.0f; });
  m.cfg->subfaults = {thrust(38.0, 142.0, 200.0)};
  m.cfg->subfaults[0].depth = 1000.0;
  m.cfg->subfaults[0].width = 20000.0;  // narrow and shallow: a sharp uplift
  const std::vector<double> rest(m.cfg->grid.storage());
  const std::vector<double> raw = stage_increments(m, rest);
  m.cfg->source_kajiura = true;
  const std::vector<double> smooth = stage_increments(m, rest, 0);
  double v0 = 0.0, v1 = 0.0, scale = 0.0, peak0 = 0.0, peak1 = 0.0;
  const base::grid& g = m.cfg->grid;
  for (int j = 1; j <= g.nrow(); ++j)
    for (int i = 1; i <= g.ncol(); ++i) {
      const double a = source::east_spacing_m(g, j);
      v0 += raw[g.at(i, j)] * a;
      v1 += smooth[g.at(i, j)] * a;
      scale += std::fabs(raw[g.at(i, j)]) * a;
      peak0 = std::max(peak0, raw[g.at(i, j)]);
      peak1 = std::max(peak1, smooth[g.at(i, j)]);
    }
  EXPECT_NEAR(v1, v0, 1e-7 * scale);
  EXPECT_LT(peak1, 0.95 * peak0);
  EXPECT_GT(peak1, 0.5 * peak0);
}

// --- The keys ------------------------------------------------------------------

TEST(SourceTermKeys, ReadOffByDefaultOnWhenAskedRefusedWhenNotFlags) {
  const std::string head = "[grid]\nrelief = \"r.nc\"\n[time]\nduration_s = 60\n[source]\nsubfaults = \"f.txt\"\n";
  const runfolder::run_file plain = runfolder::parse_run_file(head, "run.toml");
  EXPECT_FALSE(plain.source.horizontal);
  EXPECT_FALSE(plain.source.kajiura);
  const runfolder::run_file both = runfolder::parse_run_file(head + "horizontal = true\nkajiura = true\n", "run.toml");
  EXPECT_TRUE(both.source.horizontal);
  EXPECT_TRUE(both.source.kajiura);
  const runfolder::run_file again = runfolder::parse_run_file(runfolder::run_file_text(both), "copy.toml");
  EXPECT_TRUE(again.source.horizontal);
  EXPECT_TRUE(again.source.kajiura);
  for (const char* bad : {"horizontal = 1\n", "kajiura = \"yes\"\n"}) {
    try {
      runfolder::parse_run_file(head + bad, "dir/run.toml");
      FAIL() << bad << " accepted";
    } catch (const base::file_error& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find("dir/run.toml"), std::string::npos) << m;
      EXPECT_NE(m.find(std::string("source.") + (bad[0] == 'h' ? "horizontal" : "kajiura") + ": must be true or false"),
                std::string::npos)
          << m;
    }
  }
}

}  // namespace
