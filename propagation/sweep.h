// The propagation sweep: the per-row metrics of the grid, the workspace of
// scratch rows, and the passes that advance the model by one step (sweep)
// or by several steps in one pass over memory (sweep_steps).
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "base/state.h"
#include "propagation/constants.h"

namespace propagation {

// Spacings and leapfrog coefficients of the grid: per row j (0..nrow+1) the
// east-west spacing dx(j) and cx(j) = 2 dt / dx(j); the north-south spacing
// dy and cy = 2 dt / dy; 2 dt itself.  Spherical: per row the coefficients
// of the north and south fluxes, cn(j) and cs(j) (continuity.h).  With the
// Coriolis term, per row 2 dt f at the u faces (the row's latitude), tu(j),
// and at the v faces (its north faces), tv(j), f = 2 Omega sin(latitude).
struct metrics {
  std::vector<double> dx, cx, cn, cs, tu, tv;
  double dy = 0, cy = 0, two_dt = 0;
  bool turn = false;  // the Coriolis term (tu and tv filled)
  base::scheme form = base::scheme::classic;
  // Where the column segments of a row start, ascending, then one past the
  // last column: the ring columns, the end of the west band, the start of
  // the east band and, for a row that sets the wet flags of the row above
  // ([1]; [0] for one that does not), the window's columns.  The same for
  // every row, so worked out once.  Plain arrays: the kernel's copies for
  // each instruction set read them without calling any shared inline
  // function (std::array's operator[] would be one, outside -O2).
  static constexpr int cut_count = 8;
  int cuts[2][cut_count] = {};
};

// Metres per degree of latitude on the model's sphere (single, as the
// classic model has it).
inline constexpr float metres_per_degree = 111111.76f;

// dx(j) of a row at latitude lat (deg), classic form: the length of
// `spacing` degrees of longitude on a sphere of 111111.76 m per degree, all
// in single precision (0.05 degree on the fixed grid).
double row_spacing(float lat, float spacing = base::spacing);

// The metrics of cfg's grid in the form cfg.scheme names.
metrics make_metrics(const base::model_config& cfg);

// Work a step does on a window row just before the sweep moves its water:
// the source stage's uplift of the row's wet cells into zb, the previous
// level of that step.  `step` counts the steps of the pass from 0.  Each
// window row of each step is handed over exactly once, after its wet flags
// for the step are set, and by one thread at a time.
struct row_hook {
  void (*run)(void* ctx, const base::model_config& cfg, const base::model_state& s, int step, int j,
              double* zb) = nullptr;
  void* ctx = nullptr;
  // The same for a state in single precision (base::model_state::single).
  void (*run_single)(void* ctx, const base::model_config& cfg, const base::model_state& s, int step, int j,
                     float* zb) = nullptr;
  // Optional: sees a window row of a step once its filtered surface is final
  // (the surface a snapshot of that step shows on wet cells), as fz[i] for
  // columns i = 1..ncol, in the state's precision, with the step's wet flags of the row in s.wet.
  // Called once per window row and step, by one thread at a time per row;
  // rows of one step may come from several threads at once.
  void (*done)(void* ctx, const base::model_state& s, int step, int j, base::row_surface fz) = nullptr;
  void* done_ctx = nullptr;
};

class sweep_workspace;
struct band_plan;
struct pass_flags;

// Where one thread's time in the passes went, summed over the passes
// (seconds), kept when the workspace is asked to (keep_times): from the
// start of a pass to the thread's first work (waking it), the bands and the
// wedges it walked, and from its last work to the end of the pass (waiting
// for the others).
struct thread_times {
  double waking = 0, bands = 0, wedges = 0, waiting = 0;
  long band_count = 0, wedge_count = 0;
};

// The vector instruction sets the sweep is compiled for.  The portable
// build carries a kernel for each of the x86-64 levels 2 (SSE4.2), 3 (AVX2)
// and 4 (AVX-512) and runs the best one the processor has; the same
// operations in the same order, so the same bits from each.  A build for
// its own machine alone (TSUNAMI_NATIVE=ON) has one kernel, level 0.
int best_vector_level();
const char* vector_level_name(int level);     // "x86-64-v2" .. "x86-64-v4", "native"
int parse_vector_level(const char* name);     // 2..4, or -1 for another name

using pass_fn = double (*)(const base::model_config& cfg, base::model_state& s, const metrics& m,
                           sweep_workspace& ws, int k, bool refresh, row_hook hook, double* const* snapshot,
                           double* top);

// Scratch rows of the sweep, all allocated when the workspace is made: a
// set of rolling rows per thread and step of a pass, and the edge rows of
// every band of rows.  A sweep runs on at most threads() threads: should the
// OpenMP thread count rise later, the extra threads are simply not used (the
// bits do not depend on the split).  The workspace also fixes the kernel:
// `level` or the best below it that the processor has.
class sweep_workspace {
 public:
  explicit sweep_workspace(const base::grid& g, int threads = max_threads(), int level = best_vector_level());
  ~sweep_workspace();
  sweep_workspace(const sweep_workspace&) = delete;
  sweep_workspace& operator=(const sweep_workspace&) = delete;

  struct rows;
  struct edges;
  // Out of line, like everything the kernels call outside their own file.
  int threads() const;
  rows& for_thread(int t);
  edges& edges_of(int band);
  // The bands of rows the grid is cut into (sweep_parts.h), and the flags
  // by which the threads of a pass tell each other which are done.
  const struct band_plan& bands() const;
  struct pass_flags& flags();
  int vector_level() const { return level_; }
  // Per-thread accounts of the passes (off by default: reading the clock
  // at every band costs little, but nothing is better).
  void keep_times(bool on);
  bool keeps_times() const;
  const thread_times& times(int t) const;
  pass_fn kernel() const { return run_; }

  // The OpenMP thread count a parallel region would get now (1 without OpenMP).
  static int max_threads();
  // Holds the scratch rows in the precision of a state (single or double),
  // those of the other released; called before every pass.
  void serve(bool single);

 private:
  std::vector<std::unique_ptr<rows>> rows_;
  std::vector<std::unique_ptr<edges>> edges_;
  std::unique_ptr<band_plan> plan_;
  std::unique_ptr<pass_flags> flags_;
  int level_ = 0;
  pass_fn run_ = nullptr;
  bool timed_ = false;
};

// One step of the wave equations after the wet-flag and source stages:
// momentum, continuity, edge damping, time filter and maxima over the whole
// grid, then the rotation of the levels.  Window cells raise umax; when
// `snapshot` is given it receives the step's snapshot surface of the window,
// rows north to south.  Returns the largest positive filtered surface of any wet cell, or
// 0: the running maximum starts at 0, so only positive values can raise it.
double sweep(const base::model_config& cfg, base::model_state& s, const metrics& m, sweep_workspace& ws,
             double* snapshot);

// k whole steps (1 <= k <= base::max_steps_per_pass) in one pass over memory: for
// each step the wet flags of the window (as refresh_wet), the hook, and the
// sweep above, with the same arithmetic in the same order on every cell, so
// the same bits as k single steps.  `snapshot` (or null) holds k pointers,
// one per step, each null or a snapshot buffer; top[s] receives step s's largest
// filtered surface as sweep() returns it.
void sweep_steps(const base::model_config& cfg, base::model_state& s, const metrics& m, sweep_workspace& ws,
                 int k, row_hook hook, double* const* snapshot, double* top);

}  // namespace propagation
