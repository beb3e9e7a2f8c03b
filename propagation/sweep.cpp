// The propagation sweep.  For each row the momentum, continuity, damping and
// filter formulas run cell by cell; the future level goes straight into the
// storage of the previous level (a cell's future value needs only its own
// previous value), and the filtered present level into the storage of the
// present one: the row above would read the unfiltered v of row j in its
// continuity, but takes the fluxes through those faces from row j instead,
// which formed them as its own north fluxes, so once row j is done nothing
// reads its present level any more (sweep_row.h).  Only the rows at the
// edge of a band keep theirs in an edge buffer until the wedge beside them
// is done.  The levels are then exchanged, so the arrays that hold the
// previous and the present level swap at every step.
//
// Several steps share one pass over memory (temporal blocking).  A cell's
// step n + 1 needs step n only on the cell and its four neighbours, so row j
// of step n + 1 can be computed as soon as step n has done row j + 2 (its
// wet flags, judged from row j + 1's new surface, may be set once step n no
// longer reads the old ones).  Within a band of rows a thread walks the steps
// as a staircase, step s two rows behind step s - 1, while the rows are
// still in its cache.  A band cannot finish its border rows without its
// neighbours, so each step covers two rows fewer at each border than the
// step before (a trapezoid); as soon as two neighbouring bands are done,
// the wedge between them is filled in, step by step.  The bands are handed
// to the threads one at a time as each becomes free (a thread that the
// system holds back for a while, because another process wants its core,
// simply takes fewer bands).
// Every cell's arithmetic is the same whatever the split and the number of
// steps per pass, so the bits depend on neither, nor on who took which band.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "base/cpu.h"

#ifdef _OPENMP
#include <omp.h>
#endif

#include "propagation/sweep_parts.h"

