// Physics and bookkeeping of the propagation stages.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "driver/bathymetry.h"
#include "driver/control.h"
#include "propagation/stages.h"
#include "propagation/timeloop.h"
#include "source/kinematic.h"
#include "tools/synthetic.h"

namespace {

using driver::at;
using driver::model_state;
using driver::ncells;

// A state whose window covers the domain up to a one-cell band in the west
// and south (a band of width 1 multiplies by 1/1, which changes nothing).
std::unique_ptr<model_state> whole_domain_state(float (*depth)(int, int)) {
  auto s = std::make_unique<model_state>();
  for (int i = 1; i <= ncells; ++i)
    for (int j = 1; j <= ncells; ++j) s->htmp[std::size_t(i - 1) * 800 + std::size_t(j - 1)] = depth(i, j);
  driver::prepare(*s);
  driver::initialise(*s);
  s->window = {1, 800, 1, 800, 1, 0, 1, 0, 800};
  return s;
}

// A closed square basin of 4000 m water, walled by land 10 m high.
constexpr int ci = 400, cj = 400, half = 70;
float basin(int i, int j) { return std::abs(i - ci) <= half && std::abs(j - cj) <= half ? 4000.0f : -10.0f; }

struct hump_run {
  std::unique_ptr<model_state> s;
  propagation::metrics m;
  std::unique_ptr<source::kinematic_source> src;
  double hmax = 0.0;
  int it = 0;
  hump_run() : s(whole_domain_state(basin)), m(propagation::make_metrics(*s)) {
    for (int i = ci - 30; i <= ci + 30; ++i)
      for (int j = cj - 30; j <= cj + 30; ++j) {
        const double r2 = double((i - ci) * (i - ci) + (j - cj) * (j - cj));
        s->zp[at(i, j)] = s->zb[at(i, j)] = std::exp(-r2 / 18.0);
      }
    src = std::make_unique<source::kinematic_source>(*s);
  }
  void step() {
    hmax = propagation::advance(*s, m, *src, it++, hmax);
    propagation::rotate_levels(*s);
  }
  double volume() const {
    double v = 0.0;
    for (int j = cj - half; j <= cj + half; ++j)
      for (int i = ci - half; i <= ci + half; ++i) v += s->zp[at(i, j)];
    return v;
  }
  // Distance north of the centre (m) of the largest surface on the column
  // through the centre, refined by a parabola through the three top values.
  double peak_north() const {
    int best = cj + 1;
    for (int j = cj + 1; j < cj + half; ++j)
      if (s->zp[at(ci, j)] > s->zp[at(ci, best)]) best = j;
    const double a = s->zp[at(ci, best - 1)], b = s->zp[at(ci, best)], c = s->zp[at(ci, best + 1)];
    const double shift = 0.5 * (a - c) / (a - 2 * b + c);
    return (best - cj + shift) * propagation::dy;
  }
};

TEST(Propagation, HumpInClosedBasinKeepsVolumeSymmetryAndLongWaveSpeed) {
  hump_run r;
  const double v0 = r.volume();
  double t1 = 0, p1 = 0;
  double last_h = 0.0;
  for (int n = 0; n < 700; ++n) {
    r.step();
    // The leapfrog flux form conserves the plain sum of the surface exactly
    // (each face's flux leaves one cell and enters the next).
    ASSERT_NEAR(r.volume(), v0, 1e-9 * v0) << "step " << n;
    ASSERT_GE(r.hmax, last_h);
    last_h = r.hmax;
    if (n == 199) t1 = r.it, p1 = r.peak_north();
  }
  const double speed = (r.peak_north() - p1) / (r.it - t1);
  EXPECT_NEAR(speed, std::sqrt(propagation::g * 4000.0), 0.03 * std::sqrt(propagation::g * 4000.0));
  // Mirror symmetry east-west: the rows have one spacing each.
  for (int j = cj - half; j <= cj + half; j += 7)
    for (int k = 1; k <= half; ++k) ASSERT_EQ(r.s->zp[at(ci + k, j)], r.s->zp[at(ci - k, j)]) << k << "," << j;
  // The walls hold: land keeps its surface, nothing leaks out.
  EXPECT_EQ(r.s->zp[at(ci + half + 5, cj)], 10.0);
  EXPECT_EQ(r.s->uf[at(ci + half, cj)], 0.0);
}

TEST(Propagation, HumpInTheOpenSeaIsAbsorbedByTheBands) {
  auto s = whole_domain_state([](int, int) { return 3000.0f; });
  s->window = driver::make_window(38, 42, 138, 142, "cntl.txt", 7);
  const auto m = propagation::make_metrics(*s);
  for (int i = 390; i <= 410; ++i)
    for (int j = 390; j <= 410; ++j) {
      const double r2 = double((i - 400) * (i - 400) + (j - 400) * (j - 400));
      s->zp[at(i, j)] = s->zb[at(i, j)] = std::exp(-r2 / 8.0);
    }
  source::kinematic_source src(*s);
  double hmax = 0.0;
  double energy_early = 0.0, energy_late = 0.0;
  for (int it = 0; it <= 3000; ++it) {
    hmax = propagation::advance(*s, m, src, it, hmax);
    propagation::rotate_levels(*s);
    // The outermost ring of the future level is never written.
    for (int k = 1; k <= ncells; ++k) {
      ASSERT_EQ(s->zf[at(k, 1)], 0.0);
      ASSERT_EQ(s->zf[at(k, ncells)], 0.0);
      ASSERT_EQ(s->zf[at(1, k)], 0.0);
      ASSERT_EQ(s->zf[at(ncells, k)], 0.0);
    }
    if (it == 100 || it == 3000) {
      double e = 0.0;
      for (int j = 1; j <= ncells; ++j)
        for (int i = 1; i <= ncells; ++i) e += s->zp[at(i, j)] * s->zp[at(i, j)];
      (it == 100 ? energy_early : energy_late) = e;
    }
  }
  EXPECT_GT(hmax, 0.9);
  EXPECT_LT(energy_late, 1e-3 * energy_early);
}

TEST(Propagation, SeaAtRestBesideLandStaysAtRest) {
  auto s = whole_domain_state(tools::synthetic_depth);
  s->window = driver::make_window(30, 45, 130, 150, "cntl.txt", 7);
  const auto m = propagation::make_metrics(*s);
  source::kinematic_source src(*s);
  double hmax = 0.0;
  for (int it = 0; it < 150; ++it) {
    hmax = propagation::advance(*s, m, src, it, hmax);
    propagation::rotate_levels(*s);
  }
  EXPECT_EQ(hmax, 0.0);
  for (int j = 1; j <= ncells; ++j)
    for (int i = 1; i <= ncells; ++i) {
      const std::size_t c = at(i, j);
      ASSERT_EQ(s->up[c], 0.0);
      ASSERT_EQ(s->vp[c], 0.0);
      if (s->depth[c] > 0.0f) {
        ASSERT_EQ(s->zp[c], 0.0) << i << "," << j;
      }
    }
  // Inside the window land keeps its height.
  EXPECT_EQ(s->zp[at(300, 400)], -double(s->depth[at(300, 400)]));
}

TEST(Momentum, FrontRulesBetweenWetAndDryCells) {
  auto s = whole_domain_state([](int i, int) { return i <= 400 ? 100.0f : -5.0f; });
  const auto m = propagation::make_metrics(*s);
  const std::size_t w = at(400, 300), e = at(401, 300);
  // Wet cell level with the dry one: closed.
  s->zp[w] = s->zp[e] = 5.0;
  s->ub[w] = 3.0;
  propagation::momentum(*s, m, 300, 300);
  EXPECT_EQ(s->uf[w], 0.0);
  // Wet cell 1 m above its dry neighbour: water accelerates onto the land.
  s->zp[w] = 6.0;
  propagation::momentum(*s, m, 300, 300);
  EXPECT_EQ(s->uf[w], 3.0 + 2.0 * ((1.0 * propagation::g) / m.dx[300]));
  // Dry cell higher than the wet one: closed (land does not drain).
  s->zp[w] = 4.0;
  propagation::momentum(*s, m, 300, 300);
  EXPECT_EQ(s->uf[w], 0.0);
  // Last column and row face the dry, zero ring beyond the domain.
  EXPECT_EQ(s->wet[at(801, 300)], 0.0f);
  EXPECT_EQ(s->zp[at(300, 801)], 0.0);
}

TEST(Damping, BandsScaleOnlyTheirOwnDirections) {
  auto s = whole_domain_state([](int i, int) { return i == 500 ? -250.0f : 1000.0f; });
  s->window = {20, 780, 20, 780, 20, 20, 20, 20, 761};
  for (std::size_t c = 0; c < driver::ngrid; ++c) s->zf[c] = s->uf[c] = s->vf[c] = 1.0;
  propagation::damp_filter_maxima(*s, 1, ncells);
  const int j = 400;
  EXPECT_EQ(s->zf[at(790, j)], 0.5);
  EXPECT_EQ(s->uf[at(790, j)], 0.5);
  EXPECT_EQ(s->vf[at(790, j)], 1.0);  // v is not damped across its direction
  EXPECT_EQ(s->zf[at(800, j)], 0.0);
  EXPECT_EQ(s->zf[at(780, j)], 1.0);
  EXPECT_EQ(s->zf[at(1, j)], 1.0 / 20.0);
  EXPECT_EQ(s->zf[at(20, j)], 1.0);
  EXPECT_EQ(s->uf[at(400, 790)], 1.0);
  EXPECT_EQ(s->vf[at(400, 790)], 0.5);
  EXPECT_EQ(s->zf[at(1, 1)], (1.0 / 20.0) / 20.0);
  // Land of 250 m shows 0.25 km in z2 and its maximum, but never in hmax.
  EXPECT_EQ(s->z2[at(500, j)], 0.25);
  EXPECT_EQ(s->umax[at(500, j)], 0.25);
}

TEST(Damping, ZeroWidthBandsDampNothing) {
  auto s = whole_domain_state([](int, int) { return 1000.0f; });
  s->window = driver::make_window(21, 60, 121, 160, "cntl.txt", 7);
  for (std::size_t c = 0; c < driver::ngrid; ++c) s->zf[c] = 1.0;
  const double top = propagation::damp_filter_maxima(*s, 1, ncells);
  EXPECT_EQ(s->zf[at(800, 800)], 1.0);
  EXPECT_EQ(s->zf[at(20, 20)], 1.0);
  EXPECT_EQ(top, double(0.01f));  // filtered surface (1 - 0 + 0) x c + 0
}

}  // namespace
