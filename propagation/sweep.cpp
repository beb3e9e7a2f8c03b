// One pass over the grid per time step.  For each row the momentum,
// continuity, damping and filter formulas run cell by cell; the future level
// goes straight into the storage of the previous level (a cell's future
// value needs only its own previous value), and the filtered present level
// is held back in a row buffer until the rows next to it no longer need the
// unfiltered one: the row above reads it in its continuity and momentum
// updates, so row j is committed once row j + 1 is done.  The rows are cut
// into a fixed number of blocks that the threads take one at a time, as each
// becomes free (a thread that the system holds back for a while, because
// another process wants its core, simply takes fewer blocks); the first and
// last rows of a block border other blocks and are committed after a
// barrier.  Every cell's arithmetic is the same whatever the split, so the
// bits do not depend on the number of threads nor on who took which block.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "propagation/continuity.h"
#include "propagation/filter.h"
#include "propagation/momentum.h"
#include "propagation/stages.h"

namespace propagation {

using base::at;
using base::ncells;
using base::nx;

double row_spacing(float lat) {
  // 0.01745328 (single) is slightly below pi/180; kept as the model has it.
  const float a = 0.01745328f * lat;
  const float c = std::cos(a);
  return double((111111.76f * c) * base::spacing);
}

metrics make_metrics(const base::model_state& s) {
  metrics m;
  for (int j = 1; j <= ncells; ++j) {
    m.dx[j] = row_spacing(s.lat[j]);
    m.cx[j] = 2.0 / m.dx[j];
  }
  return m;
}

namespace {

// Rows per block: small enough that two or three threads share the rows
// evenly when one of them is slowed down, large enough that the rows
// recomputed at block borders (the upwind weights) and the deferred commits
// stay a small part of the pass.
constexpr int block_rows = 40;
constexpr int nblocks = (ncells + block_rows - 1) / block_rows;

}  // namespace

// A thread's rolling rows.
struct sweep_workspace::rows {
  double weight[3][nx];   // upwind weights of rows j-1, j, j+1 (by j mod 3)
  double roll[2][3][nx];  // filtered z, u, v of the block's inner rows (by j mod 2)
};

// Filtered z, u, v of the first and last row of every block, kept until all
// blocks are done.
struct sweep_workspace::edges {
  double first[3][nx];
  double last[3][nx];
};

int sweep_workspace::max_threads() {
#ifdef _OPENMP
  return omp_get_max_threads();
#else
  return 1;
#endif
}

sweep_workspace::sweep_workspace(int threads) : edges_(std::make_unique<edges[]>(nblocks)) {
  rows_.resize(std::size_t(std::max(threads, 1)));
  for (auto& r : rows_) r = std::make_unique<rows>();
}

sweep_workspace::~sweep_workspace() = default;

sweep_workspace::edges& sweep_workspace::edges_of(int block) { return edges_[std::size_t(block)]; }

namespace {

void weights(const base::model_state& s, int j, double* w) {
  const std::size_t o = at(0, j);
  const float* depth = s.depth.data() + o;
  const double* zp = s.zp.data() + o;
  const float* wet = s.wet.data() + o;
  for (int i = 1; i <= ncells; ++i) w[i] = upwind_weight(depth[i], zp[i], wet[i]);
}

// Cells i0..i1 of row j: future level into the previous-level storage,
// filtered present level into fz, fu, fv.
template <bool Inner, bool East, bool West, bool North, bool South>
void cells(base::model_state& s, const metrics& m, int j, int i0, int i1,
           const double* __restrict ws, const double* __restrict wc, const double* __restrict wn,
           double* __restrict fz, double* __restrict fu, double* __restrict fv) {
  const base::window_record& w = s.window;
  const std::size_t o = at(0, j);
  const double* __restrict zpc = s.zp.data() + o;
  const double* __restrict zpn = zpc + nx;
  const double* __restrict upc = s.up.data() + o;
  const double* __restrict vpc = s.vp.data() + o;
  const double* __restrict vps = vpc - nx;
  const float* __restrict wetc = s.wet.data() + o;
  const float* __restrict wetn = wetc + nx;
  double* __restrict zb = s.zb.data() + o;
  double* __restrict ub = s.ub.data() + o;
  double* __restrict vb = s.vb.data() + o;
  const double dx = m.dx[j], cx = m.cx[j];
  const int nbe = w.nbe, nbw = w.nbw, nbn = w.nbn, nbs = w.nbs;
  // Each cell writes only its own elements, and the arrays read at the
  // neighbours (present level, weights, wet flags) are never written here.
#pragma GCC ivdep
  for (int i = i0; i <= i1; ++i) {
    double uf = face_velocity(ub[i], zpc[i], zpc[i + 1], wetc[i], wetc[i + 1], dx);
    double vf = face_velocity(vb[i], zpc[i], zpn[i], wetc[i], wetn[i], dy);
    // The outermost ring of the future surface is never computed: it stays 0.
    double zf = 0.0;
    if (Inner) {
      const double fe = face_flux(upc[i], wc[i], wc[i + 1]);
      const double fw = face_flux(upc[i - 1], wc[i - 1], wc[i]);
      const double fn = face_flux(vpc[i], wc[i], wn[i]);
      const double fs = face_flux(vps[i], ws[i], wc[i]);
      zf = future_surface(zb[i], fe, fw, fn, fs, cx);
    }
    // Sponge bands, in the order east, west, north, south.
    if (East) {
      zf = band_scale(zf, ncells - i, nbe);
      uf = band_scale(uf, ncells - i, nbe);
    }
    if (West) {
      zf = band_scale(zf, i, nbw);
      uf = band_scale(uf, i, nbw);
    }
    if (North) {
      zf = band_scale(zf, ncells - j, nbn);
      vf = band_scale(vf, ncells - j, nbn);
    }
    if (South) {
      zf = band_scale(zf, j, nbs);
      vf = band_scale(vf, j, nbs);
    }
    fu[i] = asselin(uf, upc[i], ub[i]);
    fv[i] = asselin(vf, vpc[i], vb[i]);
    fz[i] = asselin(zf, zpc[i], zb[i]);
    ub[i] = uf;
    vb[i] = vf;
    zb[i] = zf;
  }
}

// Picks the instantiation for a segment's band membership.
using cells_fn = void (*)(base::model_state&, const metrics&, int, int, int, const double*,
                          const double*, const double*, double*, double*, double*);

template <int... K>
constexpr std::array<cells_fn, sizeof...(K)> cells_table(std::integer_sequence<int, K...>) {
  return {&cells<bool(K & 16), bool(K & 8), bool(K & 4), bool(K & 2), bool(K & 1)>...};
}

cells_fn pick_cells(bool inner, bool east, bool west, bool north, bool south) {
  static constexpr auto table = cells_table(std::make_integer_sequence<int, 32>{});
  return table[std::size_t(inner) * 16 + std::size_t(east) * 8 + std::size_t(west) * 4 +
               std::size_t(north) * 2 + std::size_t(south)];
}

// Row j, split into column segments on which the band membership and the
// ring are constant, so the inner loops carry no per-cell tests.
double row(base::model_state& s, const metrics& m, int j, const double* ws, const double* wc,
           const double* wn, double (&f)[3][nx], double* z2) {
  const base::window_record& w = s.window;
  const bool north = w.nbn > 0 && j >= ncells - w.nbn;
  const bool south = w.nbs > 0 && j <= w.nbs;
  const bool inner_row = j >= 2 && j <= ncells - 1;
  // Segment starts: the ring columns, the end of the west band, the start of
  // the east band; then the sentinel one past the last column.
  int cuts[6] = {1, 2, ncells, ncells + 1, ncells + 1, ncells + 1};
  if (w.nbw > 0 && w.nbw + 1 <= ncells) cuts[4] = w.nbw + 1;
  if (w.nbe > 0) cuts[5] = std::max(1, ncells - w.nbe);
  for (int a = 1; a < 6; ++a)  // insertion sort of six numbers
    for (int b = a; b > 0 && cuts[b - 1] > cuts[b]; --b) std::swap(cuts[b - 1], cuts[b]);
  const int ncut = 6;
  for (int k = 0; k + 1 < ncut; ++k) {
    const int i0 = cuts[k], i1 = cuts[k + 1] - 1;
    if (i1 < i0) continue;
    const bool east = w.nbe > 0 && i0 >= ncells - w.nbe;
    const bool west = w.nbw > 0 && i1 <= w.nbw;
    const bool inner = inner_row && i0 >= 2 && i1 <= ncells - 1;
    pick_cells(inner, east, west, north, south)(s, m, j, i0, i1, ws, wc, wn, f[0], f[1], f[2]);
  }

  // Running maximum over the wet cells.  Only a positive value can raise the
  // running maximum (it starts at 0), and positive doubles order like their
  // bit patterns read as integers, so an integer maximum, which vectorises,
  // finds it exactly; NaN and values <= 0 never count, as with a > test.
  const std::size_t o = at(0, j);
  const float* wet = s.wet.data() + o;
  const double* fz = f[0];
  std::int64_t best = 0;
  for (int i = 1; i <= ncells; ++i) {
    std::int64_t b;
    std::memcpy(&b, &fz[i], sizeof b);
    b = wet[i] > 0.5f && fz[i] > 0.0 ? b : 0;
    best = b > best ? b : best;
  }
  double top;
  std::memcpy(&top, &best, sizeof top);

  // Window rows: the snapshot surface (filtered height on wet cells, land
  // height in km on dry ones) and its maximum per cell.
  if (j >= w.js && j <= w.jn) {
    const float* depth = s.depth.data() + o;
    double* umax = s.umax.data() + o;
    // Filtered height on wet cells, land height in km (formed in single
    // precision) on dry ones; selected bitwise so the loops vectorise.
    auto z2_of = [&](int i) {
      const double land = double(-(depth[i] / 1000.0f));
      std::int64_t a, b;
      std::memcpy(&a, &fz[i], sizeof a);
      std::memcpy(&b, &land, sizeof b);
      const std::int64_t keep = -std::int64_t(wet[i] >= 0.5f);
      const std::int64_t bits = (a & keep) | (b & ~keep);
      double v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    };
    for (int i = w.iw; i <= w.ie; ++i) {
      const double v = z2_of(i), m = umax[i];
      umax[i] = v > m ? v : m;
    }
    if (z2) {
      double* out = z2 + std::size_t(w.jn - j) * std::size_t(w.ncol) - std::size_t(w.iw);
      for (int i = w.iw; i <= w.ie; ++i) out[i] = z2_of(i);
    }
  }
  return top;
}

void commit(base::model_state& s, int j, const double (&f)[3][nx]) {
  const std::size_t o = at(1, j);
  std::memcpy(s.zp.data() + o, &f[0][1], ncells * sizeof(double));
  std::memcpy(s.up.data() + o, &f[1][1], ncells * sizeof(double));
  std::memcpy(s.vp.data() + o, &f[2][1], ncells * sizeof(double));
}

// Rows a..b of one block.  Inner rows are committed as soon as the row above
// them is done; the first and the last row go to the block's edge buffers.
double block(base::model_state& s, const metrics& m, int a, int b, sweep_workspace::rows& r,
             sweep_workspace::edges& e, double* z2) {
  double top = 0.0;
  if (a > 1) weights(s, a - 1, r.weight[(a - 1) % 3]);
  weights(s, a, r.weight[a % 3]);
  for (int j = a; j <= b; ++j) {
    if (j < ncells) weights(s, j + 1, r.weight[(j + 1) % 3]);
    double(&f)[3][nx] = j == a ? e.first : j == b ? e.last : r.roll[j & 1];
    const double rt = row(s, m, j, r.weight[(j + 2) % 3], r.weight[j % 3], r.weight[(j + 1) % 3], f, z2);
    if (rt > top) top = rt;
    // Row j - 1 is no longer read by anyone once row j is done.
    if (j - 1 > a) commit(s, j - 1, r.roll[(j - 1) & 1]);
  }
  return top;
}

}  // namespace

double sweep(base::model_state& s, const metrics& m, sweep_workspace& ws, double* z2) {
  double top = 0.0;
  [[maybe_unused]] const int nthreads = std::min(sweep_workspace::max_threads(), ws.threads());
#pragma omp parallel num_threads(nthreads) reduction(max : top)
  {
#ifdef _OPENMP
    sweep_workspace::rows& r = ws.for_thread(omp_get_thread_num());
#else
    sweep_workspace::rows& r = ws.for_thread(0);
#endif
#pragma omp for schedule(dynamic, 1)
    for (int k = 0; k < nblocks; ++k) {
      const int a = 1 + k * block_rows, b = std::min(ncells, a + block_rows - 1);
      const double bt = block(s, m, a, b, r, ws.edges_of(k), z2);
      if (bt > top) top = bt;
    }
    // All blocks are done: nobody reads the unfiltered present level any more.
#pragma omp for schedule(dynamic, 1)
    for (int k = 0; k < nblocks; ++k) {
      const int a = 1 + k * block_rows, b = std::min(ncells, a + block_rows - 1);
      sweep_workspace::edges& e = ws.edges_of(k);
      commit(s, a, e.first);
      if (b > a) commit(s, b, e.last);
    }
  }
  // Rotation: the filtered present level becomes the previous one, the
  // damped future level the present one.
  std::swap(s.zb, s.zp);
  std::swap(s.ub, s.up);
  std::swap(s.vb, s.vp);
  return top;
}

}  // namespace propagation
