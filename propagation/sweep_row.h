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
#include <cstdint>
#include <cstring>
#include <utility>

#include "propagation/continuity.h"
#include "propagation/filter.h"
#include "propagation/momentum.h"
#include "propagation/sweep.h"

#ifndef SWEEP_KERNEL
#error "SWEEP_KERNEL names the namespace of this copy of the kernel"
#endif

namespace propagation::SWEEP_KERNEL {

namespace {


// The level arrays of one step of a pass.  The levels are exchanged at every
// step, so at the even steps of a pass the arrays named zb, ub, vb hold the
// previous level and at the odd ones the present level.
struct levels {
  double *zb, *zp, *ub, *up, *vb, *vp;
};

levels levels_of(base::model_state& s, int step) {
  levels L{s.zb.data(), s.zp.data(), s.ub.data(), s.up.data(), s.vb.data(), s.vp.data()};
  if (step % 2 == 1) {
    std::swap(L.zb, L.zp);
    std::swap(L.ub, L.up);
    std::swap(L.vb, L.vp);
  }
  return L;
}

void weights(const base::model_config& cfg, const base::model_state& s, const levels& L, int j, double* w) {
  const std::size_t o = cfg.grid.at(0, j);
  const float* depth = cfg.depth.data() + o;
  const double* zp = L.zp + o;
  const float* wet = s.wet.data() + o;
  const int ncol = cfg.grid.ncol();
  for (int i = 1; i <= ncol; ++i) w[i] = upwind_weight(depth[i], zp[i], wet[i]);
}

// Cells i0..i1 of row j: future level into the previous-level storage,
// filtered present level into fz, fu, fv.  weight_s, weight_c, weight_n: the
// upwind weights (weights above) of rows j - 1, j and j + 1.  Sphere: the
// continuity with the cos(latitude) metric (continuity.h).
template <bool Sphere, bool Inner, bool East, bool West, bool North, bool South>
void cells(const base::model_config& cfg, const base::model_state& s, const levels& L, const metrics& m, int j,
           int i0, int i1,
           const double* __restrict weight_s, const double* __restrict weight_c, const double* __restrict weight_n,
           double* __restrict fz, double* __restrict fu, double* __restrict fv) {
  const base::window& w = cfg.window;
  const std::size_t nx = std::size_t(cfg.grid.stride());
  const int ncol = cfg.grid.ncol(), nrow = cfg.grid.nrow();
  const std::size_t o = cfg.grid.at(0, j);
  const double* __restrict zpc = L.zp + o;
  const double* __restrict zpn = zpc + nx;
  const double* __restrict upc = L.up + o;
  const double* __restrict vpc = L.vp + o;
  const double* __restrict vps = vpc - nx;
  const float* __restrict wetc = s.wet.data() + o;
  const float* __restrict wetn = wetc + nx;
  double* __restrict zb = L.zb + o;
  double* __restrict ub = L.ub + o;
  double* __restrict vb = L.vb + o;
  const double dx = m.dx[j], cx = m.cx[j], dy = m.dy, cy = m.cy, two_dt = m.two_dt;
  const double cn = Sphere ? m.cn[j] : 0.0, cs = Sphere ? m.cs[j] : 0.0;
  const int nbe = w.nbe, nbw = w.nbw, nbn = w.nbn, nbs = w.nbs;
  // Each cell writes only its own elements, and the arrays read at the
  // neighbours (present level, weights, wet flags) are never written here.
#pragma GCC ivdep
  for (int i = i0; i <= i1; ++i) {
    double uf = face_velocity(ub[i], zpc[i], zpc[i + 1], wetc[i], wetc[i + 1], dx, two_dt);
    double vf = face_velocity(vb[i], zpc[i], zpn[i], wetc[i], wetn[i], dy, two_dt);
    // The outermost ring of the future surface is never computed: it stays 0.
    double zf = 0.0;
    if (Inner) {
      const double fe = face_flux(upc[i], weight_c[i], weight_c[i + 1]);
      const double fw = face_flux(upc[i - 1], weight_c[i - 1], weight_c[i]);
      const double fn = face_flux(vpc[i], weight_c[i], weight_n[i]);
      const double fs = face_flux(vps[i], weight_s[i], weight_c[i]);
      zf = Sphere ? future_surface_sphere(zb[i], fe, fw, fn, fs, cx, cn, cs)
                  : future_surface(zb[i], fe, fw, fn, fs, cx, cy);
    }
    // Sponge bands, in the order east, west, north, south.
    if (East) {
      zf = band_scale(zf, ncol - i, nbe);
      uf = band_scale(uf, ncol - i, nbe);
    }
    if (West) {
      zf = band_scale(zf, i, nbw);
      uf = band_scale(uf, i, nbw);
    }
    if (North) {
      zf = band_scale(zf, nrow - j, nbn);
      vf = band_scale(vf, nrow - j, nbn);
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
using cells_fn = void (*)(const base::model_config&, const base::model_state&, const levels&, const metrics&,
                          int, int, int,
                          const double*, const double*, const double*, double*, double*, double*);

template <int... K>
constexpr std::array<cells_fn, sizeof...(K)> cells_table(std::integer_sequence<int, K...>) {
  return {&cells<bool(K & 32), bool(K & 16), bool(K & 8), bool(K & 4), bool(K & 2), bool(K & 1)>...};
}

cells_fn pick_cells(bool sphere, bool inner, bool east, bool west, bool north, bool south) {
  static constexpr auto table = cells_table(std::make_integer_sequence<int, 64>{});
  return table[std::size_t(sphere) * 32 + std::size_t(inner) * 16 + std::size_t(east) * 8 +
               std::size_t(west) * 4 + std::size_t(north) * 2 + std::size_t(south)];
}

// Row j, split into column segments on which the band membership and the
// ring are constant, so the inner loops carry no per-cell tests.
double row(const base::model_config& cfg, base::model_state& s, const levels& L, const metrics& m, int j,
           const double* weight_s, const double* weight_c, const double* weight_n, double* f,
           double* snapshot) {
  const base::window& w = cfg.window;
  const int ncol = cfg.grid.ncol(), nrow = cfg.grid.nrow();
  const std::size_t nx = std::size_t(cfg.grid.stride());
  const bool sphere = m.form == base::scheme::spherical;
  const bool north = w.nbn > 0 && j >= nrow - w.nbn;
  const bool south = w.nbs > 0 && j <= w.nbs;
  const bool inner_row = j >= 2 && j <= nrow - 1;
  // Segment starts: the ring columns, the end of the west band, the start of
  // the east band; then the sentinel one past the last column.
  int cuts[6] = {1, 2, ncol, ncol + 1, ncol + 1, ncol + 1};
  if (w.nbw > 0 && w.nbw + 1 <= ncol) cuts[4] = w.nbw + 1;
  if (w.nbe > 0) cuts[5] = std::max(1, ncol - w.nbe);
  for (int a = 1; a < 6; ++a)  // insertion sort of six numbers
    for (int b = a; b > 0 && cuts[b - 1] > cuts[b]; --b) std::swap(cuts[b - 1], cuts[b]);
  const int ncut = 6;
  for (int k = 0; k + 1 < ncut; ++k) {
    const int i0 = cuts[k], i1 = cuts[k + 1] - 1;
    if (i1 < i0) continue;
    const bool east = w.nbe > 0 && i0 >= ncol - w.nbe;
    const bool west = w.nbw > 0 && i1 <= w.nbw;
    const bool inner = inner_row && i0 >= 2 && i1 <= ncol - 1;
    const cells_fn segment = pick_cells(sphere, inner, east, west, north, south);
    segment(cfg, s, L, m, j, i0, i1, weight_s, weight_c, weight_n, f, f + nx, f + 2 * nx);
  }

  // Running maximum over the wet cells.  Only a positive value can raise the
  // running maximum (it starts at 0), and positive doubles order like their
  // bit patterns read as integers, so an integer maximum, which vectorises,
  // finds it exactly; NaN and values <= 0 never count, as with a > test.
  const std::size_t o = cfg.grid.at(0, j);
  const float* wet = s.wet.data() + o;
  const double* fz = f;
  std::int64_t best = 0;
  for (int i = 1; i <= ncol; ++i) {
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
    const float* depth = cfg.depth.data() + o;
    double* umax = s.umax.data() + o;
    // Filtered height on wet cells, land height in km (formed in single
    // precision) on dry ones; selected bitwise so the loops vectorise.
    auto snapshot_of = [&](int i) {
      const double land = double(base::elevation_km(depth[i]));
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
      const double v = snapshot_of(i), m = umax[i];
      umax[i] = v > m ? v : m;
    }
    if (snapshot) {
      double* out = snapshot + w.file_offset(w.iw, j);
      for (int i = w.iw; i <= w.ie; ++i) out[i - w.iw] = snapshot_of(i);
    }
  }
  return top;
}

// Row j's filtered level f (z, u, v, each a row of the storage width) into
// the present level.
void commit(const base::grid& g, const levels& L, int j, const double* f) {
  const std::size_t o = g.at(1, j), nx = std::size_t(g.stride()), n = std::size_t(g.ncol()) * sizeof(double);
  std::memcpy(L.zp + o, f + 1, n);
  std::memcpy(L.up + o, f + nx + 1, n);
  std::memcpy(L.vp + o, f + 2 * nx + 1, n);
}

}  // namespace

}  // namespace propagation::SWEEP_KERNEL
