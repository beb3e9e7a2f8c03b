// The optimised step (fused sweep, exchanged levels, cached source, threads)
// against the plain stage-by-stage reference, bit for bit.
#include <gtest/gtest.h>

#include <array>

#ifdef _OPENMP
#include <omp.h>
#endif

#include <cmath>
#include <cstring>
#include <memory>

#include "driver/bathymetry.h"
#include "driver/control.h"
#include "driver/timeloop.h"
#include "tests/reference/reference_model.h"
#include "tests/test_support.h"
#include "tools/synthetic.h"

namespace {

using base::at;

// The synthetic coast with a window across it, two overlapping subfaults
// that start at 0 and 20 s and one without slip between them (or none), and
// a hump of water in the open sea.
std::unique_ptr<base::model_state> scenario(const runfolder::window& window, bool faults) {
  auto s = std::make_unique<base::model_state>();
  const auto grid = tools::synthetic_grid();
  std::memcpy(s->htmp.data(), grid.data(), grid.size() * sizeof(float));
  std::vector<std::string> f;
  if (faults)
    f = {"39.0 144.0 8000 190 14 90 60000 50000 4 0", "38.7 143.9 8000 190 14 90 60000 50000 0 10",
         "38.45 143.87 8000 190 14 70 60000 50000 6 20"};
  driver::parse_control(tools::control_text(window, f), "cntl.txt", *s);
  driver::prepare(*s);
  driver::initialise(*s);
  for (int i = 640; i <= 660; ++i)
    for (int j = 390; j <= 410; ++j)
      s->zp[at(i, j)] = s->zb[at(i, j)] = std::exp(-double((i - 650) * (i - 650) + (j - 400) * (j - 400)) / 10.0);
  return s;
}

void expect_same(const std::vector<double>& a, const std::vector<double>& b, const char* what, int it) {
  for (int j = 1; j <= base::ncells; ++j)
    for (int i = 1; i <= base::ncells; ++i) {
      const std::size_t k = at(i, j);
      ASSERT_EQ(std::memcmp(&a[k], &b[k], sizeof(double)), 0)
          << what << " differs at (" << i << ", " << j << ") after step " << it << ": " << a[k] << " vs " << b[k];
    }
}

struct case_ {
  const char* name;
  std::array<int, 4> window;  // S N W E
  int threads;
  std::size_t budget;  // of the source cache
  bool faults = true;
  int threads_later = 0;  // thread count set after the stepper is made (0: unchanged)
};

class Stepper : public ::testing::TestWithParam<case_> {};

TEST_P(Stepper, MatchesThePlainStagesBitForBit) {
  const auto& c = GetParam();
#ifdef _OPENMP
  const int before = omp_get_max_threads();
  omp_set_num_threads(c.threads);
#endif
  const auto& b = c.window;
  auto s = scenario(testing_support::test_window(b[0], b[1], b[2], b[3]), c.faults);
  reference::model ref(*s);
  driver::stepper run(*s, c.budget);
#ifdef _OPENMP
  if (c.threads_later > 0) omp_set_num_threads(c.threads_later);
#endif
  const auto& w = s->window;
  std::vector<double> z2(std::size_t(w.ncol) * std::size_t(w.jn - w.js + 1));
  for (int it = 0; it <= 90; ++it) {
    ref.step(it);
    run.step(z2.data());
    ASSERT_EQ(run.hmax(), ref.hmax) << "step " << it;
    if (it % 30 == 0 || it == 90) {
      expect_same(s->zp, ref.zp, "zp", it);
      expect_same(s->zb, ref.zb, "zb", it);
      expect_same(s->up, ref.up, "up", it);
      expect_same(s->ub, ref.ub, "ub", it);
      expect_same(s->vp, ref.vp, "vp", it);
      expect_same(s->vb, ref.vb, "vb", it);
      for (int j = w.js; j <= w.jn; ++j)
        for (int i = w.iw; i <= w.ie; ++i) {
          ASSERT_EQ(s->umax[at(i, j)], ref.umax[at(i, j)]) << i << "," << j;
          const double v = z2[std::size_t(w.jn - j) * std::size_t(w.ncol) + std::size_t(i - w.iw)];
          ASSERT_EQ(std::memcmp(&v, &ref.z2[at(i, j)], sizeof v), 0) << i << "," << j;
        }
    }
  }
  EXPECT_GT(run.hmax(), 0.1);
#ifdef _OPENMP
  omp_set_num_threads(before);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Stepper,
    ::testing::Values(case_{"coast_1_thread", {36, 42, 140, 146}, 1, source::kinematic_source::default_budget},
                      case_{"coast_2_threads", {36, 42, 140, 146}, 2, source::kinematic_source::default_budget},
                      case_{"coast_3_threads_uncached", {36, 42, 140, 146}, 3, 0},
                      case_{"budget_for_one_subfault", {38, 40, 143, 145}, 2, 400000},
                      case_{"no_east_north_bands", {21, 60, 121, 160}, 2, source::kinematic_source::default_budget,
                            false},
                      case_{"one_cell_window", {35, 35, 150, 150}, 2, source::kinematic_source::default_budget},
                      case_{"threads_raised_after_start", {36, 42, 140, 146}, 1,
                            source::kinematic_source::default_budget, true, 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
