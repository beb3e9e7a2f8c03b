// The optimised step (fused sweep, exchanged levels, cached source, threads)
// against the plain stage-by-stage reference, bit for bit: on the fixed grid
// at several windows, and on grids of other shapes, spacings, steps and
// continuity forms.
#include <gtest/gtest.h>

#include <array>

#ifdef _OPENMP
#include <omp.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/grid.h"
#include "driver/model.h"
#include "driver/timeloop.h"
#include "propagation/sweep.h"
#include "runfolder/control.h"
#include "runfolder/window.h"
#include "tests/reference/reference_model.h"
#include "tests/test_support.h"
#include "tools/synthetic.h"

namespace {

using base::at;

// Two overlapping subfaults that start at 0 and 20 s and one without slip
// between them.
const std::vector<std::string> test_faults = {"39.0 144.0 8000 190 14 90 60000 50000 4 0",
                                              "38.7 143.9 8000 190 14 90 60000 50000 0 10",
                                              "38.45 143.87 8000 190 14 70 60000 50000 6 20"};

// The synthetic coast with a window across it, the test's subfaults (or
// none), and a hump of water in the open sea.
testing_support::test_model scenario(const runfolder::window& window, bool faults) {
  testing_support::test_model m;
  auto& [cfg, s] = m;
  driver::use_control(*cfg, runfolder::parse_control(
                                tools::control_text(window, faults ? test_faults : std::vector<std::string>{}),
                                "cntl.txt"));
  driver::prepare(*cfg, testing_support::synthetic_grid());
  driver::initialise(*cfg, *s);
  for (int i = 640; i <= 660; ++i)
    for (int j = 390; j <= 410; ++j)
      s->zp[at(i, j)] = s->zb[at(i, j)] = std::exp(-double((i - 650) * (i - 650) + (j - 400) * (j - 400)) / 10.0);
  return m;
}

// The reference's account of one step: the running top after it, its
// snapshot surface and the state after it, each over the grid's storage.
struct reference_view {
  double hmax;
  const double *snapshot, *zp, *zb, *up, *ub, *vp, *vb, *umax;
};

template <class T>
reference_view view_of(const T& r) {
  return {r.hmax,      r.snapshot.data(), r.zp.data(), r.zb.data(), r.up.data(),
          r.ub.data(), r.vp.data(),       r.vb.data(), r.umax.data()};
}

// The reference model run once through steps 0, 1, 2, ... as they are
// asked for.  With `keep` every step's account is kept, so that several
// runs of the stepper are checked against the one run of the reference.
class reference_steps {
 public:
  reference_steps(const base::model_config& cfg, const base::model_state& start, bool keep)
      : model_(cfg, start), keep_(keep) {}

  reference_view at(int it) {
    if (it < int(kept_.size())) return view_of(kept_[std::size_t(it)]);
    // Unkept, only the latest step is at hand.
    if (it < next_ - 1) throw std::logic_error("reference step asked for again");
    while (next_ <= it) {
      model_.step(next_++);
      if (keep_) kept_.push_back({model_.hmax, model_.snapshot, model_.zp, model_.zb, model_.up, model_.ub,
                                  model_.vp, model_.vb, model_.umax});
    }
    return keep_ ? view_of(kept_.back()) : view_of(model_);
  }

