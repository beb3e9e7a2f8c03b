// The engine against physics on grids of its own size: a Gaussian hump on a
// flat sea against the exact solution of the linear wave equation at three
// spacings (the order of convergence), the volume of a closed basin over
// fifty degrees of latitude, a source on the date line that stays mirror
// symmetric across it, a current turning at the inertial frequency, waves
// leaving through the open boundary, and a sea at rest on surveyed relief
// that stays at rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/grid.h"
#include "base/state.h"
#include "driver/model.h"
#include "driver/timeloop.h"
#include "propagation/constants.h"
#include "propagation/sweep.h"
#include "runfolder/window.h"
#include "source/coordinates.h"
#include "tests/test_support.h"

namespace {

using base::scheme;

constexpr double pi = 3.14159265358979323846;
constexpr double degree = pi / 180.0;
// Radius of the model's sphere (111111.76 m per degree of latitude), m.
const double radius = double(propagation::metres_per_degree) / degree;

// A grid of ncol x nrow cells whose south-west cell centre is (west, south),
// `spacing` degrees apart, steps of dt seconds.
base::grid make_grid(double west, double south, double spacing, int ncol, int nrow, double dt) {
  base::grid g;
  g.lon = base::make_axis(west, spacing, ncol);
  g.lat = base::make_axis(south, spacing, nrow);
  g.dt = dt;
  return g;
}

struct model {
  std::unique_ptr<base::model_config> cfg;
  std::unique_ptr<base::model_state> s;
};

// A model on grid g with the continuity in the form `form`: still-water
// depths depth(i, j) (<= 0: land of that height), the window the whole grid
// with sponge bands `bands` cells wide at its edge (0: none), the sea at rest
// and the land's surface at its own height.
model make_model(const base::grid& g, scheme form, const std::function<float(int, int)>& depth, int bands = 0) {
  model m{std::make_unique<base::model_config>(g), std::make_unique<base::model_state>(g)};
  m.cfg->scheme = form;
  m.cfg->window = runfolder::window_in(g, std::nullopt, false, bands, "physics test", "window");
  for (int j = 1; j <= g.nrow(); ++j)
    for (int i = 1; i <= g.ncol(); ++i) m.cfg->depth[g.at(i, j)] = depth(i, j);
  driver::initialise(*m.cfg, *m.s);
  return m;
}

// n steps, as many at a time as a run takes in one pass.
void run_steps(driver::stepper& run, int n) {
  for (int k; n > 0; n -= k) {
    k = std::min(n, driver::steps_per_pass);
    run.advance(k, nullptr, nullptr);
  }
}

// Great-circle distance on the model's sphere between cell centres, m.
double distance(const base::grid& g, int i, int j, int i0, int j0) {
  const double p = g.lat.centre(j) * degree, p0 = g.lat.centre(j0) * degree;
  const double dl = (g.lon.centre(i) - g.lon.centre(i0)) * degree;
  const double sp = std::sin(0.5 * (p - p0)), sl = std::sin(0.5 * dl);
  return 2.0 * radius * std::asin(std::sqrt(sp * sp + std::cos(p) * std::cos(p0) * sl * sl));
}

// The two forms of the continuity, as named cases.
struct form_case {
  const char* name;
  scheme form;
};
const auto both_forms = ::testing::Values(form_case{"spherical", scheme::spherical},
                                          form_case{"classic", scheme::classic});

// --- A Gaussian hump on a flat sea --------------------------------------

// The linear wave equation eta_tt = c^2 lap(eta) in the plane from
// eta(r, 0) = a exp(-r^2 / (2 s^2)) at rest has, by the Hankel transform,
//   eta(r, t) = a int_0^inf q exp(-q^2 / 2) cos(q c t / s) J0(q r / s) dq
// (q = k s).  Returned: eta / a at rho = r / s, beta = c t / s, by composite
// 8-point Gauss-Legendre on 0 <= q <= 10 in `panels` panels; beyond q = 10
// the integrand is below 1e-20.
double hankel_surface(double rho, double beta, int panels) {
  static constexpr double node[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                                     -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                                     0.7966664774136267,  0.9602898564975363};
  static constexpr double weight[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                                       0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                                       0.2223810344533745, 0.1012285362903763};
  const double width = 10.0 / panels;
  double sum = 0.0;
  for (int p = 0; p < panels; ++p)
    for (int k = 0; k < 8; ++k) {
      const double q = (p + 0.5 + 0.5 * node[k]) * width;
      sum += weight[k] * q * std::exp(-0.5 * q * q) * std::cos(beta * q) * std::cyl_bessel_j(0.0, rho * q);
    }
  return 0.5 * width * sum;
}

// eta(r, t) / a tabulated every s / 50 out to r_max and read by cubic
// interpolation (its error below 1e-8 there), the quadrature checked on the
// way at every tenth node: at t = 0 it gives back the hump, and doubling the
// panels changes no value by 1e-10.
class exact_surface {
 public:
  exact_surface(double s, double ct, double r_max) : step_(s / 50.0) {
    const int n = int(std::ceil(r_max / step_)) + 3;
    for (int k = -1; k < n; ++k) {  // eta is even in r: node -1 mirrors node 1
      const double rho = std::fabs(k) * step_ / s;
      v_.push_back(hankel_surface(rho, ct / s, 64));
      if (k % 10 != 0) continue;
      EXPECT_NEAR(hankel_surface(rho, 0.0, 64), std::exp(-0.5 * rho * rho), 1e-12) << "rho " << rho;
      EXPECT_NEAR(hankel_surface(rho, ct / s, 128), v_.back(), 1e-10) << "rho " << rho;
    }
    for (double rho : {0.37, 2.61, 4.05, 6.93})
      EXPECT_NEAR((*this)(rho * s), hankel_surface(rho, ct / s, 64), 1e-8) << "interpolated at rho " << rho;
  }
  double operator()(double r) const {
    const double x = r / step_;
    const int k = int(x);
    const double f = x - k;
    const double* v = &v_[std::size_t(k)];  // nodes k - 1 .. k + 2
    return -f * (f - 1) * (f - 2) / 6 * v[0] + (f + 1) * (f - 1) * (f - 2) / 2 * v[1] -
           (f + 1) * f * (f - 2) / 2 * v[2] + (f + 1) * f * (f - 1) / 6 * v[3];
  }

