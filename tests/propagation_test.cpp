// Physics and bookkeeping of the propagation stages.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>

#include "driver/model.h"
#include "runfolder/control.h"
#include "runfolder/seafloor.h"
#include "runfolder/window.h"
#include "propagation/sweep.h"
#include "driver/timeloop.h"
#include "source/kinematic.h"
#include "tests/test_support.h"
#include "tools/synthetic.h"

namespace {

using base::at;
using base::model_state;
using base::ncells;

// A model whose window covers the domain up to a one-cell band in the west
// and south (a band of width 1 multiplies by 1/1, which changes nothing).
testing_support::test_model whole_domain(float (*depth)(int, int)) {
  testing_support::test_model m;
  auto& [cfg, s] = m;
  std::vector<float> depths(runfolder::seafloor_depths);
  for (int i = 1; i <= ncells; ++i)
    for (int j = 1; j <= ncells; ++j) depths[runfolder::seafloor_index(i, j)] = depth(i, j);
  driver::prepare(*cfg, depths);
  driver::initialise(*cfg, *s);
  base::window& w = cfg->window;
  w.iw = w.js = w.nbw = w.nbs = 1;
  w.ie = w.jn = w.ncol = w.nrow = 800;
  w.nbe = w.nbn = 0;
  return m;
}

// A closed square basin of 4000 m water, walled by land 10 m high.
constexpr int ci = 400, cj = 400, half = 70;
float basin(int i, int j) { return std::abs(i - ci) <= half && std::abs(j - cj) <= half ? 4000.0f : -10.0f; }

struct hump_run {
  testing_support::test_model m = whole_domain(basin);
  model_state* s = m.s.get();
  std::unique_ptr<driver::stepper> run;
  hump_run() {
    for (int i = ci - 30; i <= ci + 30; ++i)
      for (int j = cj - 30; j <= cj + 30; ++j) {
        const double r2 = double((i - ci) * (i - ci) + (j - cj) * (j - cj));
        s->zp[at(i, j)] = s->zb[at(i, j)] = std::exp(-r2 / 18.0);
      }
    run = std::make_unique<driver::stepper>(*m.cfg, *s);
  }
  void step() { run->step(); }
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
    return (best - cj + shift) * propagation::make_metrics(*m.cfg).dy;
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
    ASSERT_GE(r.run->hmax(), last_h);
    last_h = r.run->hmax();
    if (n == 199) t1 = r.run->it(), p1 = r.peak_north();
  }
  const double speed = (r.peak_north() - p1) / (r.run->it() - t1);
  EXPECT_NEAR(speed, std::sqrt(propagation::g * 4000.0), 0.03 * std::sqrt(propagation::g * 4000.0));
  // Mirror symmetry east-west: the rows have one spacing each.
  for (int j = cj - half; j <= cj + half; j += 7)
    for (int k = 1; k <= half; ++k) ASSERT_EQ(r.s->zp[at(ci + k, j)], r.s->zp[at(ci - k, j)]) << k << "," << j;
  // The walls hold: land keeps its surface, nothing leaks out.
  EXPECT_EQ(r.s->zp[at(ci + half + 5, cj)], 10.0);
  EXPECT_EQ(r.s->up[at(ci + half, cj)], 0.0);
}

TEST(Propagation, HumpInTheOpenSeaIsAbsorbedByTheBands) {
  auto [cfg, s] = whole_domain([](int, int) { return 3000.0f; });
  cfg->window = runfolder::make_window(38, 42, 138, 142, "cntl.txt", 7);
  for (int i = 390; i <= 410; ++i)
    for (int j = 390; j <= 410; ++j) {
      const double r2 = double((i - 400) * (i - 400) + (j - 400) * (j - 400));
      s->zp[at(i, j)] = s->zb[at(i, j)] = std::exp(-r2 / 8.0);
    }
  driver::stepper run(*cfg, *s);
  double energy_early = 0.0, energy_late = 0.0;
  for (int it = 0; it <= 3000; ++it) {
    run.step();
    // The outermost ring of the future level is never computed, so after
    // the rotation the present level is 0 there.
    for (int k = 1; k <= ncells; ++k) {
      ASSERT_EQ(s->zp[at(k, 1)], 0.0);
      ASSERT_EQ(s->zp[at(k, ncells)], 0.0);
      ASSERT_EQ(s->zp[at(1, k)], 0.0);
      ASSERT_EQ(s->zp[at(ncells, k)], 0.0);
    }
    if (it == 100 || it == 3000) {
      double e = 0.0;
      for (int j = 1; j <= ncells; ++j)
        for (int i = 1; i <= ncells; ++i) e += s->zp[at(i, j)] * s->zp[at(i, j)];
      (it == 100 ? energy_early : energy_late) = e;
    }
  }
  EXPECT_GT(run.hmax(), 0.9);
  EXPECT_LT(energy_late, 1e-3 * energy_early);
}