 private:
  struct record {
    double hmax;
    std::vector<double> snapshot, zp, zb, up, ub, vp, vb, umax;
  };
  reference::model model_;
  bool keep_;
  int next_ = 0;
  std::vector<record> kept_;
};

// Every element of the storage, the ring around the grid too (never
// written, so 0 on both sides).
void expect_same(const base::grid& g, const std::vector<double>& a, const double* b, const char* what, int it) {
  for (std::size_t k = 0; k < g.storage(); ++k)
    ASSERT_EQ(std::memcmp(&a[k], &b[k], sizeof(double)), 0)
        << what << " differs at (" << k % std::size_t(g.stride()) << ", " << k / std::size_t(g.stride())
        << ") after step " << it << ": stepper " << a[k] << ", reference " << b[k];
}

void expect_same_state(const base::model_config& cfg, const base::model_state& s, const reference_view& ref,
                       int it) {
  const base::grid& g = cfg.grid;
  expect_same(g, s.zp, ref.zp, "zp", it);
  expect_same(g, s.zb, ref.zb, "zb", it);
  expect_same(g, s.up, ref.up, "up", it);
  expect_same(g, s.ub, ref.ub, "ub", it);
  expect_same(g, s.vp, ref.vp, "vp", it);
  expect_same(g, s.vb, ref.vb, "vb", it);
  expect_same(g, s.umax, ref.umax, "umax", it);
}

// Every window row of every step of a pass, as the row watcher sees it:
// its filtered surface, the step's wet flags of the row and how often the
// row was handed over.  The filtered surface of the wet cells must be the
// snapshot's at every step.
class row_watch {
 public:
  explicit row_watch(const base::model_config& cfg)
      : cfg_(cfg), nrow_(std::size_t(cfg.window.nrow)), ncol_(std::size_t(cfg.window.ncol)),
        fz_(base::max_steps_per_pass * nrow_ * ncol_), wet_(fz_.size()), calls_(base::max_steps_per_pass * nrow_) {}
  void attach(driver::stepper& run) { run.watch_rows(&seen, this); }
  void clear() { std::fill(calls_.begin(), calls_.end(), 0); }

  // Step s of the pass, model step it, against the reference's snapshot.
  void check(int s, int it, const double* snapshot) const {
    const auto& w = cfg_.window;
    for (int j = w.js; j <= w.jn; ++j) {
      const std::size_t r = std::size_t(s) * nrow_ + std::size_t(w.jn - j);
      ASSERT_EQ(calls_[r], 1) << "row " << j << " step " << it;
      for (int i = w.iw; i <= w.ie; ++i) {
        const std::size_t c = r * ncol_ + std::size_t(i - w.iw);
        if (!wet_[c]) continue;
        ASSERT_EQ(std::memcmp(&fz_[c], &snapshot[cfg_.grid.at(i, j)], sizeof(double)), 0)
            << "watched row " << i << "," << j << " step " << it;
      }
    }
  }

 private:
  static void seen(void* ctx, const base::model_state& st, int step, int j, base::row_surface fz) {
    auto& v = *static_cast<row_watch*>(ctx);
    const auto& w = v.cfg_.window;
    const std::size_t r = std::size_t(step) * v.nrow_ + std::size_t(w.jn - j);
    for (int i = w.iw; i <= w.ie; ++i) {
      v.fz_[r * v.ncol_ + std::size_t(i - w.iw)] = fz[i];
      v.wet_[r * v.ncol_ + std::size_t(i - w.iw)] = st.wet[v.cfg_.grid.at(i, j)] >= 0.5f;
    }
    ++v.calls_[r];
  }
  const base::model_config& cfg_;
  std::size_t nrow_, ncol_;
  std::vector<double> fz_;
  std::vector<std::uint8_t> wet_;
  std::vector<int> calls_;
};

// Step it (step s of its pass): the running top, the rows the watcher saw
// and, when one was asked for, the snapshot.
void check_step(const base::model_config& cfg, const row_watch& seen, int s, int it, double hmax,
                const double* shot, const reference_view& ref) {
  ASSERT_EQ(hmax, ref.hmax) << "step " << it;
  seen.check(s, it, ref.snapshot);
  if (::testing::Test::HasFatalFailure() || !shot) return;
  const auto& w = cfg.window;
  for (int j = w.js; j <= w.jn; ++j)
    for (int i = w.iw; i <= w.ie; ++i) {
      const double v = shot[w.file_offset(i, j)];
      ASSERT_EQ(std::memcmp(&v, &ref.snapshot[cfg.grid.at(i, j)], sizeof v), 0) << i << "," << j << " step " << it;
    }
}

// The OpenMP thread count of a scope, the one before restored after it.
class thread_count {
 public:
  explicit thread_count(int n) { set(n); }
  ~thread_count() {
#ifdef _OPENMP
    omp_set_num_threads(before_);
#endif
  }
  thread_count(const thread_count&) = delete;
  thread_count& operator=(const thread_count&) = delete;
  void set([[maybe_unused]] int n) {
#ifdef _OPENMP
    omp_set_num_threads(n);
#endif
  }