 private:
  double step_;
  std::vector<double> v_;
};

// The hump: 1 cm on 4000 m of water (its nonlinear part, a / depth, is
// 2.5e-6), 5 km wide, compared after 100 s, when the ring it becomes has
// run 20 km out; the grid reaches 7 widths beyond the ring.
constexpr double hump_depth = 4000.0, hump_a = 0.01, hump_s = 5000.0, hump_t = 100.0;
// Courant number c dt / dx.  The leapfrog is stable up to 1 / (2 sqrt 2)
// on a square grid; at 0.1 the first-order part of the Robert-Asselin
// filter stays well below the second-order error at all three spacings.
constexpr double courant = 0.1;

// Largest |eta - exact| / a over every cell at time hump_t, on a grid of
// `arcmin` spacing about the equator.  The spherical form of the
// continuity: within half a degree of the equator it is the plane wave
// equation up to a relative 1e-5 (the metric term tan(lat) / (k R) and the
// sphere's curvature (r / R)^2 / 6), distances taken along great circles.
double hump_error(double arcmin, const exact_surface& exact, bool single = false) {
  const double c = std::sqrt(propagation::g * hump_depth);
  const double h = arcmin / 60.0, h_m = double(propagation::metres_per_degree) * h;
  const int half = int(std::ceil((c * hump_t + 7.0 * hump_s) / h_m)), n = 2 * half + 1, ic = half + 1;
  const int steps = int(std::lround(hump_t / (courant * h_m / c)));
  const base::grid g = make_grid(150.0 - half * h, -half * h, h, n, n, hump_t / steps);
  model m = make_model(g, scheme::spherical, [](int, int) { return float(hump_depth); });
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      const double r = distance(g, i, j, ic, ic);
      m.s->zb[g.at(i, j)] = m.s->zp[g.at(i, j)] = hump_a * std::exp(-r * r / (2.0 * hump_s * hump_s));
    }
  // The velocity is zero at t = 0 and odd in time, so the previous level
  // is u(-dt) = dt g grad(eta0) + O(dt^3) (a previous level at rest would
  // start the leapfrog with an error of first order in dt).
  const propagation::metrics metric = propagation::make_metrics(*m.cfg);
  for (int j = 1; j < n; ++j)
    for (int i = 1; i < n; ++i) {
      const double z = m.s->zp[g.at(i, j)];
      m.s->ub[g.at(i, j)] = g.dt * propagation::g * (m.s->zp[g.at(i + 1, j)] - z) / metric.dx[std::size_t(j)];
      m.s->vb[g.at(i, j)] = g.dt * propagation::g * (m.s->zp[g.at(i, j + 1)] - z) / metric.dy;
    }
  if (single) m.s->to_single();
  driver::stepper run(*m.cfg, *m.s);
  run_steps(run, steps);
  double worst = 0.0;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      const double z = single ? double(m.s->single.zp[g.at(i, j)]) : m.s->zp[g.at(i, j)];
      worst = std::max(worst, std::fabs(z / hump_a - exact(distance(g, i, j, ic, ic))));
    }
  return worst;
}

