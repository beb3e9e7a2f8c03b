// Internals of the sweep shared by sweep.cpp (metrics, scratch rows, the
// choice of kernel) and sweep_schedule.cpp (the pass itself), which is
// compiled once for each vector instruction set the program may run on.
#pragma once

#include "propagation/sweep.h"

namespace propagation {

// Bands of rows, the unit of work handed to a thread: large enough that the
// wedges left between bands (two rows per step on each side) stay a small
// part of the pass, small enough that two or three threads share the bands
// evenly when one of them is slowed down.  A band must hold at least
// 4 max_steps_per_pass + 2 rows so that wedges never meet (and so a wedge,
// which reaches 2 max_steps_per_pass rows into its two bands, never meets
// the bands beyond them, which may still be running).
inline constexpr int band_rows = 50;
inline constexpr int nbands = base::ncells / band_rows;
static_assert(band_rows >= 4 * base::max_steps_per_pass + 2, "bands too narrow for the steps of a pass");

constexpr int band_first(int b) { return 1 + b * band_rows; }
constexpr int band_last(int b) { return b == nbands - 1 ? base::ncells : (b + 1) * band_rows; }


// A thread's rolling rows, one set per step of the pass.
struct sweep_workspace::rows {
  struct level {
    double weight[3][base::nx];   // upwind weights of rows j-1, j, j+1 (by j mod 3)
    double roll[2][3][base::nx];  // filtered z, u, v of the rows in flight (by j mod 2)
  };
  level step[base::max_steps_per_pass];
  thread_times time;      // this thread's account, when the workspace keeps one
  double finished = 0.0;  // seconds on the pass's clock at the thread's last work
};

// Filtered z, u, v of the first and last row of every step of a band, kept
// until the wedges next to the band are done.
struct sweep_workspace::edges {
  double first[base::max_steps_per_pass][3][base::nx];
  double last[base::max_steps_per_pass][3][base::nx];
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
