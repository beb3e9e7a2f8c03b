// The schedule of the sweep's pass (see sweep.cpp for the scheme): bands
// of rows walked as staircases of steps, the wedges between them, and the
// threads that take them.  The per-row physics is in sweep_row.h.  This
// file is compiled once per vector instruction set, each copy in a
// namespace of its own (SWEEP_KERNEL); everything it defines stays inside
// the file (an unnamed namespace), so no copy can call code compiled for
// another set.
#include <time.h>

#include <algorithm>
#include <atomic>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "propagation/sweep_parts.h"
#include "propagation/sweep_row.h"
#include "propagation/wet.h"

#ifndef SWEEP_KERNEL
#error "SWEEP_KERNEL names the namespace of this copy of the kernel"
#endif

namespace propagation::SWEEP_KERNEL {

namespace {

using base::max_steps_per_pass;

// Seconds on the monotonic clock, for the threads' accounts (a C call: no
// inline library code that another kernel's copy could share).
double clock_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// What every walk of a pass shares; R the state's precision.
template <class R>
struct pass {
  const base::model_config& cfg;
  base::model_state& s;
  const metrics& m;
  int k;               // steps in the pass
  bool refresh;        // wet flags set here (a lone sweep leaves them to the caller)
  bool timed;          // each thread keeps an account of its time
  bool turn;           // the Coriolis term: rows keep their present v (keep_v)
  row_hook hook;
  double* const* snapshot;  // per step, or null
  const band_plan& bands;
  int nrow;
  levels<R> lv[max_steps_per_pass];
};

// The walk of one step up rows lo..hi, one row at a time.  Row lo (hi) is
// an edge when the row below (above) it is done by another walk: it goes to
// an edge buffer and is committed by the walk that fills the wedge.  Wet
// flags of rows wet_lo..wet_hi are set by this walk, just before their first
// use.
template <class R>
struct walk {
  int step, lo, hi;
  bool first_edge, last_edge;
  int wet_lo, wet_hi;
  sweep_workspace::rows::level<R> r;
  R* first;  // edge buffers (z, u, v rows), or null
  R* last;
};

// The wet flags of row j for the walk's step, where the walk sets them,
// and with `weights_too` its upwind weights (which a row otherwise takes
// from the row below it, sweep_row.h).
template <class R>
void prepare_row(pass<R>& p, const walk<R>& w, int j, bool weights_too) {
  if (j < 1 || j > p.nrow) return;
  if (p.refresh && j >= w.wet_lo && j <= w.wet_hi) wet_flags_of_row(p.cfg, p.s.wet.data(), j, p.lv[w.step].zp);
  if (weights_too) weights(p.cfg, p.s, p.lv[w.step], j, w.r.weight(j % 3));
}

// With the Coriolis term: row j's present v, before the row overwrites it,
// for the row above (row_cells).
template <class R>
void keep_v(const pass<R>& p, const walk<R>& w, int j) {
  if (!p.turn) return;
  const R* vp = p.lv[w.step].vp + p.cfg.grid.at(0, j);
  std::copy(vp, vp + p.cfg.grid.stride(), w.r.v_row(j));
}

template <class R>
void start(pass<R>& p, const walk<R>& w) {
  // Row lo - 1 may be the ring (row 0), whose v is 0.
  keep_v(p, w, w.lo - 1);
  prepare_row(p, w, w.lo - 1, true);
  prepare_row(p, w, w.lo, true);
  // Row 0 is the ring, whose fluxes the first row (not an inner row) never reads.
  if (w.lo - 1 >= 1)
    north_fluxes(p.cfg, p.lv[w.step], w.lo - 1, w.r.weight((w.lo - 1) % 3), w.r.weight(w.lo % 3), w.r.flux());
}

// Row j of the walk (rows lo..j-1 done); returns the row's maximum.
template <class R>
double advance(pass<R>& p, const walk<R>& w, int j) {
  const levels<R>& L = p.lv[w.step];
  const auto& win = p.cfg.window;
  // Row j + 1's wet flags, where this walk sets them, are judged by the
  // cells of row j as they go (sweep_row.h), which read them first.
  const bool fresh_north = p.refresh && j + 1 >= w.wet_lo && j + 1 <= w.wet_hi && j + 1 >= win.js && j + 1 <= win.jn;
  if (!fresh_north) prepare_row(p, w, j + 1, false);
  if (j >= win.js && j <= win.jn) {
    if constexpr (std::is_same_v<R, double>) {
      if (p.hook.run) p.hook.run(p.hook.ctx, p.cfg, p.s, w.step, j, L.zb);
    } else {
      if (p.hook.run_single) p.hook.run_single(p.hook.ctx, p.cfg, p.s, w.step, j, L.zb);
    }
  }
  // Edge rows keep their filtered level in the edge buffer, for the wedge,
  // which commits it; every other row puts it in place (row_cells).
  R* f = j == w.lo && w.first_edge ? w.first : j == w.hi && w.last_edge ? w.last : nullptr;
  double* snapshot = p.snapshot ? p.snapshot[w.step] : nullptr;
  keep_v(p, w, j);
  const double top = row(p.cfg, p.s, L, p.m, j, w.r.weight(j % 3), w.r.weight((j + 1) % 3), w.r.flux(), f,
                         snapshot, w.r.v_row(j - 1), fresh_north);
  const R* fz = f ? f : L.zp + p.cfg.grid.at(0, j);
  base::row_surface seen;
  if constexpr (std::is_same_v<R, double>)
    seen.d = fz;
  else
    seen.f = fz;
  if (p.hook.done && j >= win.js && j <= win.jn) p.hook.done(p.hook.done_ctx, p.s, w.step, j, seen);
  return top;
}

// Band b's trapezoid: step s covers its rows but 2s + 1 at each side that
// borders another band, all steps walked together as a staircase.  The
// walk of each step sets the wet flags of the rows it reads, lo - 1 ..
// hi + 1: rows of this band alone, so no other walk reads them meanwhile
// and no thread needs to wait for another before the bands.
template <class R>
void band(pass<R>& p, int b, sweep_workspace::rows& r, sweep_workspace::edges& e, double* top) {
  const int a = p.bands.first(b), z = p.bands.last(b);
  const bool below = b > 0, above = b < p.bands.count - 1;
  walk<R> walks[max_steps_per_pass];
  for (int s = 0; s < p.k; ++s) {
    const int lo = below ? a + 2 * s + 1 : a, hi = above ? z - 2 * s - 1 : z;
    walks[s] = walk<R>{s, lo, hi, below, above, lo - 1, hi + 1, r.step<R>(s), e.first<R>(s), e.last<R>(s)};
  }
  const int tau_end = above ? z : p.nrow + 2 * (p.k - 1);
  for (int tau = a; tau <= tau_end; ++tau)
    for (int s = 0; s < p.k; ++s) {
      const walk<R>& w = walks[s];
      const int j = tau - 2 * s;
      if (j < w.lo || j > w.hi) continue;
      if (j == w.lo) start(p, w);
      const double t = advance(p, w, j);
      if (t > top[s]) top[s] = t;
    }
}

// The wedge between band b - 1 and band b: at step s the 4s + 2 rows the
// two trapezoids left out (their wet flags are set by this walk but for the
// outermost two, which the bands set), and the commits of their edge rows.
template <class R>
void wedge(pass<R>& p, int b, sweep_workspace::rows& r, sweep_workspace::edges& below,
           sweep_workspace::edges& above, double* top) {
  const int last = p.bands.last(b - 1), first = p.bands.first(b);
  for (int s = 0; s < p.k; ++s) {
    const levels<R>& L = p.lv[s];
    const int lo = last - 2 * s, hi = first + 2 * s;
    const walk<R> w{s, lo, hi, false, false, lo + 1, hi - 1, r.step<R>(s), nullptr, nullptr};
    start(p, w);
    for (int j = lo; j <= hi; ++j) {
      const double t = advance(p, w, j);
      if (t > top[s]) top[s] = t;
    }
    commit(p.cfg.grid, L, last - 2 * s - 1, below.last<R>(s));
    commit(p.cfg.grid, L, first + 2 * s + 1, above.first<R>(s));
  }
}

// Bands handed out one at a time as the threads come free; a wedge is filled
// as soon as both its bands are done, by the thread that finished the second
// of them, while their rows may still be in its cache, instead of after a
// wait for every band.  A thread marks its band done and then looks at the
// neighbours; of two threads finishing neighbouring bands at once, at least
// one sees both done, and the exchange lets only one of them take the wedge.
// The rows a wedge touches lie at least band_rows - 4 max_steps_per_pass - 2
// rows away from any other band's, so a wedge may run beside other bands.
template <class R>
void bands_and_wedges(pass<R>& p, sweep_workspace& ws, pass_flags& done, sweep_workspace::rows& r, double* tops) {
  thread_times& t = r.time;
  const int nbands = p.bands.count;
  for (;;) {
    const int b = done.next.fetch_add(1);
    if (b >= nbands) return;
    const double t0 = p.timed ? clock_now() : 0.0;
    band(p, b, r, ws.edges_of(b), tops);
    done.done[b].store(true);
    if (p.timed) {
      r.finished = clock_now();
      t.bands += r.finished - t0;
      ++t.band_count;
    }
    for (const int w : {b, b + 1})
      if (w >= 1 && w < nbands && done.done[w - 1].load() && done.done[w].load() && !done.taken[w].exchange(true)) {
        const double t1 = p.timed ? clock_now() : 0.0;
        wedge(p, w, r, ws.edges_of(w - 1), ws.edges_of(w), tops);
        if (p.timed) {
          r.finished = clock_now();
          t.wedges += r.finished - t1;
          ++t.wedge_count;
        }
      }
  }
}

template <class R>
double run_steps(pass<R>& p, sweep_workspace& ws, double* top) {
  double tops[max_steps_per_pass] = {};
  pass_flags& done = ws.flags();
  done.clear();
  const int nthreads = std::min(sweep_workspace::max_threads(), ws.threads());
  const double start = p.timed ? clock_now() : 0.0;
#pragma omp parallel num_threads(nthreads) reduction(max : tops)
  {
#ifdef _OPENMP
    sweep_workspace::rows& r = ws.for_thread(omp_get_thread_num());
#else
    sweep_workspace::rows& r = ws.for_thread(0);
#endif
    if (p.timed) {
      r.finished = clock_now();
      r.time.waking += r.finished - start;
    }
    bands_and_wedges(p, ws, done, r, tops);
  }
  if (p.timed) {
    // A thread that the pass did not wake (fewer threads now) has nothing to add.
    const double end = clock_now();
    for (int t = 0; t < nthreads; ++t) {
      sweep_workspace::rows& r = ws.for_thread(t);
      if (r.finished >= start) r.time.waiting += end - r.finished;
    }
  }
  // The caller exchanges the level arrays after the pass (see sweep.cpp).
  if (top)
    for (int s = 0; s < p.k; ++s) top[s] = tops[s];
  return tops[0];
}

}  // namespace

namespace {

template <class R>
double pass_in(const base::model_config& cfg, base::model_state& s, const metrics& m, sweep_workspace& ws, int k,
               bool refresh, row_hook hook, double* const* snapshot, double* top) {
  pass<R> p{cfg, s, m, k, refresh, ws.keeps_times(), m.turn, hook, snapshot, ws.bands(), cfg.grid.nrow(), {}};
  for (int i = 0; i < k; ++i) p.lv[i] = levels_of<R>(s, i);
  return run_steps(p, ws, top);
}

}  // namespace

// The state's precision picks the copy of the pass.
double run_pass(const base::model_config& cfg, base::model_state& s, const metrics& m, sweep_workspace& ws, int k,
                bool refresh, row_hook hook, double* const* snapshot, double* top) {
  if (s.single_precision) return pass_in<float>(cfg, s, m, ws, k, refresh, hook, snapshot, top);
  return pass_in<double>(cfg, s, m, ws, k, refresh, hook, snapshot, top);
}

}  // namespace propagation::SWEEP_KERNEL