TEST(Physics, GaussianHumpConvergesToTheWaveEquationAtSecondOrder) {
  const double c = std::sqrt(propagation::g * hump_depth);
  const exact_surface exact(hump_s, c * hump_t, std::sqrt(2.0) * (c * hump_t + 8.0 * hump_s));
  struct spacing {
    const char* name;
    double arcmin;
  };
  const spacing spacings[] = {{"0.5'", 0.5}, {"0.25'", 0.25}, {"0.125'", 0.125}};
  double error[3];
  for (int k = 0; k < 3; ++k) error[k] = hump_error(spacings[k].arcmin, exact);
  for (int k = 1; k < 3; ++k) {
    const double order = std::log2(error[k - 1] / error[k]);
    std::printf("hump: error %.3e at %s, %.3e at %s: observed order %.2f\n", error[k - 1], spacings[k - 1].name,
                error[k], spacings[k].name, order);
    // Second order in space and time (the step refined with the spacing).
    EXPECT_GT(order, 1.5) << spacings[k - 1].name << " to " << spacings[k].name;
  }
  EXPECT_LT(error[2], 3e-4);  // of the hump's height
  // In single precision the state's rounding (a part in 1e7 of the hump)
  // stays far below the scheme's error: the same errors to 1 %.
  for (int k = 0; k < 2; ++k) {
    const double e = hump_error(spacings[k].arcmin, exact, true);
    std::printf("hump in single precision: error %.3e at %s\n", e, spacings[k].name);
    EXPECT_NEAR(e, error[k], 1e-2 * error[k]) << spacings[k].name;
  }
}

// --- The volume of a closed basin on the sphere --------------------------

// A basin of 4000 m from 140 to 160 E and 10 to 60 N at a quarter degree,
// walled by land 10 m high two cells thick (the outermost ring of the
// surface is never computed, so it must be land), a hump of 1 m and 3
// degrees at 150 E, 35 N.  Over 600 steps of 15 s the wave runs some 16
// degrees north and south.  Each form of the continuity conserves its own
// sum of the sea surface to rounding: the spherical one sum z cos(lat)
// (proportional to the volume, a cell's area being proportional to the
// cosine of its latitude), the classic one the plain sum z.  Each changes
// the other's sum by far more: a spherical form that lost its metric would
// conserve the wrong one.
class ClosedBasin : public ::testing::TestWithParam<form_case> {};