TEST(Propagation, SeaAtRestBesideLandStaysAtRest) {
  auto [cfg, s] = whole_domain(tools::synthetic_depth);
  cfg->window = runfolder::make_window(30, 45, 130, 150, "cntl.txt", 7);
  driver::stepper run(*cfg, *s);
  for (int it = 0; it < 150; ++it) run.step();
  EXPECT_EQ(run.hmax(), 0.0);
  for (int j = 1; j <= ncells; ++j)
    for (int i = 1; i <= ncells; ++i) {
      const std::size_t c = at(i, j);
      ASSERT_EQ(s->up[c], 0.0);
      ASSERT_EQ(s->vp[c], 0.0);
      if (cfg->depth[c] > 0.0f) {
        ASSERT_EQ(s->zp[c], 0.0) << i << "," << j;
      }
    }
  // Inside the window land keeps its height.
  EXPECT_EQ(s->zp[at(300, 400)], -double(cfg->depth[at(300, 400)]));
}

TEST(Momentum, FrontRulesBetweenWetAndDryCells) {
  // Sea (100 m) west of column 400, land 5 m high east of it; the velocity
  // on the face between cells 400 and 401 after one step, for a west
  // surface of z and an earlier velocity of 3 m/s.
  auto face_after_step = [](double z) {
    auto [cfg, s] = whole_domain([](int i, int) { return i <= 400 ? 100.0f : -5.0f; });
    s->zp[at(400, 300)] = z;
    s->ub[at(400, 300)] = 3.0;
    driver::stepper run(*cfg, *s);
    run.step();
    return s->up[at(400, 300)];
  };
  EXPECT_EQ(face_after_step(5.0), 0.0);  // level with the land: closed
  const double dx = propagation::row_spacing(20.0f + 300 * 0.05f);
  EXPECT_EQ(face_after_step(6.0), 3.0 + 2.0 * ((1.0 * propagation::g) / dx));  // 1 m above: floods
  EXPECT_EQ(face_after_step(4.0), 0.0);  // below the land: closed, land does not drain
}

// One step from a sea of 1000 m at rest (zp = 0, up = vp = 0) whose previous
// level holds z = 1 and velocities of 1 m/s: momentum and continuity then
// give a future level of exactly 1 everywhere inside, so what the step
// leaves is the damping alone.
std::unique_ptr<model_state> after_unit_step(const base::window& w, std::vector<double>* snapshot,
                                             double* hmax) {
  auto [cfg, s] = whole_domain([](int i, int) { return i == 500 ? -250.0f : 1000.0f; });
  cfg->window = w;
  for (std::size_t c = 0; c < base::ngrid; ++c) {
    s->zp[c] = 0.0;
    s->zb[c] = s->ub[c] = s->vb[c] = 1.0;
  }
  driver::stepper run(*cfg, *s);
  if (snapshot) snapshot->assign(w.cells(), 0.0);
  run.step(snapshot ? snapshot->data() : nullptr);
  if (hmax) *hmax = run.hmax();
  return std::move(s);
}

TEST(Damping, BandsScaleOnlyTheirOwnDirections) {
  // Columns and rows 20..780, bands of 20 cells on every side.
  const base::window w = runfolder::window_of(21, 59, 121, 159, "test window", 0);
  std::vector<double> snapshot;
  const auto s = after_unit_step(w, &snapshot, nullptr);
  const int j = 400;
  EXPECT_EQ(s->zp[at(790, j)], 0.5);
  EXPECT_EQ(s->up[at(790, j)], 0.5);
  EXPECT_EQ(s->vp[at(790, j)], 1.0);  // v is not damped across its direction
  EXPECT_EQ(s->zp[at(780, j)], 1.0);  // window edge: 20/20
  EXPECT_EQ(s->zp[at(2, j)], 2.0 / 20.0);
  EXPECT_EQ(s->zp[at(20, j)], 1.0);
  EXPECT_EQ(s->up[at(400, 790)], 1.0);
  EXPECT_EQ(s->vp[at(400, 790)], 0.5);
  EXPECT_EQ(s->zp[at(2, 2)], ((1.0 * 2) / 20 * 2) / 20);  // corner: west, then south
  EXPECT_EQ(s->zp[at(800, j)], 0.0);                      // the ring
  // Land of 250 m shows 0.25 km in the snapshot and its maximum, but never in hmax.
  EXPECT_EQ(snapshot[w.file_offset(500, j)], 0.25);
  EXPECT_EQ(s->umax[at(500, j)], 0.25);
}

TEST(Damping, ZeroWidthBandsDampNothing) {
  double hmax = 0.0;
  const auto s = after_unit_step(runfolder::make_window(21, 60, 121, 160, "cntl.txt", 7), nullptr, &hmax);
  EXPECT_EQ(s->zp[at(799, 400)], 1.0);
  EXPECT_EQ(s->up[at(799, 400)], 1.0);
  EXPECT_EQ(s->zp[at(400, 799)], 1.0);
  EXPECT_EQ(s->vp[at(400, 799)], 1.0);
  EXPECT_EQ(s->zp[at(20, 20)], 1.0);
  EXPECT_EQ(hmax, ((1.0 - 0.0) + 1.0) * propagation::filter_c + 0.0);  // filtered present level
}

}  // namespace
