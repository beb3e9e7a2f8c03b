// The optimised step (fused sweep, exchanged levels, cached source, threads)
// against the plain stage-by-stage reference, bit for bit.
#include <gtest/gtest.h>

#include <array>

#ifdef _OPENMP
#include <omp.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "driver/model.h"
#include "runfolder/control.h"
#include "driver/timeloop.h"
#include "propagation/sweep_parts.h"
#include "tests/reference/reference_model.h"
#include "tests/test_support.h"
#include "tools/synthetic.h"

namespace {

using base::at;

// The synthetic coast with a window across it, two overlapping subfaults
// that start at 0 and 20 s and one without slip between them (or none), and
// a hump of water in the open sea.
testing_support::test_model scenario(const runfolder::window& window, bool faults) {
  testing_support::test_model m;
  auto& [cfg, s] = m;
  std::vector<std::string> f;
  if (faults)
    f = {"39.0 144.0 8000 190 14 90 60000 50000 4 0", "38.7 143.9 8000 190 14 90 60000 50000 0 10",
         "38.45 143.87 8000 190 14 70 60000 50000 6 20"};
  driver::use_control(*cfg, runfolder::parse_control(tools::control_text(window, f), "cntl.txt"));
  driver::prepare(*cfg, testing_support::synthetic_grid());
  driver::initialise(*cfg, *s);
  for (int i = 640; i <= 660; ++i)
    for (int j = 390; j <= 410; ++j)
      s->zp[at(i, j)] = s->zb[at(i, j)] = std::exp(-double((i - 650) * (i - 650) + (j - 400) * (j - 400)) / 10.0);
  return m;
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
  int k;               // steps per pass
  std::size_t budget;  // of the source cache
  bool faults = true;
  int threads_later = 0;  // thread count set after the stepper is made (0: unchanged)
  int level = propagation::best_vector_level();  // of the sweep's kernel (never above the best)
};

void expect_same_state(const base::model_config& cfg, const base::model_state& s, const reference::model& ref,
                       int it) {
  expect_same(s.zp, ref.zp, "zp", it);
  expect_same(s.zb, ref.zb, "zb", it);
  expect_same(s.up, ref.up, "up", it);
  expect_same(s.ub, ref.ub, "ub", it);
  expect_same(s.vp, ref.vp, "vp", it);
  expect_same(s.vb, ref.vb, "vb", it);
  const auto& w = cfg.window;
  for (int j = w.js; j <= w.jn; ++j)
    for (int i = w.iw; i <= w.ie; ++i) ASSERT_EQ(s.umax[at(i, j)], ref.umax[at(i, j)]) << i << "," << j;
}

class Stepper : public ::testing::TestWithParam<case_> {};

// Passes of k steps against single reference steps: the running maximum
// after every step, the snapshot surface of every tenth step, and the whole
// state every few passes and at the end.
TEST_P(Stepper, MatchesThePlainStagesBitForBit) {
  const auto& c = GetParam();
#ifdef _OPENMP
  const int before = omp_get_max_threads();
  omp_set_num_threads(c.threads);
#endif
  const auto& b = c.window;
  const auto [cfg, s] = scenario(testing_support::test_window(b[0], b[1], b[2], b[3]), c.faults);
  reference::model ref(*cfg, *s);
  driver::stepper run(*cfg, *s, c.budget, c.level);
  // The threads keep their accounts here (the golden runs cover the way
  // without): the same bits either way.
  run.keep_thread_times();
#ifdef _OPENMP
  if (c.threads_later > 0) omp_set_num_threads(c.threads_later);
#endif
  const auto& w = cfg->window;
  const std::vector<float> wet0 = s->wet;
  // Every window row of every step, as the row watcher sees it: the
  // filtered surface of the wet cells must be the snapshot's at every step.
  struct watched {
    const base::window* w;
    std::size_t nrow;
    std::vector<double> fz;
    std::vector<std::uint8_t> wet;
    std::vector<int> calls;
  } seen{&w, std::size_t(w.jn - w.js + 1), {}, {}, {}};
  const std::size_t per_step = std::size_t(w.ncol) * seen.nrow;
  seen.fz.resize(base::max_steps_per_pass * per_step);
  seen.wet.resize(seen.fz.size());
  seen.calls.resize(std::size_t(base::max_steps_per_pass) * seen.nrow);
  run.watch_rows(
      [](void* ctx, const base::model_state& st, int step, int j, const double* fz) {
        auto& v = *static_cast<watched*>(ctx);
        const auto& w = *v.w;
        const std::size_t r = std::size_t(w.jn - j), o = (std::size_t(step) * v.nrow + r) * std::size_t(w.ncol);
        for (int i = w.iw; i <= w.ie; ++i) {
          v.fz[o + std::size_t(i - w.iw)] = fz[i];
          v.wet[o + std::size_t(i - w.iw)] = st.wet[at(i, j)] >= 0.5f;
        }
        ++v.calls[std::size_t(step) * v.nrow + r];
      },
      &seen);
  std::vector<double> snapshot(w.cells());
  const int last = 90;
  for (int it = 0, pass = 0; it <= last; it += c.k, ++pass) {
    const int k = std::min(c.k, last + 1 - it);
    double* shots[base::max_steps_per_pass] = {};
    for (int s = 0; s < k; ++s)
      if ((it + s) % 10 == 0) shots[s] = snapshot.data();
    double hmax[base::max_steps_per_pass];
    std::fill(seen.calls.begin(), seen.calls.end(), 0);
    run.advance(k, shots, hmax);
    for (int s = 0; s < k; ++s) {
      ref.step(it + s);
      ASSERT_EQ(hmax[s], ref.hmax) << "step " << it + s;
      for (int j = w.js; j <= w.jn; ++j) {
        const std::size_t r = std::size_t(w.jn - j);
        ASSERT_EQ(seen.calls[std::size_t(s) * seen.nrow + r], 1) << "row " << j << " step " << it + s;
        for (int i = w.iw; i <= w.ie; ++i) {
          const std::size_t c = (std::size_t(s) * seen.nrow + r) * std::size_t(w.ncol) + std::size_t(i - w.iw);
          if (!seen.wet[c]) continue;
          ASSERT_EQ(std::memcmp(&seen.fz[c], &ref.snapshot[at(i, j)], sizeof(double)), 0)
              << "watched row " << i << "," << j << " step " << it + s;
        }
      }
      if (!shots[s]) continue;
      for (int j = w.js; j <= w.jn; ++j)
        for (int i = w.iw; i <= w.ie; ++i) {
          const double v = snapshot[w.file_offset(i, j)];
          ASSERT_EQ(std::memcmp(&v, &ref.snapshot[at(i, j)], sizeof v), 0) << i << "," << j << " step " << it + s;
        }
    }
    if (pass % 5 == 0 || it + k > last) expect_same_state(*cfg, *s, ref, it + k - 1);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(run.it(), last + 1);
  EXPECT_GT(run.hmax(), 0.1);
  // Every band and every wedge of every pass is in some thread's account.
  const int passes = (last + c.k) / c.k;
  long bands = 0, wedges = 0;
  for (int t = 0; t < run.threads(); ++t) {
    bands += run.thread_time(t).band_count;
    wedges += run.thread_time(t).wedge_count;
    EXPECT_GE(run.thread_time(t).waiting, 0.0);
  }
  const int nbands = propagation::plan_bands(base::ncells).count;
  EXPECT_EQ(bands, long(passes) * nbands);
  EXPECT_EQ(wedges, long(passes) * (nbands - 1));
  if (c.faults && c.window == std::array<int, 4>{36, 42, 140, 146}) {
    // The case covers a moving shoreline: some window cell changed its flag.
    EXPECT_NE(std::memcmp(wet0.data(), s->wet.data(), wet0.size() * sizeof(float)), 0);
  }
#ifdef _OPENMP
  omp_set_num_threads(before);
#endif
}

constexpr std::size_t all = source::kinematic_source::default_budget;
constexpr int chosen = driver::steps_per_pass;

INSTANTIATE_TEST_SUITE_P(
    Windows, Stepper,
    ::testing::Values(case_{"coast_1_thread_1_step", {36, 42, 140, 146}, 1, 1, all},
                      case_{"coast_2_threads_1_step", {36, 42, 140, 146}, 2, 1, all},
                      case_{"coast_3_threads_1_step_uncached", {36, 42, 140, 146}, 3, 1, 0},
                      case_{"coast_1_thread_2_steps", {36, 42, 140, 146}, 1, 2, all},
                      case_{"coast_2_threads_2_steps", {36, 42, 140, 146}, 2, 2, all},
                      case_{"coast_3_threads_2_steps", {36, 42, 140, 146}, 3, 2, all},
                      case_{"coast_1_thread_chosen_steps", {36, 42, 140, 146}, 1, chosen, all},
                      case_{"coast_2_threads_chosen_steps", {36, 42, 140, 146}, 2, chosen, all},
                      case_{"coast_3_threads_chosen_steps_uncached", {36, 42, 140, 146}, 3, chosen, 0},
                      case_{"coast_2_threads_most_steps", {36, 42, 140, 146}, 2, base::max_steps_per_pass, all},
                      case_{"budget_for_one_subfault", {38, 40, 143, 145}, 2, chosen, 400000},
                      case_{"no_east_north_bands", {21, 60, 121, 160}, 2, chosen, all, false},
                      case_{"one_cell_window", {35, 35, 150, 150}, 2, chosen, all},
                      case_{"largest_window_3_threads_3_steps", {21, 60, 121, 160}, 3, 3, all},
                      case_{"threads_raised_after_start", {36, 42, 140, 146}, 1, chosen, all, true, 3},
                      // The kernels of the other instruction sets (the same one where the
                      // build has a single kernel or the processor lacks the set).
                      case_{"kernel_x86_64_v2", {36, 42, 140, 146}, 2, chosen, all, true, 0, 2},
                      case_{"kernel_x86_64_v3", {36, 42, 140, 146}, 2, chosen, all, true, 0, 3}),
    testing_support::case_name());

}  // namespace