TEST_P(ClosedBasin, ConservesItsVolumeToRounding) {
  const base::grid g = make_grid(140.125, 10.125, 0.25, 80, 200, 15.0);
  const auto sea = [&](int i, int j) { return i > 2 && i < g.ncol() - 1 && j > 2 && j < g.nrow() - 1; };
  model m = make_model(g, GetParam().form, [&](int i, int j) { return sea(i, j) ? 4000.0f : -10.0f; });
  const int ic = 40, jc = 100;  // 149.875 E, 34.875 N
  for (int j = 1; j <= g.nrow(); ++j)
    for (int i = 1; i <= g.ncol(); ++i)
      if (sea(i, j)) {
        const double r = distance(g, i, j, ic, jc), s = 3.0 * degree * radius;
        m.s->zb[g.at(i, j)] = m.s->zp[g.at(i, j)] = std::exp(-r * r / (2.0 * s * s));
      }
  // {sum z cos(lat), sum z} over the sea.
  const auto sums = [&] {
    double w = 0.0, plain = 0.0;
    for (int j = 1; j <= g.nrow(); ++j)
      for (int i = 1; i <= g.ncol(); ++i)
        if (sea(i, j)) {
          w += m.s->zp[g.at(i, j)] * std::cos(g.lat.centre(j) * degree);
          plain += m.s->zp[g.at(i, j)];
        }
    return GetParam().form == scheme::spherical ? std::pair{w, plain} : std::pair{plain, w};
  };
  const auto [kept0, other0] = sums();
  driver::stepper run(*m.cfg, *m.s);
  double drift = 0.0;
  for (int n = 0; n < 600; n += driver::steps_per_pass) {
    run_steps(run, driver::steps_per_pass);
    drift = std::max(drift, std::fabs(sums().first - kept0));
  }
  EXPECT_LT(drift, 1e-12 * kept0);
  std::printf("%s: conserved sum drifts by %.1e, the other changes by %.1e (relative)\n", GetParam().name,
              drift / kept0, std::fabs(sums().second - other0) / other0);
  EXPECT_GT(std::fabs(sums().second - other0), 1e-3 * other0);
  EXPECT_EQ(m.s->zp[g.at(2, jc)], 10.0);  // the walls hold
}

INSTANTIATE_TEST_SUITE_P(Physics, ClosedBasin, both_forms, testing_support::case_name());

// --- A source on the date line -------------------------------------------