 private:
#ifdef _OPENMP
  int before_ = omp_get_max_threads();
#endif
};

constexpr std::size_t all = source::kinematic_source::default_budget;
constexpr int chosen = driver::steps_per_pass;

// How the stepper runs: threads, steps per pass, the source cache's budget,
// a thread count set after the stepper is made (0: unchanged) and the
// sweep's kernel (never above the best).
struct setting {
  int threads;
  int k;
  std::size_t budget = all;
  int threads_later = 0;
  int level = propagation::best_vector_level();
};

// Every band and every wedge of every pass is in some thread's account.
void expect_accounts(const driver::stepper& run, int passes, int bands) {
  long band_count = 0, wedge_count = 0;
  for (int t = 0; t < run.threads(); ++t) {
    band_count += run.thread_time(t).band_count;
    wedge_count += run.thread_time(t).wedge_count;
    EXPECT_GE(run.thread_time(t).waiting, 0.0);
  }
  EXPECT_EQ(band_count, long(passes) * bands);
  EXPECT_EQ(wedge_count, long(passes) * (bands - 1));
}

// Steps 0 .. last of the stepper from state s in passes of c.k steps
// against single reference steps: the running maximum and the watched rows
// after every step, the snapshot surface of every tenth step, and the whole
// state every `every` passes and at the end.  The schedule must cut the
// rows into `bands` bands.
void run_against(const base::model_config& cfg, base::model_state& s, const setting& c, reference_steps& ref,
                 int last, int bands, int every) {
  thread_count threads(c.threads);
  driver::stepper run(cfg, s, c.budget, c.level);
  // The threads keep their accounts here (the golden runs cover the way
  // without): the same bits either way.
  run.keep_thread_times();
  if (c.threads_later > 0) threads.set(c.threads_later);
  row_watch seen(cfg);
  seen.attach(run);
  std::vector<double> snapshot(cfg.window.cells());
  for (int it = 0, pass = 0; it <= last; it += c.k, ++pass) {
    const int k = std::min(c.k, last + 1 - it);
    double* shots[base::max_steps_per_pass] = {};
    for (int step = 0; step < k; ++step)
      if ((it + step) % 10 == 0) shots[step] = snapshot.data();
    double hmax[base::max_steps_per_pass];
    seen.clear();
    run.advance(k, shots, hmax);
    for (int step = 0; step < k; ++step) {
      check_step(cfg, seen, step, it + step, hmax[step], shots[step], ref.at(it + step));
      if (::testing::Test::HasFatalFailure()) return;
    }
    if (pass % every == 0 || it + k > last) expect_same_state(cfg, s, ref.at(it + k - 1), it + k - 1);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_EQ(run.it(), last + 1);
  EXPECT_GT(run.hmax(), 0.1);
  expect_accounts(run, (last + c.k) / c.k, bands);
}

// --- The fixed grid --------------------------------------------------------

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

// A failing case names itself, not its bytes.
void PrintTo(const case_& c, std::ostream* os) { *os << c.name; }

class Stepper : public ::testing::TestWithParam<case_> {};

// Passes of k steps against single reference steps, 91 steps; the whole
// state every five passes.  The fixed grid's 800 rows are 16 bands.
TEST_P(Stepper, MatchesThePlainStagesBitForBit) {
  const auto& c = GetParam();
  const auto& b = c.window;
  const auto [cfg, s] = scenario(testing_support::test_window(b[0], b[1], b[2], b[3]), c.faults);
  const std::vector<float> wet0 = s->wet;
  reference_steps ref(*cfg, *s, false);
  run_against(*cfg, *s, {c.threads, c.k, c.budget, c.threads_later, c.level}, ref, 90, 16, 5);
  if (HasFatalFailure()) return;
  if (c.faults && c.window == std::array<int, 4>{36, 42, 140, 146}) {
    // The case covers a moving shoreline: some window cell changed its flag.
    EXPECT_NE(std::memcmp(wet0.data(), s->wet.data(), wet0.size() * sizeof(float)), 0);
  }
}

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
                      case_{"coast_3_threads_4_steps", {36, 42, 140, 146}, 3, 4, all},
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

// --- Grids of other shapes, steps and forms -----------------------------

struct grid_case {
  const char* name;
  double west, south;  // centre of the south-west cell, degrees
  double dlon, dlat;    // spacings, degrees
  int ncol, nrow;
  double dt;  // s
  base::scheme form;
  // An inner window (S N W E) with sponge bands reaching from it to the
  // grid's edge, or none: the whole grid, with bands `edge_cells` wide at
  // the grid's edge.
  std::optional<runfolder::window_bounds> window;
  int edge_cells;
  int bands;  // the bands of rows the schedule cuts the grid into: 50 rows each, the last the rest
  bool kernels = false;  // also the kernels of the other instruction sets
  bool coriolis = false;
  bool open = false;  // the open boundary
};

// The synthetic coast's depth at each cell's centre (its nearest cell of the
// fixed grid, whose relief it is: a cut of it on grids of 0.05 degree), the
// window and its bands, the test's subfaults, and on every sea cell a
// surface of crests and troughs up to 0.3 m high, so that every cell's
// arithmetic starts at once and the shoreline moves.  The subfaults start
// 2 s later than the fixed grid's (2, 12 and 22 s): with steps of 2.5 s a
// subfault first slips half a step after its start (at 5 s), where a rule
// of half a second would have it slip at 2.5 s already.
testing_support::test_model grid_scenario(const grid_case& c) {
  base::grid g;
  g.lon = base::make_axis(c.west, c.dlon, c.ncol);
  g.lat = base::make_axis(c.south, c.dlat, c.nrow);
  g.dt = c.dt;
  testing_support::test_model m{std::make_unique<base::model_config>(g), std::make_unique<base::model_state>(g)};
  auto& [cfg, s] = m;
  cfg->scheme = c.form;
  cfg->coriolis = c.coriolis;
  cfg->open_boundary = c.open;
  cfg->window = runfolder::window_in(g, c.window, c.window.has_value(), c.edge_cells, "stepper test", "window");
  cfg->subfaults = runfolder::parse_subfaults(tools::control_text(testing_support::run_window, test_faults), "cntl.txt");
  for (base::subfault& f : cfg->subfaults) f.start += 2.0;
  for (int j = 1; j <= g.nrow(); ++j)
    for (int i = 1; i <= g.ncol(); ++i)
      cfg->depth[g.at(i, j)] = tools::synthetic_depth(int(std::lround((g.lon.centre(i) - 120.0) / 0.05)),
                                                      int(std::lround((g.lat.centre(j) - 20.0) / 0.05)));
  driver::initialise(*cfg, *s);
  for (int j = 1; j <= g.nrow(); ++j)
    for (int i = 1; i <= g.ncol(); ++i)
      if (cfg->depth[g.at(i, j)] > 0.0f)
        s->zp[g.at(i, j)] = s->zb[g.at(i, j)] = 0.3 * std::sin(0.37 * i + 0.2) * std::cos(0.23 * j - 0.4);
  return m;
}

void PrintTo(const grid_case& c, std::ostream* os) { *os << c.name; }

class GridStepper : public ::testing::TestWithParam<grid_case> {};

// 41 steps at 1, 2 and 3 threads and 4 and 8 steps per pass (and with the
// x86-64-v2 and -v3 kernels, whose vectors leave other tails of a row),
// each run from the same start against the one run of the reference; the
// whole state after every pass.
TEST_P(GridStepper, MatchesThePlainStagesBitForBit) {
  const grid_case& c = GetParam();
  const auto [cfg, start] = grid_scenario(c);
  reference_steps ref(*cfg, *start, true);
  constexpr int last = 40;
  std::vector<setting> runs = {{1, 4}, {2, 4}, {3, 4}, {1, 8}, {2, 8}, {3, 8}};
  if (c.kernels) runs.insert(runs.end(), {{2, 4, all, 0, 2}, {2, 8, all, 0, 3}});
  for (const setting& run : runs) {
    SCOPED_TRACE(std::to_string(run.threads) + " threads, " + std::to_string(run.k) + " steps per pass, kernel " +
                 propagation::vector_level_name(std::min(run.level, propagation::best_vector_level())));
    base::model_state s = *start;
    run_against(*cfg, s, run, ref, last, c.bands, 1);
    if (HasFatalFailure()) return;
    // The case covers a moving shoreline: some window cell changed its flag.
    EXPECT_NE(std::memcmp(start->wet.data(), s.wet.data(), s.wet.size() * sizeof(float)), 0);
  }
}

// --- Single precision -------------------------------------------------

// `last + 1` steps in single precision from `start` (rounded to float), in
// passes of c.k steps: the state after them and the running maximum after
// every step.
struct single_run {
  base::model_state s;
  std::vector<double> hmax;
};

single_run run_single(const base::model_config& cfg, const base::model_state& start, const setting& c, int last) {
  single_run r{start, {}};
  r.s.to_single();
  thread_count threads(c.threads);
  driver::stepper run(cfg, r.s, c.budget, c.level);
  for (int it = 0; it <= last; it += c.k) {
    const int k = std::min(c.k, last + 1 - it);
    double hmax[base::max_steps_per_pass];
    run.advance(k, nullptr, hmax);
    r.hmax.insert(r.hmax.end(), hmax, hmax + k);
  }
  return r;
}

void expect_same_single(const std::vector<float>& a, const std::vector<float>& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t k = 0; k < a.size(); ++k)
    ASSERT_EQ(std::memcmp(&a[k], &b[k], sizeof(float)), 0) << what << " differs at " << k << ": " << a[k] << ", "
                                                           << b[k];
}

class SingleStepper : public ::testing::TestWithParam<grid_case> {};

// In single precision the state and its arithmetic are floats: every lane
// of every kernel, every thread count and every number of steps per pass
// gives the bits of one thread stepping once per pass (41 steps); and the
// surface stays within 1e-5 of the double run's largest height (the
// reference's) in every cell (measured: 1e-7 to 9e-7).
TEST_P(SingleStepper, GivesTheSameBitsEverywayAndStaysNearDouble) {
  const grid_case& c = GetParam();
  const auto [cfg, start] = grid_scenario(c);
  constexpr int last = 40;
  const single_run base_run = run_single(*cfg, *start, {1, 1}, last);
  std::vector<setting> runs = {{2, 4}, {3, 8}, {1, 8}};
  if (c.kernels) runs.insert(runs.end(), {{2, 4, all, 0, 2}, {2, 8, all, 0, 3}});
  for (const setting& run : runs) {
    SCOPED_TRACE(std::to_string(run.threads) + " threads, " + std::to_string(run.k) + " steps per pass, kernel " +
                 propagation::vector_level_name(std::min(run.level, propagation::best_vector_level())));
    const single_run r = run_single(*cfg, *start, run, last);
    EXPECT_EQ(r.hmax, base_run.hmax);
    const auto& a = r.s.single;
    const auto& b = base_run.s.single;
    expect_same_single(a.zp, b.zp, "zp");
    expect_same_single(a.zb, b.zb, "zb");
    expect_same_single(a.up, b.up, "up");
    expect_same_single(a.ub, b.ub, "ub");
    expect_same_single(a.vp, b.vp, "vp");
    expect_same_single(a.vb, b.vb, "vb");
    expect_same_single(a.umax, b.umax, "umax");
    expect_same_single(r.s.wet, base_run.s.wet, "wet");
    if (HasFatalFailure()) return;
  }
  reference::model ref(*cfg, *start);
  for (int it = 0; it <= last; ++it) ref.step(it);
  double top = 0.0, worst = 0.0;
  for (int j = 1; j <= cfg->grid.nrow(); ++j)
    for (int i = 1; i <= cfg->grid.ncol(); ++i) {
      const std::size_t k = cfg->grid.at(i, j);
      if (cfg->depth[k] <= 0.0f) continue;
      top = std::max(top, std::fabs(ref.zp[k]));
      worst = std::max(worst, std::fabs(double(base_run.s.single.zp[k]) - ref.zp[k]));
    }
  std::printf("%s: single against double, largest difference %.2e m of %.3f m\n", c.name, worst, top);
  EXPECT_GT(worst, 0.0);  // the run was in float
  EXPECT_LT(worst, 1e-5 * top);
}

using base::scheme;
using bounds = runfolder::window_bounds;

INSTANTIATE_TEST_SUITE_P(
    Grids, GridStepper,
    ::testing::Values(
        // 131 x 173 cells: odd both ways, bands of 50, 50 and 73 rows.
        grid_case{"odd_131_by_173_three_bands", 139.05, 34.55, 0.05, 0.05, 131, 173, 1.0, scheme::classic,
                  bounds{36.5, 41.0, 140.5, 145.0}, 0, 3, true},
        // 90 rows: a single band, no wedges; bands at the grid's edge.
        grid_case{"one_band_90_rows_edge_bands", 140.05, 36.05, 0.05, 0.05, 120, 90, 1.0, scheme::classic,
                  std::nullopt, 10, 1},
        // 40 x 260 cells of 0.1 x 0.05 degree: bands of 50 rows and one of
        // 60, and rows of few cells between the band columns.
        grid_case{"tall_narrow_40_by_260", 140.1, 32.05, 0.1, 0.05, 40, 260, 1.0, scheme::classic,
                  bounds{33.0, 44.0, 140.5, 143.9}, 0, 5},
        // Steps of 2.5 s: every slip spread over 24 steps from 1.25 s after
        // its start, all three ended within the 100 s run (grid_scenario).
        grid_case{"step_2_5_s", 140.05, 35.55, 0.05, 0.05, 110, 120, 2.5, scheme::classic,
                  bounds{36.5, 40.5, 141.0, 145.0}, 0, 2},
        // The spherical form from 10 S to 70 N, 0.25 x 0.4 degree (a spacing
        // of no whole fraction of a degree), bands at the grid's edge.
        grid_case{"spherical_10_south_to_70_north", 136.25, -9.6, 0.25, 0.4, 56, 200, 1.0, scheme::spherical,
                  std::nullopt, 10, 4},
        // The spherical form with steps of 3.4 s (60 s make 17.6 of them: the
        // slips over 18 steps) and bands to an inner window.
        grid_case{"spherical_step_3_4_s_inner_window", 139.1, 30.1, 0.1, 0.1, 70, 200, 3.4, scheme::spherical,
                  bounds{34.0, 44.0, 140.0, 145.5}, 0, 4},
        // 9 x 20 cells across the shoreline: fewer rows than two bands need
        // and fewer inner columns than the widest vector, bands 2 cells wide
        // at the edge.
        grid_case{"small_9_by_20", 141.0, 38.05, 0.05, 0.05, 9, 20, 1.0, scheme::classic, std::nullopt, 2, 1,
                  true},
        // The Coriolis term and the open boundary, without sponge bands: the
        // waves leave through every edge, also where a band's first or last
        // row or a wedge meets it; on the sphere from the equator north and
        // in the classic form with steps of 2.5 s, bands to an inner window.
        grid_case{"spherical_coriolis_open_edge", 137.0, 0.5, 0.5, 0.5, 61, 120, 20.0, scheme::spherical,
                  std::nullopt, 0, 2, true, true, true},
        grid_case{"classic_coriolis_open_edge_inner_window", 139.05, 34.55, 0.05, 0.05, 131, 173, 2.5,
                  scheme::classic, bounds{36.5, 41.0, 140.5, 145.0}, 0, 3, false, true, true},
        grid_case{"small_9_by_20_coriolis_open_edge", 141.0, 38.05, 0.05, 0.05, 9, 20, 1.0, scheme::classic,
                  std::nullopt, 0, 1, true, true, true}),
    testing_support::case_name());

INSTANTIATE_TEST_SUITE_P(
    Single, SingleStepper,
    ::testing::Values(
        grid_case{"odd_131_by_173_three_bands", 139.05, 34.55, 0.05, 0.05, 131, 173, 1.0, scheme::classic,
                  bounds{36.5, 41.0, 140.5, 145.0}, 0, 3, true},
        grid_case{"spherical_coriolis_open_edge", 137.0, 0.5, 0.5, 0.5, 61, 120, 20.0, scheme::spherical,
                  std::nullopt, 0, 2, true, true, true},
        grid_case{"spherical_step_3_4_s_inner_window", 139.1, 30.1, 0.1, 0.1, 70, 200, 3.4, scheme::spherical,
                  bounds{34.0, 44.0, 140.0, 145.5}, 0, 4},
        grid_case{"small_9_by_20", 141.0, 38.05, 0.05, 0.05, 9, 20, 1.0, scheme::classic, std::nullopt, 2, 1,
                  true}),
    testing_support::case_name());

}  // namespace
