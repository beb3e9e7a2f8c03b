// The time loop: the grid's steps (6001 one-second leapfrog steps on the
// fixed grid), each running the wet-flag stage, the source stage and the
// propagation sweep, printing a progress line (runfolder/progress.h),
// handing over a snapshot every so many steps and rotating the time levels.
// The stages of several steps run together in one pass over memory.
#pragma once

#include <cstdio>
#include <filesystem>

#include "base/state.h"
#include "output/points.h"
#include "output/snapshots.h"
#include "propagation/sweep.h"
#include "runfolder/snapshots.h"
#include "source/kinematic.h"

namespace driver {

// Steps per pass over memory in a run: as many as keep the rows of all the
// steps in flight in a core's cache.  Eight: since the rows of the sweep are
// formed in place (four scratch rows a step), eight steps' rows still fit,
// and the pass reads the levels from memory half as often as with four
// (measured: 0.96x the time per step on the fixed grid, 0.90x on a grid of
// 10 million cells, bench/RESULTS.md).
inline constexpr int steps_per_pass = 8;
static_assert(steps_per_pass <= base::max_steps_per_pass && steps_per_pass <= runfolder::snapshot_interval_s,
              "a pass holds at most one snapshot step");
// With snapshots closer than that, a pass holds fewer steps.

// Advances a model state step by step, keeping what the steps share: the
// metrics, the scratch rows, the source and the running maximum.
class stepper {
 public:
  // `vector_level` picks the sweep's kernel (see propagation::best_vector_level).
  stepper(const base::model_config& cfg, base::model_state& s,
          std::size_t source_budget = source::kinematic_source::default_budget,
          int vector_level = propagation::best_vector_level());
  // Runs step it() and moves on to the next.  When `snapshot` is given it
  // receives the snapshot surface of the window (rows north to south).
  void step(double* snapshot = nullptr);
  // Runs steps it() .. it() + k - 1 in one pass (1 <= k <= max_steps_per_pass)
  // and moves on.  `snapshot` (or null) holds k pointers, each null or the
  // buffer for that step's snapshot surface; hmax (or null) receives the running
  // maximum after each of the k steps.
  void advance(int k, double* const* snapshot, double* hmax);
  // Hands every window row's final filtered surface of every later step to
  // `done` (see propagation::row_hook::done; `step` counts the steps of a
  // pass from it() at its start); null stops it.
  void watch_rows(decltype(propagation::row_hook::done) done, void* ctx) {
    done_ = done;
    done_ctx_ = ctx;
  }
  int it() const { return it_; }
  double hmax() const { return hmax_; }
  const source::kinematic_source& source() const { return src_; }
  // Wall time so far in the source's preparation of each pass (which
  // subfaults slip, their increment tables) and in the passes themselves
  // (wet flags, uplift, propagation).
  double source_seconds() const { return source_s_; }
  double sweep_seconds() const { return sweep_s_; }
  int vector_level() const { return ws_.vector_level(); }
  // Per-thread accounts of the passes (see propagation::thread_times), kept
  // from the next pass on once asked for.
  void keep_thread_times() { ws_.keep_times(true); }
  int threads() const { return ws_.threads(); }
  const propagation::thread_times& thread_time(int t) const { return ws_.times(t); }

 private:
  const base::model_config& cfg_;
  base::model_state& s_;
  propagation::metrics m_;
  propagation::sweep_workspace ws_;
  source::kinematic_source src_;
  decltype(propagation::row_hook::done) done_ = nullptr;
  void* done_ctx_ = nullptr;
  int it_ = 0;
  double hmax_ = 0.0;
  double source_s_ = 0.0, sweep_s_ = 0.0;
};

// Sees every window row of every step once its filtered surface is final
// (propagation::row_hook::done), told the step number of each pass's first
// step before the pass.
struct row_watcher {
  virtual ~row_watcher() = default;
  virtual void pass_starts(int it) = 0;
  virtual void row_done(const base::model_state& s, int step, int j, base::row_surface fz) = 0;
};

// What the loop writes beside the progress lines: the snapshot files (all
// of them, or none when a program discards them), and the point series when
// the run folder lists points.
struct loop_outputs {
  bool snapshots = true;         // the text files height.t-NNNN.dat
  int snapshot_every = runfolder::snapshot_interval_s;  // steps between snapshots; 0: none
  output::snapshot_sink sink;    // receives each snapshot too, when given
  output::point_recorder* points = nullptr;
  row_watcher* watcher = nullptr;
  // One progress line per step (the fixed grid's console), or else a line
  // of model time, largest height and wall time left every few seconds.
  bool step_lines = true;
};

// Runs steps 0..last_step (6000 in a real run; tests may stop earlier) and
// returns the running maximum.  Progress lines go to `out`, snapshots to dir;
// when `timing` is given, the wall time of each part of the loop goes there.
double time_loop(const base::model_config& cfg, base::model_state& s, const std::filesystem::path& dir,
                 std::FILE* out, int last_step, std::FILE* timing = nullptr,
                 int vector_level = propagation::best_vector_level(), loop_outputs outputs = {});

}  // namespace driver