// A grid across the date line, its longitudes above 180 as numbers:
// 175.0625 .. 184.9375 E and 35.0625 .. 44.9375 N at 1/16 degree, a flat sea
// of 4000 m.  The spacing is a binary fraction, so each cell's longitude
// (single precision, as the source takes it) lies exactly as far east of
// 180 as its mirror's lies west; column 80 is 180 E.  The source: two
// thrusts whose upper edges run along the 180th meridian from 39 to 41 N at
// 5 km depth, one dipping east (strike 0, its reference point the south
// end), the other its mirror image dipping west (strike 180, from the north
// end), the length the arc between the ends as the source's own plane
// projection measures it, so that the edges meet.  The source turns a fault
// by its strike with pi taken as 3.14159, which would turn each about its
// own end by 7.6e-5 degree (0.3 m at the far end, an asymmetry of 2e-5):
// the strikes are set off by as much, so the faults lie along the meridian.
// After 1000 s, before the wave reaches the grid's edge, the surface and
// the north velocity are even across 180 E and the east velocity odd, up to
// the single-precision arithmetic of the dislocation (2e-6 of each field's
// largest value; bound 1e-5).  (No sponge bands: the bands scale the surface
// of the cell d cells from the edge by d / N in the east and by (d + 1) / N
// in the west, so a field that reaches them is not mirrored.)
TEST(Physics, SourceOnTheDateLineKeepsTheFieldMirrorSymmetric) {
  const base::grid g = make_grid(175.0625, 35.0625, 1.0 / 16, 159, 159, 5.0);
  model m = make_model(g, scheme::spherical, [](int, int) { return 4000.0f; });
  const int n = g.ncol();
  for (int i = 1; i <= n; ++i) ASSERT_EQ(m.cfg->lon[i] - 180.0f, 180.0f - m.cfg->lon[n + 1 - i]) << i;
  float x, y;
  source::prtoxy(41.0, 180.0, 39.0, 180.0, x, y);
  const double turn = 90.0 * (pi / double(3.14159f) - 1.0);  // degrees
  const base::subfault east{.lat = 39.0, .lon = 180.0, .depth = 5000.0, .strike = -turn, .dip = 30.0,
                            .rake = 90.0, .length = 1000.0 * double(y), .width = 40000.0, .slip = 4.0, .start = 0.0};
  base::subfault west = east;
  west.lat = 41.0;
  west.strike = 180.0 + turn;
  m.cfg->subfaults = {east, west};
  driver::stepper run(*m.cfg, *m.s);
  run_steps(run, 200);
  // Largest |a(i, j) - sign a(mirror i, j)| against the largest |a|; the
  // mirror of a cell's east face is the east face of the cell west of the
  // mirror cell.
  const auto asymmetry = [&](const std::vector<double>& a, double sign, int face) {
    double worst = 0.0, top = 0.0;
    for (int j = 1; j <= g.nrow(); ++j)
      for (int i = 1; i <= n - face; ++i) {
        top = std::max(top, std::fabs(a[g.at(i, j)]));
        worst = std::max(worst, std::fabs(a[g.at(i, j)] - sign * a[g.at(n + 1 - face - i, j)]));
      }
    EXPECT_GT(top, 0.0);
    return worst / top;
  };
  EXPECT_GT(run.hmax(), 0.5);
  EXPECT_LT(asymmetry(m.s->zp, 1.0, 0), 1e-5);
  EXPECT_LT(asymmetry(m.s->vp, 1.0, 0), 1e-5);
  EXPECT_LT(asymmetry(m.s->up, -1.0, 1), 1e-5);
}

// --- The Earth's rotation --------------------------------------------------

