// Internals of the sweep shared by sweep.cpp (metrics, scratch rows, the
// choice of kernel) and sweep_schedule.cpp (the pass itself), which is
// compiled once for each vector instruction set the program may run on.
#pragma once

#include <atomic>
#include <memory>
#include <type_traits>
#include <vector>

#include "propagation/sweep.h"

namespace propagation {

// Bands of rows, the unit of work handed to a thread: large enough that the
// wedges left between bands (two rows per step on each side) stay a small
// part of the pass, small enough that two or three threads share the bands
// evenly when one of them is slowed down.  A band must hold at least
// 4 max_steps_per_pass + 2 rows so that wedges never meet (and so a wedge,
// which reaches 2 max_steps_per_pass rows into its two bands, never meets
// the bands beyond them, which may still be running): the grid's rows are
// cut into bands of band_rows, the last one taking the rows left over, and
// a grid of fewer than 2 band_rows rows is one band (no wedges at all).
inline constexpr int band_rows = 50;
static_assert(band_rows >= 4 * base::max_steps_per_pass + 2, "bands too narrow for the steps of a pass");

// The accessors below are always inlined: each copy of the kernel, built
// once per instruction set, must not share an out-of-line copy of them.
struct band_plan {
  int count = 1;  // bands
  int nrow = 0;   // rows of the grid
  [[gnu::always_inline]] int first(int b) const { return 1 + b * band_rows; }
  [[gnu::always_inline]] int last(int b) const { return b == count - 1 ? nrow : (b + 1) * band_rows; }
};

inline band_plan plan_bands(int nrow) {
  band_plan p;
  p.nrow = nrow;
  p.count = nrow / band_rows > 1 ? nrow / band_rows : 1;
  return p;
}

// Who has done what in a pass: the next band to hand out, the bands done,
// and the wedges taken (wedge b lies between bands b - 1 and b).  Kept by
// the workspace and cleared at the start of every pass.
struct pass_flags {
  explicit pass_flags(int bands)
      : done(std::make_unique<std::atomic<bool>[]>(std::size_t(bands))),
        taken(std::make_unique<std::atomic<bool>[]>(std::size_t(bands))), count(bands) {}
  [[gnu::always_inline]] void clear() {
    next.store(0);
    for (int b = 0; b < count; ++b) {
      done[b].store(false);
      taken[b].store(false);
    }
  }
  std::atomic<int> next{0};
  std::unique_ptr<std::atomic<bool>[]> done, taken;
  int count;
};

// A thread's rolling rows, one set per step of the pass: the upwind weights
// of rows j-1, j, j+1 (by j mod 3), the fluxes through the north faces of
// the row just done (the south faces of the next), and with the Coriolis
// term the present v of rows j-1 and j (by j mod 2), each `stride` numbers
// of the state's precision: a store of doubles, or of floats once the
// workspace serves a state in single precision (sweep_workspace::serve).
struct sweep_workspace::rows {
  static constexpr int per_step = 6;
  explicit rows(int stride)
      : width(stride),
        store(std::size_t(base::max_steps_per_pass) * per_step * std::size_t(stride) + base::grid::storage_slack) {}
  template <class R>
  struct level {
    [[gnu::always_inline]] R* weight(int k) const { return base + std::size_t(k) * std::size_t(width); }
    [[gnu::always_inline]] R* flux() const { return base + 3 * std::size_t(width); }
    [[gnu::always_inline]] R* v_row(int j) const { return base + std::size_t(4 + (j & 1)) * std::size_t(width); }
    R* base;
    int width;
  };
  template <class R>
  [[gnu::always_inline]] level<R> step(int s) {
    const std::size_t o = std::size_t(s) * per_step * std::size_t(width);
    if constexpr (std::is_same_v<R, double>)
      return level<R>{store.data() + o, width};
    else
      return level<R>{store_single.data() + o, width};
  }
  int width;
  std::vector<double> store;
  std::vector<float> store_single;
  thread_times time;      // this thread's account, when the workspace keeps one
  double finished = 0.0;  // seconds on the pass's clock at the thread's last work
};

// Filtered z, u, v of the first and last row of every step of a band, kept
// until the wedges next to the band are done: three rows of `stride`
// numbers each per step and end, in the state's precision (as the rows).
struct sweep_workspace::edges {
  explicit edges(int stride) : width(stride), store(std::size_t(base::max_steps_per_pass) * 6 * std::size_t(stride)) {}
  template <class R>
  [[gnu::always_inline]] R* first(int s) {
    const std::size_t o = std::size_t(s) * 6 * std::size_t(width);
    if constexpr (std::is_same_v<R, double>)
      return store.data() + o;
    else
      return store_single.data() + o;
  }
  template <class R>
  [[gnu::always_inline]] R* last(int s) {
    return first<R>(s) + 3 * std::size_t(width);
  }
  int width;
  std::vector<double> store;
  std::vector<float> store_single;
};

// A kernel (pass_fn) runs a pass of k steps over the whole grid, as
// sweep_steps() describes it; with refresh false the wet flags are left as
// they are (a lone sweep()).  It returns the top of step 0.

// The kernels of this build, one per vector instruction set (x86-64-v2,
// -v3, -v4), or one for the build machine alone (TSUNAMI_NATIVE=ON).
namespace kernel_v2 { double run_pass(const base::model_config&, base::model_state&, const metrics&, sweep_workspace&, int, bool, row_hook, double* const*, double*); }
namespace kernel_v3 { double run_pass(const base::model_config&, base::model_state&, const metrics&, sweep_workspace&, int, bool, row_hook, double* const*, double*); }
namespace kernel_v4 { double run_pass(const base::model_config&, base::model_state&, const metrics&, sweep_workspace&, int, bool, row_hook, double* const*, double*); }
namespace kernel_native { double run_pass(const base::model_config&, base::model_state&, const metrics&, sweep_workspace&, int, bool, row_hook, double* const*, double*); }

}  // namespace propagation
