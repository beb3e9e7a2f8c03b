// A run file's maxima, cell by cell: the largest height of the wet cells
// and its time, the arrival time at the threshold, and what never counts
// (a dry cell, a NaN surface), in either precision of the state.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/state.h"
#include "output/maxima.h"
#include "runfolder/window.h"

namespace {

constexpr int steps = 4;
constexpr double dt = 2.5;
constexpr double threshold = 0.01;  // not a float: float(0.01) lies below it
const double no = NAN;              // a dry step, or a time never reached

// One cell's surface at steps 0..3 (NaN: the cell is dry) and what the
// maxima must hold of it afterwards: the largest height and its step, the
// arrival step (-1: none).
struct cell_story {
  const char* name;
  double z[steps];
  bool nan_surface_at_1;  // the wet cell's surface is NaN at step 1
  double height;
  int at, arrival;
};

const double below = double(float(threshold));                            // 0.0099999998
const double above = double(std::nextafter(float(threshold), INFINITY));  // 0.0100000007

const std::vector<cell_story> stories = {
    {"never_wet", {no, no, no, no}, false, no, -1, -1},
    {"rises_then_falls_back", {0.1, 0.4, 0.2, 0.3}, false, 0.4, 1, 0},
    {"a_later_equal_height_keeps_the_first_time", {0.2, 0.3, 0.3, 0.1}, false, 0.3, 1, 0},
    {"a_drawdown_arrives", {-0.005, -0.5, -0.02, -0.001}, false, -0.001, 3, 1},
    {"wet_only_from_step_2", {no, no, 0.05, 0.02}, false, 0.05, 2, 2},
    {"the_dry_steps_never_count", {0.02, no, no, 0.001}, false, 0.02, 0, 0},
    {"a_nan_surface_never_counts", {0.001, 0.0, 0.002, 0.0}, true, 0.002, 2, -1},
    {"a_nan_surface_alone_leaves_no_height", {no, 0.0, no, no}, true, no, -1, -1},
    {"the_float_just_below_the_threshold_never_arrives", {below, -below, 0.0, below}, false, below, 0, -1},
    {"the_float_just_above_it_arrives", {0.0, below, -above, 0.0}, false, below, 1, 2},
};

struct precision {
  const char* name;
  bool single;
};

class Maxima : public testing::TestWithParam<precision> {};

// The story of column i (1-based) of row j: the stories over and over in
// the first row, in the second from its east end.
const cell_story& story(int i, int j, int ncol) {
  return stories[std::size_t(j == 1 ? i - 1 : ncol - i) % stories.size()];
}

// The stories side by side in the columns of a window of two rows, wider
// than two of the widest vectors and not a multiple of any, handed over in
// two passes of two steps.
TEST_P(Maxima, KeepTheLargestWetHeightItsTimeAndTheArrival) {
  const bool single = GetParam().single;
  const int n = 37;
  base::grid g;
  g.lon = base::make_axis(140.05, 0.1, n);
  g.lat = base::make_axis(30.05, 0.1, 2);
  g.dt = dt;
  g.last_step = steps - 1;
  base::model_config cfg(g);
  cfg.window = runfolder::window_in(g, std::nullopt, false, 0, "maxima test", "window");
  base::model_state s(g);
  output::maxima m(cfg, single, threshold);
  std::vector<double> zd(std::size_t(g.stride()));
  std::vector<float> zf(zd.size());
  for (int it = 0; it < steps; ++it) {
    if (it % 2 == 0) m.pass_starts(it);
    for (int j = 1; j <= 2; ++j) {
      for (int i = 1; i <= n; ++i) {
        const cell_story& c = story(i, j, n);
        const bool wet = !std::isnan(c.z[it]);
        s.wet[g.at(i, j)] = wet ? 1.0f : 0.0f;
        // A dry cell's surface is the land's height: never taken.
        zd[std::size_t(i)] = it == 1 && c.nan_surface_at_1 ? NAN : wet ? c.z[it] : 9.0;
        zf[std::size_t(i)] = float(zd[std::size_t(i)]);
      }
      base::row_surface fz;
      if (single)
        fz.f = zf.data();
      else
        fz.d = zd.data();
      m.row_done(s, it % 2, j, fz);
    }
  }
  const std::vector<double> h = m.height(), t = m.time_of_max(), a = m.arrival();
  const base::window& w = cfg.window;
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= n; ++i) {
      const cell_story& c = story(i, j, n);
      SCOPED_TRACE(std::string(c.name) + " in column " + std::to_string(i) + " of row " + std::to_string(j));
      const std::size_t k = w.file_offset(i, j);
      const double height = single ? double(float(c.height)) : c.height;
      if (std::isnan(height))
        EXPECT_TRUE(std::isnan(h[k]) && std::isnan(t[k])) << h[k] << " " << t[k];
      else {
        EXPECT_EQ(h[k], height);
        EXPECT_EQ(t[k], c.at * dt);
      }
      if (c.arrival < 0)
        EXPECT_TRUE(std::isnan(a[k])) << a[k];
      else
        EXPECT_EQ(a[k], c.arrival * dt);
    }
}

INSTANTIATE_TEST_SUITE_P(Precisions, Maxima,
                         testing::Values(precision{"single", true}, precision{"double", false}),
                         [](const testing::TestParamInfo<precision>& i) { return std::string(i.param.name); });

}  // namespace