// A uniform eastward current of 0.1 m/s over a flat sea of 4000 m turns as
// an inertial oscillation, u = u0 cos(f t), v = -u0 sin(f t), f = 2 Omega
// sin(lat): clockwise in the north.  The grid: 0 to 40 E, 29 to 61 N at a
// quarter degree, in the plane form (on the sphere's form a uniform current
// is not a solution: the meridians converge), shut at its edges, from which
// the currents' pile-up travels inward at sqrt(g h), 710 km in the hour,
// far from the centre at 45 N, 20 E.  The previous level is the exact
// solution's at -dt.  After an hour (f t = 0.37 rad at 45 N) the current at
// the centre has turned by f t within 0.3 % (0.20 % measured; 0.76 % after
// two hours, growing as t^2: the northward change of f, which begins to
// pile water up across the latitudes) and kept its speed within 0.05 %
// (0.02 %); without the rotation it does not turn.
TEST(Physics, UniformCurrentTurnsAtTheInertialFrequency) {
  const base::grid g = make_grid(0.125, 29.125, 0.25, 160, 128, 20.0);
  const int ic = 80, jc = 64, steps = 180;
  const double u0 = 0.1, rad = pi / 180.0;
  for (const bool rotating : {true, false}) {
    SCOPED_TRACE(rotating ? "with the Coriolis term" : "without it");
    model m = make_model(g, scheme::classic, [](int, int) { return 4000.0f; });
    m.cfg->coriolis = rotating;
    for (int j = 1; j <= g.nrow(); ++j) {
      const double f_u = 2.0 * propagation::earth_rotation * std::sin(g.lat.centre(j) * rad);
      const double f_v = 2.0 * propagation::earth_rotation * std::sin((g.lat.centre(j) + 0.5 * 0.25) * rad);
      for (int i = 1; i <= g.ncol(); ++i) {
        const std::size_t k = g.at(i, j);
        if (i < g.ncol()) {
          m.s->up[k] = u0;
          m.s->ub[k] = rotating ? u0 * std::cos(f_u * g.dt) : u0;
        }
        if (rotating && j < g.nrow()) m.s->vb[k] = u0 * std::sin(f_v * g.dt);
      }
    }
    driver::stepper run(*m.cfg, *m.s);
    run_steps(run, steps);
    const double u = m.s->up[g.at(ic, jc)];
    // v at the u face: the mean of the four v faces around it.
    const double v = 0.25 * ((m.s->vp[g.at(ic, jc)] + m.s->vp[g.at(ic + 1, jc)]) +
                             (m.s->vp[g.at(ic, jc - 1)] + m.s->vp[g.at(ic + 1, jc - 1)]));
    const double ft = rotating ? 2.0 * propagation::earth_rotation * std::sin(g.lat.centre(jc) * rad) * steps * g.dt : 0.0;
    const double turned = std::atan2(-v, u), speed = std::hypot(u, v);
    std::printf("%s: turned %.5f rad against f t = %.5f, speed %.6f m/s\n", rotating ? "rotating" : "still", turned,
                ft, speed);
    EXPECT_NEAR(turned, ft, rotating ? 3e-3 * ft : 1e-12);
    EXPECT_NEAR(speed, u0, 5e-4 * u0);
  }
}

// --- The open boundary -----------------------------------------------------

// Energy of the sea, sum over the cells of (g z^2 + h (u^2 + v^2)) / 2 times
// the cell's area (cos(lat) on the sphere; the faces' velocities each
// counted once).
double sea_energy(const model& m) {
  const base::grid& g = m.cfg->grid;
  double e = 0.0;
  for (int j = 1; j <= g.nrow(); ++j)
    for (int i = 1; i <= g.ncol(); ++i) {
      const std::size_t k = g.at(i, j);
      const double h = std::max(0.0, double(m.cfg->depth[k]));
      if (h == 0.0) continue;
      const double u = m.s->up[k], v = m.s->vp[k], z = m.s->zp[k];
      e += 0.5 * (propagation::g * z * z + h * (u * u + v * v)) * std::cos(g.lat.centre(j) * degree);
    }
  return e;
}

