// The physics of one row of one step of the sweep: momentum, continuity,
// sponge bands and time filter cell by cell, then the row's running maximum,
// the snapshot surface and the maxima of the window.  Which rows run when,
// and on which thread, is the schedule's business (sweep_schedule.cpp, the
// only file that includes this one): it is compiled once per vector
// instruction set, each copy in the namespace SWEEP_KERNEL, and everything
// here stays inside that copy (an unnamed namespace).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "propagation/continuity.h"
#include "propagation/filter.h"
#include "propagation/lanes.h"
#include "propagation/momentum.h"
#include "propagation/sweep.h"
#include "propagation/wet.h"

#ifndef SWEEP_KERNEL
#error "SWEEP_KERNEL names the namespace of this copy of the kernel"
#endif

namespace propagation::SWEEP_KERNEL {

namespace {


// The level arrays of one step of a pass.  The levels are exchanged at every
// step, so at the even steps of a pass the arrays named zb, ub, vb hold the
// previous level and at the odd ones the present level.
// R: the state's precision, double or float (base::model_state::single).
template <class R>
struct levels {
  R *zb, *zp, *ub, *up, *vb, *vp;
};

template <class R>
levels<R> levels_of(base::model_state& s, int step) {
  levels<R> L;
  if constexpr (std::is_same_v<R, double>)
    L = {s.zb.data(), s.zp.data(), s.ub.data(), s.up.data(), s.vb.data(), s.vp.data()};
  else
    L = {s.single.zb.data(), s.single.zp.data(), s.single.ub.data(), s.single.up.data(), s.single.vb.data(),
         s.single.vp.data()};
  if (step % 2 == 1) {
    std::swap(L.zb, L.zp);
    std::swap(L.ub, L.up);
    std::swap(L.vb, L.vp);
  }
  return L;
}

template <class R>
void weights(const base::model_config& cfg, const base::model_state& s, const levels<R>& L, int j, R* w) {
  const std::size_t o = cfg.grid.at(0, j);
  const float* depth = cfg.depth.data() + o;
  const R* zp = L.zp + o;
  const float* wet = s.wet.data() + o;
  const int ncol = cfg.grid.ncol();
  for (int i = 1; i <= ncol; ++i) w[i] = upwind_weight(R(depth[i]), zp[i], R(wet[i]));
}

// What the cells of row j read and write: the present level of the row and
// of its neighbours, the upwind weights (weights above) of row j and those
// of row j + 1, which the cells form as they go (from the present level and
// wet flags of row j + 1 that the momentum reads too), the wet flags of
// rows j and j + 1 and the depths of row j + 1, the fluxes through the south faces,
// the previous level (overwritten by the future one) and the filtered
// present level fz, fu, fv; the row's metrics and its distances to the
// sponge bands.
//
// The flux through a cell's south face is the flux through the north face
// of the cell below, the same operation on the same values (the v between
// them and the upwind weights of the two), so each row takes the fluxes
// the row below left in `flux` and leaves its own there for the row above.
// Once row j is done, no other row of the step reads its present level,
// so its filtered level may go straight into the present level (fz = zpc,
// fu = upc, fv = vpc); but for the rows at the edge of a band, whose
// unfiltered present level the wedge beside them reads later, which keep
// the filtered level in an edge buffer.  A cell reads the present z and u
// of its neighbours to the east before they are overwritten; the u of its
// neighbour to the west (the flux through its west face) is carried over
// from that cell (`west`).
//
// With the Coriolis term a face's turn reads the present u of row j + 1
// (upn, untouched until that row's turn) and the present v of row j - 1,
// which row j - 1 has overwritten by then: the schedule keeps a copy of
// each row's present v before the row runs (vsouth, row j - 1's).
// The levels, metrics and counts in the state's precision R.
template <class R>
struct row_cells {
  const R *zpc, *zpn, *upc, *vpc, *weight_c;
  R *weight_n, *flux;
  const float *wetc, *depthc, *depthn;
  float* wetn;
  R *zb, *ub, *vb, *fz, *fu, *fv;
  const R *upn, *vsouth;
  R dx, cx, dy, cy, two_dt, cn, cs, tu, tv;
  R ncol, north, south;                // ncol; nrow - j and j: the rows to the north and south edges
  R nbe, nbw, nbn, nbs;                // band widths
  int last_col;                        // ncol, as a column index
  bool open, south_edge, north_edge;   // the open boundary; row 1, row nrow
};

// f: the edge buffer (z, u, v rows of the storage width), or null: the
// filtered level in place.
template <class R>
row_cells<R> row_cells_of(const base::model_config& cfg, base::model_state& s, const levels<R>& L,
                          const metrics& m, int j, const R* weight_c, R* weight_n, R* flux, R* f, const R* vsouth) {
  const base::window& w = cfg.window;
  const std::size_t nx = std::size_t(cfg.grid.stride()), o = cfg.grid.at(0, j);
  const bool sphere = m.form == base::scheme::spherical;
  const bool turn = m.turn;
  const int nrow = cfg.grid.nrow();
  R* fz = f ? f : L.zp + o;
  R* fu = f ? f + nx : L.up + o;
  R* fv = f ? f + 2 * nx : L.vp + o;
  return row_cells<R>{L.zp + o, L.zp + o + nx, L.up + o, L.vp + o, weight_c, weight_n, flux,
                      s.wet.data() + o, cfg.depth.data() + o, cfg.depth.data() + o + nx, s.wet.data() + o + nx,
                      L.zb + o, L.ub + o, L.vb + o, fz, fu, fv, L.up + o + nx, vsouth,
                      R(m.dx[j]), R(m.cx[j]), R(m.dy), R(m.cy), R(m.two_dt), R(sphere ? m.cn[j] : 0.0),
                      R(sphere ? m.cs[j] : 0.0), R(turn ? m.tu[j] : 0.0), R(turn ? m.tv[j] : 0.0),
                      R(cfg.grid.ncol()), R(nrow - j), R(j),
                      R(w.nbe), R(w.nbw), R(w.nbn), R(w.nbs),
                      cfg.grid.ncol(), cfg.open_boundary, j == 1, j == nrow};
}

// The fluxes through the north faces of row j (present v, upwind weights
// w of row j and wn of row j + 1) into flux: what the first row of a walk
// takes from the row below it.
template <class R>
void north_fluxes(const base::model_config& cfg, const levels<R>& L, int j, const R* w, const R* wn, R* flux) {
  const R* vp = L.vp + cfg.grid.at(0, j);
  const int ncol = cfg.grid.ncol();
  for (int i = 1; i <= ncol; ++i) flux[i] = face_flux(vp[i], w[i], wn[i]);
}

// The wave speed c = sqrt(g h) of cells i (.. i + lanes - 1) on their
// still-water depth, and c / h; both 0 on a dry cell or where the sea floor
// is not below the still water.
template <class V, class R = scalar<V>>
[[gnu::always_inline]] inline void edge_speed(const row_cells<R>& r, int i, V& c, V& c_over_h) {
  if constexpr (is_vector<V>) {
    for (int k = 0; k < lanes_of<R>; ++k) {
      R ck = 0, sk = 0;
      edge_speed<R>(r, i + k, ck, sk);
      c[k] = ck;
      c_over_h[k] = sk;
    }
  } else {
    const R h = R(r.depthc[i]);
    c = 0;
    c_over_h = 0;
    if (r.wetc[i] == 1.0f && h > R(0)) {
      c = std::sqrt(R(g) * h);
      c_over_h = c / h;
    }
  }
}

// An outermost cell of the grid with the open boundary (continuity.h):
// its fluxes through inner faces as everywhere, those through its faces on
// the edge radiated, the outward velocity on its own east and north faces
// where they lie on the edge.  A vector of cells lies within a row's inner
// columns, so only one cell by itself has a west or east edge face.
template <class V, bool Sphere, class R = scalar<V>>
[[gnu::always_inline]] inline V open_edge(const row_cells<R>& r, int i, V zb, V up, V west, V wc, V fn, V& uf,
                                          V& vf) {
  const bool w_edge = !is_vector<V> && i == 1, e_edge = !is_vector<V> && i == r.last_col;
  const V fe = e_edge ? V{} : face_flux(up, wc, load<V>(r.weight_c + i + 1));
  const V fw = w_edge ? V{} : face_flux(west, load<V>(r.weight_c + i - 1), wc);
  const V fs = r.south_edge ? V{} : load<V>(r.flux + i);
  const V fni = r.north_edge ? V{} : fn;
  V rest;
  if constexpr (Sphere)
    rest = future_surface_sphere(zb, fe, fw, fni, fs, r.cx, r.cn, r.cs);
  else
    rest = future_surface(zb, fe, fw, fni, fs, r.cx, r.cy);
  V c, c_over_h;
  edge_speed<V>(r, i, c, c_over_h);
  // The edge faces in the order west, east, south, north.
  V a = V{};
  if (w_edge) a = a + c * r.cx;
  if (e_edge) a = a + c * r.cx;
  if (r.south_edge) a = a + c * (Sphere ? r.cs : r.cy);
  if (r.north_edge) a = a + c * (Sphere ? r.cn : r.cy);
  const V zf = open_edge_surface(rest, zb, a);
  if (e_edge) uf = open_edge_velocity(zf, zb, c_over_h);
  if (r.north_edge) vf = open_edge_velocity(zf, zb, c_over_h);
  return zf;
}

// v into p .. p + lanes - 1, or (Part) into its first `count` elements only.
template <bool Part, class V, class R>
[[gnu::always_inline]] inline void put(R* p, V v, int count) {
  if constexpr (Part)
    store_first(p, v, count);
  else
    store(p, v);
}

// Cell i of the row (V = R, a double or a float), or the cells i onward
// of one vector (V = vec<R>), with their present u and that of the cells west of them: future level
// into the previous-level storage, filtered present level into fz, fu, fv.
// Returns the filtered surface where the cell is wet and it is positive,
// else +0.0: what may raise the row's running maximum.  Sphere: the
// continuity with the cos(latitude) metric (continuity.h); Turn: the
// Coriolis term (momentum.h).  Fresh: the cells also judge the cells north
// of them wet or dry for the step (wet.h's rule on their present level), as
// the walk would have done just before the row, and leave the flags for
// the row above.  Part: a vector of which only the first `count` lanes are
// cells of the run (its last, short one): only those lanes are stored (put).
template <class V, bool Sphere, bool Turn, bool Inner, bool East, bool West, bool North, bool South,
          bool Fresh, bool Part = false, class R = scalar<V>>
[[gnu::always_inline]] inline V cell(const row_cells<R>& r, int i, V up, V west, int count = 0) {
  const V zp = load<V>(r.zpc + i), wet = load<V>(r.wetc + i);
  const V ub = load<V>(r.ub + i), vb = load<V>(r.vb + i), zb = load<V>(r.zb + i);
  const V vp = load<V>(r.vpc + i);
  const V zpn = load<V>(r.zpn + i), depthn = load<V>(r.depthn + i);
  V wetn;
  if constexpr (Fresh) {
    wetn = pick(dry_column<R>(depthn, zpn), V{}, splat<V>(R(1)));
    store_flags<Part>(r.wetn + i, wetn, count);
  } else {
    wetn = load<V>(r.wetn + i);
  }
  V uf, vf;
  if constexpr (Turn) {
    const V v_around = four_face_mean(vp, load<V>(r.vpc + i + 1), load<V>(r.vsouth + i), load<V>(r.vsouth + i + 1));
    const V u_around = four_face_mean(west, up, load<V>(r.upn + i - 1), load<V>(r.upn + i));
    uf = face_velocity(ub, zp, load<V>(r.zpc + i + 1), wet, load<V>(r.wetc + i + 1), r.dx, r.two_dt,
                       V(r.tu * v_around));
    vf = face_velocity(vb, zp, zpn, wet, wetn, r.dy, r.two_dt, V(-(r.tv * u_around)));
  } else {
    uf = face_velocity(ub, zp, load<V>(r.zpc + i + 1), wet, load<V>(r.wetc + i + 1), r.dx, r.two_dt);
    vf = face_velocity(vb, zp, zpn, wet, wetn, r.dy, r.two_dt);
  }
  // The outermost ring of the future surface is not computed but on an
  // open boundary: it stays 0.
  V zf = V{};
  const V wc = load<V>(r.weight_c + i);
  // The upwind weight of the cell to the north, from the present level and
  // the wet flags the momentum reads there too; the row above takes it.
  const V wn = upwind_weight(depthn, zpn, wetn);
  put<Part>(r.weight_n + i, wn, count);
  const V fn = face_flux(vp, wc, wn);
  if constexpr (Inner) {
    const V fe = face_flux(up, wc, load<V>(r.weight_c + i + 1));
    const V fw = face_flux(west, load<V>(r.weight_c + i - 1), wc);
    const V fs = load<V>(r.flux + i);
    if constexpr (Sphere)
      zf = future_surface_sphere(zb, fe, fw, fn, fs, r.cx, r.cn, r.cs);
    else
      zf = future_surface(zb, fe, fw, fn, fs, r.cx, r.cy);
  } else {
    if (r.open) zf = open_edge<V, Sphere>(r, i, zb, up, west, wc, fn, uf, vf);
  }
  // Sponge bands, in the order east, west, north, south.
  if constexpr (East) {
    const V n = r.ncol - columns<V>(i);
    zf = band_scale(zf, n, r.nbe);
    uf = band_scale(uf, n, r.nbe);
  }
  if constexpr (West) {
    const V n = columns<V>(i);
    zf = band_scale(zf, n, r.nbw);
    uf = band_scale(uf, n, r.nbw);
  }
  if constexpr (North) {
    zf = band_scale(zf, r.north, r.nbn);
    vf = band_scale(vf, r.north, r.nbn);
  }
  if constexpr (South) {
    zf = band_scale(zf, r.south, r.nbs);
    vf = band_scale(vf, r.south, r.nbs);
  }
  const V fz = asselin(zf, zp, zb);
  put<Part>(r.fu + i, asselin(uf, up, ub), count);
  put<Part>(r.fv + i, asselin(vf, vp, vb), count);
  put<Part>(r.fz + i, fz, count);
  put<Part>(r.ub + i, uf, count);
  put<Part>(r.vb + i, vf, count);
  put<Part>(r.zb + i, zf, count);
  put<Part>(r.flux + i, fn, count);
  if constexpr (Part)
    return pick((wet > 0.5) & (fz > 0.0) & (columns<V>(0) < R(count)), fz, V{});
  else
    return pick((wet > 0.5) & (fz > 0.0), fz, V{});
}

// Cells i0..i1 of the row, a vector at a time, the last few as one short
// vector (one by one at the ring columns), `west` the present u of cell
// i0 - 1; returns their running maximum (see
// row), as a double whatever the precision (exact).  Each cell writes only its own elements and those of the present
// level that no cell after it reads.
template <class R, bool Sphere, bool Turn, bool Inner, bool East, bool West, bool North, bool South, bool Fresh>
double cells_of(const row_cells<R>& row, int i0, int i1, R west) {
  using V = vec<R>;
  constexpr int n = lanes_of<R>;
  // A copy of its own, which no store through the row pointers can change,
  // so the pointers stay in registers.
  const row_cells<R> r = row;
  V top = {}, prev = V{} + west;
  int i = i0;
  for (; i + n - 1 <= i1; i += n) {
    const V up = load<V>(r.upc + i);
    const V t = cell<V, Sphere, Turn, Inner, East, West, North, South, Fresh>(r, i, up, shift_in(prev, up));
    top = pick(t > top, t, top);
    prev = up;
  }
  // The last few cells as one short vector, but at the grid's ring columns
  // (a run of one cell, whose faces on the edge only a cell by itself has).
  // Its lanes beyond the run read the row's next cells (or the storage's
  // slack: base::grid::storage), and store nothing.
  if (i <= i1 && i0 >= 2 && i1 < r.last_col) {
    const V up = load<V>(r.upc + i);
    const V t =
        cell<V, Sphere, Turn, Inner, East, West, North, South, Fresh, true>(r, i, up, shift_in(prev, up),
                                                                           i1 - i + 1);
    top = pick(t > top, t, top);
    i = i1 + 1;
  }
  R best = 0;
  for (int k = 0; k < n; ++k) best = pick(top[k] > best, top[k], best);
  R w = prev[n - 1];
  for (; i <= i1; ++i) {
    const R up = r.upc[i];
    const R t = cell<R, Sphere, Turn, Inner, East, West, North, South, Fresh>(r, i, up, w);
    best = pick(t > best, t, best);
    w = up;
  }
  return double(best);
}

// The cells i0..i1 with fresh flags: an inner segment's cells judge the
// cells north of them as they go; the ring's (a cell of the west or east
// ring column, or a row of the south ring) have theirs judged first, by the
// same rule on the same values (the present level of row j + 1, which the
// row does not change), so that the kernel has a copy of the fresh form
// for the inner cells alone.
template <class R, bool Sphere, bool Turn, bool Inner, bool East, bool West, bool North, bool South>
double cells(const row_cells<R>& row, int i0, int i1, R west, bool fresh) {
  if constexpr (Inner) {
    if (fresh) return cells_of<R, Sphere, Turn, Inner, East, West, North, South, true>(row, i0, i1, west);
  } else if (fresh) {
    for (int i = i0; i <= i1; ++i) row.wetn[i] = wet_flag(row.depthn[i], row.zpn[i]);
  }
  return cells_of<R, Sphere, Turn, Inner, East, West, North, South, false>(row, i0, i1, west);
}

// Picks the instantiation for a segment's band membership.
template <class R>
using cells_fn = double (*)(const row_cells<R>&, int, int, R, bool);

template <class R, int... K>
constexpr std::array<cells_fn<R>, sizeof...(K)> cells_table(std::integer_sequence<int, K...>) {
  return {&cells<R, bool(K & 64), bool(K & 32), bool(K & 16), bool(K & 8), bool(K & 4), bool(K & 2),
                 bool(K & 1)>...};
}

template <class R>
cells_fn<R> pick_cells(bool sphere, bool turn, bool inner, bool east, bool west, bool north, bool south) {
  static constexpr auto table = cells_table<R>(std::make_integer_sequence<int, 128>{});
  return table[std::size_t(sphere) * 64 + std::size_t(turn) * 32 + std::size_t(inner) * 16 +
               std::size_t(east) * 8 + std::size_t(west) * 4 + std::size_t(north) * 2 + std::size_t(south)];
}

// The snapshot surface of cells i (.. i + lanes - 1) of a window row:
// the filtered height on wet cells, the land height in km (formed in single
// precision) on dry ones.
template <class V, class R = scalar<V>>
[[gnu::always_inline]] inline V snapshot_of(const R* fz, const float* wet, const float* depth, int i) {
  V land;
  if constexpr (is_vector<V>) {
    for (int k = 0; k < lanes_of<R>; ++k) land[k] = R(base::elevation_km(depth[i + k]));
  } else {
    land = R(base::elevation_km(depth[i]));
  }
  return pick(load<V>(wet + i) >= R(0.5), load<V>(fz + i), land);
}

// Window row j: the snapshot surface into `snapshot` (or null), in double
// whatever the state's precision, and its maximum per cell into umax (or,
// without cfg.running_maximum, not).
template <class V, class R = scalar<V>>
[[gnu::always_inline]] inline void window_cells(const base::window& w, const R* fz, const float* wet,
                                                const float* depth, R* umax, double* out, int i) {
  const V v = snapshot_of<V>(fz, wet, depth, i);
  if (umax) {
    const V m = load<V>(umax + i);
    store(umax + i, pick(v > m, v, m));
  }
  if (!out) return;
  if constexpr (std::is_same_v<R, double>) {
    store(out + (i - w.iw), v);
  } else if constexpr (is_vector<V>) {
    for (int k = 0; k < lanes_of<R>; ++k) out[i - w.iw + k] = double(v[k]);
  } else {
    out[i - w.iw] = double(v);
  }
}

template <class R>
void window_row(const base::model_config& cfg, base::model_state& s, int j, const R* fz, double* snapshot) {
  const base::window& w = cfg.window;
  const std::size_t o = cfg.grid.at(0, j);
  const float* depth = cfg.depth.data() + o;
  const float* wet = s.wet.data() + o;
  R* umax = nullptr;  // none kept: the snapshot alone
  if (cfg.running_maximum) {
    if constexpr (std::is_same_v<R, double>)
      umax = s.umax.data() + o;
    else
      umax = s.single.umax.data() + o;
  }
  double* out = snapshot ? snapshot + w.file_offset(w.iw, j) : nullptr;
  constexpr int n = lanes_of<R>;
  int i = w.iw;
  for (; i + n - 1 <= w.ie; i += n) window_cells<vec<R>>(w, fz, wet, depth, umax, out, i);
  for (; i <= w.ie; ++i) window_cells<R>(w, fz, wet, depth, umax, out, i);
}

// Row j, split into column segments on which the band membership and the
// ring are constant, so the inner loops carry no per-cell tests; the
// filtered level into f or, in place, as row_cells describes.  Returns the
// row's running maximum: the largest filtered surface of a wet cell if
// positive, else 0 (the running maximum starts at 0, so nothing else can
// raise it; NaN never counts, as with a > test).  fresh_north: the row
// sets the wet flags of the window cells of row j + 1 as it goes (cell).
template <class R>
double row(const base::model_config& cfg, base::model_state& s, const levels<R>& L, const metrics& m, int j,
           const R* weight_c, R* weight_n, R* flux, R* f, double* snapshot, const R* vsouth, bool fresh_north) {
  const base::window& w = cfg.window;
  const int ncol = cfg.grid.ncol(), nrow = cfg.grid.nrow();
  const bool sphere = m.form == base::scheme::spherical;
  const bool north = w.nbn > 0 && j >= nrow - w.nbn;
  const bool south = w.nbs > 0 && j <= w.nbs;
  const bool inner_row = j >= 2 && j <= nrow - 1;
  const bool turn = m.turn;
  const row_cells<R> r = row_cells_of(cfg, s, L, m, j, weight_c, weight_n, flux, f, vsouth);
  // The segments' starts (metrics::cuts).
  constexpr int ncuts = metrics::cut_count;
  const int* cuts = m.cuts[fresh_north ? 1 : 0];
  // The present u west of each segment, before any segment overwrites it.
  R west_u[ncuts];
  for (int k = 0; k < ncuts; ++k) west_u[k] = r.upc[cuts[k] - 1];
  double top = 0.0;
  for (int k = 0; k + 1 < ncuts; ++k) {
    const int i0 = cuts[k], i1 = cuts[k + 1] - 1;
    if (i1 < i0) continue;
    const bool east = w.nbe > 0 && i0 >= ncol - w.nbe;
    const bool west = w.nbw > 0 && i1 <= w.nbw;
    const bool inner = inner_row && i0 >= 2 && i1 <= ncol - 1;
    const bool fresh = fresh_north && i0 >= w.iw && i1 <= w.ie;
    const double t = pick_cells<R>(sphere, turn, inner, east, west, north, south)(r, i0, i1, west_u[k], fresh);
    top = pick(t > top, t, top);
  }
  if (j >= w.js && j <= w.jn && (cfg.running_maximum || snapshot)) window_row(cfg, s, j, r.fz, snapshot);
  return top;
}

// Row j's filtered level f (z, u, v, each a row of the storage width) into
// the present level: an edge row's, once the wedge beside it is done.
template <class R>
void commit(const base::grid& g, const levels<R>& L, int j, const R* f) {
  const std::size_t o = g.at(1, j), nx = std::size_t(g.stride()), n = std::size_t(g.ncol()) * sizeof(R);
  std::memcpy(L.zp + o, f + 1, n);
  std::memcpy(L.up + o, f + nx + 1, n);
  std::memcpy(L.vp + o, f + 2 * nx + 1, n);
}

}  // namespace

}  // namespace propagation::SWEEP_KERNEL