namespace propagation {

double row_spacing(float lat, float spacing) {
  // 0.01745328 (single) is slightly below pi/180; kept as the model has it.
  const float a = 0.01745328f * lat;
  const float c = std::cos(a);
  return double((metres_per_degree * c) * spacing);
}

namespace {

// Classic: single-precision spacings of the model's sphere, the rows'
// latitudes as the stages hold them (single).
void classic_metrics(const base::model_config& cfg, metrics& m) {
  const float dlon = float(cfg.grid.lon.spacing), dlat = float(cfg.grid.lat.spacing);
  m.dy = double(metres_per_degree * dlat);
  for (int j = 1; j <= cfg.grid.nrow(); ++j) m.dx[std::size_t(j)] = row_spacing(cfg.lat[std::size_t(j)], dlon);
}

// Spherical: the same sphere in double precision, each row's latitude and
// those of its north and south faces from the grid record.
void spherical_metrics(const base::model_config& cfg, metrics& m) {
  const double rad = 3.14159265358979323846 / 180.0;
  const base::grid_axis& lat = cfg.grid.lat;
  const double per_degree = double(metres_per_degree);
  for (int j = 1; j <= cfg.grid.nrow(); ++j) {
    const double phi = lat.centre(j) * rad, half = 0.5 * lat.spacing * rad;
    const double c = std::cos(phi);
    m.dx[std::size_t(j)] = per_degree * cfg.grid.lon.spacing * c;
    m.cn[std::size_t(j)] = m.cy * (std::cos(phi + half) / c);
    m.cs[std::size_t(j)] = m.cy * (std::cos(phi - half) / c);
  }
}

// 2 dt f at the u and v faces of each row, latitudes from the grid record.
void coriolis_metrics(const base::model_config& cfg, metrics& m) {
  const double rad = 3.14159265358979323846 / 180.0;
  const base::grid_axis& lat = cfg.grid.lat;
  const std::size_t rows = std::size_t(cfg.grid.nrow()) + 2;
  m.tu.assign(rows, 0.0);
  m.tv.assign(rows, 0.0);
  for (int j = 1; j <= cfg.grid.nrow(); ++j) {
    const double phi = lat.centre(j) * rad, north = (lat.centre(j) + 0.5 * lat.spacing) * rad;
    m.tu[std::size_t(j)] = m.two_dt * (2.0 * earth_rotation * std::sin(phi));
    m.tv[std::size_t(j)] = m.two_dt * (2.0 * earth_rotation * std::sin(north));
  }
}

// The starts of a row's column segments (metrics::cuts), ascending: the
// ring columns, the end of the west band, the start of the east band and,
// with fresh flags, the window's columns; unused ones one past the last
// column.
void segment_starts(const base::model_config& cfg, bool fresh, int* cuts) {
  const base::window& w = cfg.window;
  const int ncol = cfg.grid.ncol();
  const int start[metrics::cut_count] = {1, 2, ncol, ncol + 1, ncol + 1, ncol + 1, ncol + 1, ncol + 1};
  std::copy(start, start + metrics::cut_count, cuts);
  if (w.nbw > 0 && w.nbw + 1 <= ncol) cuts[4] = w.nbw + 1;
  if (w.nbe > 0) cuts[5] = std::max(1, ncol - w.nbe);
  if (fresh) {
    cuts[6] = w.iw;
    cuts[7] = w.ie + 1;
  }
  std::sort(cuts, cuts + metrics::cut_count);
}

}  // namespace

metrics make_metrics(const base::model_config& cfg) {
  metrics m;
  const std::size_t rows = std::size_t(cfg.grid.nrow()) + 2;
  m.dx.assign(rows, 0.0);
  m.cx.assign(rows, 0.0);
  m.form = cfg.scheme;
  // 2 dt: 2.0 for steps of one second, so 2 dt / d is the 2 / d of the
  // fixed grid's model bit for bit.
  m.two_dt = 2.0 * cfg.grid.dt;
  if (m.form == base::scheme::spherical) {
    m.cn.assign(rows, 0.0);
    m.cs.assign(rows, 0.0);
    m.dy = double(metres_per_degree) * cfg.grid.lat.spacing;
    m.cy = m.two_dt / m.dy;
    spherical_metrics(cfg, m);
  } else {
    classic_metrics(cfg, m);
    m.cy = m.two_dt / m.dy;
  }
  for (int j = 1; j <= cfg.grid.nrow(); ++j) m.cx[std::size_t(j)] = m.two_dt / m.dx[std::size_t(j)];
  m.turn = cfg.coriolis;
  if (m.turn) coriolis_metrics(cfg, m);
  segment_starts(cfg, false, m.cuts[0]);
  segment_starts(cfg, true, m.cuts[1]);
  return m;
}

namespace {

pass_fn kernel_of(int level) {
#ifdef SWEEP_DISPATCH
  switch (level) {
    case 4: return kernel_v4::run_pass;
    case 3: return kernel_v3::run_pass;
    default: return kernel_v2::run_pass;
  }
#else
  (void)level;
  return kernel_native::run_pass;
#endif
}

}  // namespace

int best_vector_level() {
#ifdef SWEEP_DISPATCH
  return base::cpu_vector_level();
#else
  return 0;
#endif
}

const char* vector_level_name(int level) {
  switch (level) {
    case 2: return "x86-64-v2";
    case 3: return "x86-64-v3";
    case 4: return "x86-64-v4";
    default: return "native";
  }
}

int parse_vector_level(const char* name) {
  for (int level = 2; level <= 4; ++level)
    if (std::strcmp(name, vector_level_name(level)) == 0) return level;
  return -1;
}

int sweep_workspace::max_threads() {
#ifdef _OPENMP
  return omp_get_max_threads();
#else
  return 1;
#endif
}

sweep_workspace::sweep_workspace(const base::grid& g, int threads, int level)
    : plan_(std::make_unique<band_plan>(plan_bands(g.nrow()))) {
  flags_ = std::make_unique<pass_flags>(plan_->count);
  for (int b = 0; b < plan_->count; ++b) edges_.push_back(std::make_unique<edges>(g.stride()));
  // Never above what the processor has; a build for its own machine has
  // one kernel only.
  const int best = best_vector_level();
  level_ = best == 0 ? 0 : std::clamp(level, 2, best);
  run_ = kernel_of(level_);
  rows_.resize(std::size_t(std::max(threads, 1)));
  for (auto& r : rows_) r = std::make_unique<rows>(g.stride());
}

sweep_workspace::~sweep_workspace() = default;

sweep_workspace::edges& sweep_workspace::edges_of(int band) { return *edges_[std::size_t(band)]; }

int sweep_workspace::threads() const { return int(rows_.size()); }

const band_plan& sweep_workspace::bands() const { return *plan_; }

pass_flags& sweep_workspace::flags() { return *flags_; }

sweep_workspace::rows& sweep_workspace::for_thread(int t) { return *rows_[std::size_t(t)]; }

void sweep_workspace::keep_times(bool on) { timed_ = on; }

namespace {

// Scratch of one precision in place of the other's, of the same count.
template <class S>
void switch_store(S& x, bool single) {
  if (single && x.store_single.empty()) {
    x.store_single.assign(x.store.size(), 0.0f);
    std::vector<double>().swap(x.store);
  } else if (!single && x.store.empty()) {
    x.store.assign(x.store_single.size(), 0.0);
    std::vector<float>().swap(x.store_single);
  }
}

}  // namespace

void sweep_workspace::serve(bool single) {
  for (auto& r : rows_) switch_store(*r, single);
  for (auto& e : edges_) switch_store(*e, single);
}

bool sweep_workspace::keeps_times() const { return timed_; }

const thread_times& sweep_workspace::times(int t) const { return rows_[std::size_t(t)]->time; }

namespace {

// Each step exchanged the levels: the previous level becomes the present
// one's storage and the future level is the new present one.
void rotate(base::model_state& s, int k) {
  if (k % 2 == 0) return;
  std::swap(s.zb, s.zp);
  std::swap(s.ub, s.up);
  std::swap(s.vb, s.vp);
  std::swap(s.single.zb, s.single.zp);
  std::swap(s.single.ub, s.single.up);
  std::swap(s.single.vb, s.single.vp);
}

}  // namespace

double sweep(const base::model_config& cfg, base::model_state& s, const metrics& m, sweep_workspace& ws,
             double* snapshot) {
  ws.serve(s.single_precision);
  const double top = ws.kernel()(cfg, s, m, ws, 1, false, row_hook{}, &snapshot, nullptr);
  rotate(s, 1);
  return top;
}

void sweep_steps(const base::model_config& cfg, base::model_state& s, const metrics& m, sweep_workspace& ws,
                 int k, row_hook hook, double* const* snapshot, double* top) {
  ws.serve(s.single_precision);
  ws.kernel()(cfg, s, m, ws, k, true, hook, snapshot, top);
  rotate(s, k);
}

}  // namespace propagation