// A pulse in a channel on the equator, 1 cm high, 10 km wide (sigma, 9
// cells), on 4000 m of water, its velocity that of a wave running east
// (u = c z / h, the previous level the pulse a step back), 100 km from the
// east edge of a grid of 0.01 degree; walls of land to the north and south.
// After 1000 s it has left: with the open boundary the channel keeps 1.7 %
// of its height and 3.8e-4 of its energy (an amplitude of 2 %: the
// reflection of a wave meeting the edge straight on; the radiated flux
// takes the surface of the cell's centre, half a cell inside the edge);
// bounds 2.5 % and 6e-4.  Without it, the edge cells held at 0 send half
// the energy back.
TEST(Physics, OpenBoundaryLetsAWaveLeaveStraightOut) {
  const base::grid g = make_grid(150.005, -0.03, 0.01, 300, 7, 1.0);
  const double a = 0.01, s = 10000.0, h = 4000.0, c = std::sqrt(propagation::g * h);
  const double per_degree = double(propagation::metres_per_degree);
  const double x0 = (g.lon.centre(g.ncol()) - 100000.0 / per_degree);  // degrees
  const auto pulse = [&](double lon, double t) {
    const double x = (lon - x0) * per_degree - c * t;
    return a * std::exp(-x * x / (2.0 * s * s));
  };
  for (const bool open : {true, false}) {
    SCOPED_TRACE(open ? "open" : "held at 0");
    model m = make_model(g, scheme::spherical,
                         [&](int, int j) { return j == 1 || j == g.nrow() ? -10.0f : float(h); });
    m.cfg->open_boundary = open;
    for (int j = 2; j < g.nrow(); ++j)
      for (int i = 1; i <= g.ncol(); ++i) {
        const std::size_t k = g.at(i, j);
        const double face = g.lon.centre(i) + 0.5 * g.lon.spacing;
        m.s->zp[k] = pulse(g.lon.centre(i), 0.0);
        m.s->zb[k] = pulse(g.lon.centre(i), -g.dt);
        m.s->up[k] = c / h * pulse(face, 0.0);
        m.s->ub[k] = c / h * pulse(face, -g.dt);
      }
    const double e0 = sea_energy(m);
    driver::stepper run(*m.cfg, *m.s);
    run_steps(run, 1000);
    double left = 0.0;
    for (int j = 2; j < g.nrow(); ++j)
      for (int i = 1; i <= g.ncol(); ++i) left = std::max(left, std::fabs(m.s->zp[g.at(i, j)]));
    const double e = sea_energy(m);
    std::printf("%s edge: largest height left %.2e of the pulse, energy %.2e of it\n", open ? "open" : "held",
                left / a, e / e0);
    if (open) {
      EXPECT_LT(left, 2.5e-2 * a);
      EXPECT_LT(e, 6e-4 * e0);
    } else {
      EXPECT_GT(left, 0.3 * a);
      EXPECT_GT(e, 0.3 * e0);
    }
  }
}

// A hump of 1 cm and 20 km (sigma) in the middle of a flat sea of 4000 m,
// 4 x 4 degrees at 1/40 degree about 35 N, every edge open: the ring it
// becomes meets the edges at every angle from straight on to 45 degrees at
// the corners (where a condition for waves running straight out reflects
// (1 - cos a) / (1 + cos a), 17 %).  Once the ring has passed the edges,
// the sea keeps 0.34 % of the energy (bound 0.5 %); with the edges held at
// 0, all of it (the water stands still there when the ring arrives).
TEST(Physics, OpenBoundaryLetsARingLeaveAtEveryAngle) {
  const base::grid g = make_grid(148.0125, 33.0125, 0.025, 160, 160, 3.0);
  const double a = 0.01, s = 20000.0;
  for (const bool open : {true, false}) {
    SCOPED_TRACE(open ? "open" : "held at 0");
    model m = make_model(g, scheme::spherical, [](int, int) { return 4000.0f; });
    m.cfg->open_boundary = open;
    for (int j = 1; j <= g.nrow(); ++j)
      for (int i = 1; i <= g.ncol(); ++i) {
        const double r = distance(g, i, j, 80, 80);
        m.s->zb[g.at(i, j)] = m.s->zp[g.at(i, j)] = a * std::exp(-r * r / (2.0 * s * s));
      }
    const double e0 = sea_energy(m);
    driver::stepper run(*m.cfg, *m.s);
    // 2000 s: the ring runs 400 km, past the corners 310 km away (with its
    // width) by some 2 sigma.
    run_steps(run, 667);
    const double e = sea_energy(m);
    std::printf("%s edges: energy left %.2e\n", open ? "open" : "held", e / e0);
    if (open)
      EXPECT_LT(e, 5e-3 * e0);
    else
      EXPECT_GT(e, 0.5 * e0);
  }
}

// --- A sea at rest on surveyed relief -------------------------------------

// NOAA's ETOPO1 relief of 139-147 E, 34-41 N at 1 arc-minute (data/, node
// values taken as cell centres, rows north to south, elevation in metres
// up), as still-water depths in the order of the grid's cells (i fastest).
std::vector<float> surveyed_depths(int ncol, int nrow) {
  const std::filesystem::path file =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "etopo1-139E-147E-34N-41N.asc.gz";
  std::FILE* in = ::popen(("gzip -dc '" + file.string() + "'").c_str(), "r");
  if (!in) return {};
  std::vector<float> depth;
  // The header: each value before its keyword.
  const double header[6] = {double(ncol), double(nrow), 139.0, 34.0, 0.01666667, -32768.0};
  for (double expected : header) {
    double value = 0.0;
    char key[32] = "";
    EXPECT_EQ(std::fscanf(in, "%lf %31s", &value, key), 2) << file;
    EXPECT_EQ(value, expected) << key << " in " << file;
  }
  int elevation;
  while (std::fscanf(in, "%d", &elevation) == 1) {
    EXPECT_NE(elevation, -32768) << "a missing value in " << file;
    depth.push_back(-float(elevation));
  }
  ::pclose(in);
  EXPECT_EQ(depth.size(), std::size_t(ncol) * std::size_t(nrow)) << file;
  if (depth.size() != std::size_t(ncol) * std::size_t(nrow)) return {};
  std::vector<float> rows(depth.size());
  for (int r = 0; r < nrow; ++r)
    std::copy_n(depth.begin() + std::ptrdiff_t(r) * ncol, ncol, rows.begin() + std::ptrdiff_t(nrow - 1 - r) * ncol);
  return rows;
}

// The sea at rest on that relief (82 % sea down to 9231 m, 78 cells on the
// shoreline itself at elevation 0), with sponge bands of 20 cells, 300 steps
// of 1 s (stable up to 1.8 s over the deepest water): no cell moves.  Every
// velocity stays exactly 0 and every sea surface exactly 0 (the faces
// between sea and land stay shut, the land standing higher than the sea);
// the land keeps its height outside the bands and the ring; the wet flags
// stay as set (the relief's whole metres hold no depth within the 0.1 m of
// a wet column's threshold).
class SeaAtRest : public ::testing::TestWithParam<form_case> {};

TEST_P(SeaAtRest, OnSurveyedReliefStaysAtRest) {
  const base::grid g = make_grid(139.0, 34.0, 1.0 / 60, 481, 421, 1.0);
  const std::vector<float> relief = surveyed_depths(g.ncol(), g.nrow());
  ASSERT_EQ(relief.size(), g.cells());
  const auto depth = [&](int i, int j) { return relief[std::size_t(j - 1) * 481 + std::size_t(i - 1)]; };
  model m = make_model(g, GetParam().form, depth, 20);
  const std::vector<float> wet = m.s->wet;
  driver::stepper run(*m.cfg, *m.s);
  run_steps(run, 300);
  EXPECT_EQ(run.hmax(), 0.0);
  std::size_t sea = 0;
  for (int j = 1; j <= g.nrow(); ++j)
    for (int i = 1; i <= g.ncol(); ++i) {
      const std::size_t c = g.at(i, j);
      const float d = m.cfg->depth[c];
      ASSERT_TRUE(m.s->up[c] == 0.0 && m.s->ub[c] == 0.0 && m.s->vp[c] == 0.0 && m.s->vb[c] == 0.0) << i << "," << j;
      ASSERT_EQ(m.s->wet[c], wet[c]) << i << "," << j;
      if (d > 0.0f) {
        ++sea;
        ASSERT_TRUE(m.s->zp[c] == 0.0 && m.s->zb[c] == 0.0) << i << "," << j << ": " << m.s->zp[c];
      } else if (i > 20 && i < g.ncol() - 20 && j > 20 && j < g.nrow() - 20) {
        ASSERT_EQ(m.s->zp[c], -double(d)) << i << "," << j;
      }
    }
  EXPECT_GT(sea, g.cells() / 4);
  EXPECT_LT(sea, g.cells() * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Physics, SeaAtRest, both_forms, testing_support::case_name());

}  // namespace
