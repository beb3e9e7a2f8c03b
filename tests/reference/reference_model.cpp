/*
 * Advances a shallow-water leapfrog scheme one step at a time, holding past, present and future
 * arrays for the surface and both velocity components. Each step sets wet flags and adds source
 * uplift to the past surface, then computes future velocities and surface from the past and
 * present levels. Damping and the time filter must follow, because the filter overwrites the
 * present level that those stages read. The rotation then shifts every level back by one.
 */
#include "tests/reference/reference_model.h"

#include <cmath>

#include "source/kinematic.h"

namespace reference {

using base::at;
constexpr int n = base::ncells;
// The float literals are widened after rounding, so they differ from plain double literals; a
// bit-for-bit comparison depends on this.
constexpr double g = double(9.8f), dy = double(5555.588f), c = double(0.01f);

// cfg is kept by reference and must outlive the model. The future arrays start at zero, and zf
// stays 0 on the outer ring, which continuity() skips.
model::model(const base::model_config& config, const base::model_state& s)
    : zb(s.zb), zp(s.zp), zf(base::ngrid), ub(s.ub), up(s.up), uf(base::ngrid), vb(s.vb), vp(s.vp),
      vf(base::ngrid), snapshot(base::ngrid), umax(s.umax), wet(s.wet), depth(config.depth), cfg(config) {}

// A face between wet and dry cells opens only when the wet surface is strictly higher; level
// surfaces give grad 0 and stay closed.
static bool open(float a, float b, double grad) {
  if (a == 1.0f && b == 1.0f) return true;
  if (a == 1.0f && b == 0.0f) return grad < 0.0;
  if (a == 0.0f && b == 1.0f) return grad > 0.0;
  return false;
}

void model::step(int it) {
  wet_and_uplift(it);
  momentum();
  continuity();
  filter();
  rotate();
}

// Wet flags of the window and the uplift of each active subfault.
void model::wet_and_uplift(int it) {
  const auto& w = cfg.window;
  const double t = double(it);
  for (int i = w.iw; i <= w.ie; ++i)
    for (int j = w.js; j <= w.jn; ++j) {
      const std::size_t k = at(i, j);
      wet[k] = 1.0f;
      if (double(depth[k]) + zp[k] <= double(0.1f)) {
        wet[k] = 0.0f;
        continue;
      }
      for (const base::subfault& f : cfg.subfaults) {
        const auto p = source::make_params(f);
        // A start of 20 is active for t = 21 to 80, sixty steps.
        if (p.start + 0.5 <= t && t < (p.start + 0.5) + 60.0)
          zb[k] = zb[k] + double(source::uplift(p, cfg.lon[i], cfg.lat[j]));
      }
    }
}

void model::momentum() {
  for (int j = 1; j <= n; ++j) {
    const float a = 0.01745328f * cfg.lat[j];
    const double dx = double((111111.76f * std::cos(a)) * 0.05f);
    for (int i = 1; i <= n; ++i) {
      const std::size_t k = at(i, j);
      const double gx = ((zp[at(i + 1, j)] - zp[k]) * g) / dx;
      uf[k] = open(wet[k], wet[at(i + 1, j)], gx) ? ub[k] - 2.0 * gx : 0.0;
      const double gy = ((zp[at(i, j + 1)] - zp[k]) * g) / dy;
      vf[k] = open(wet[k], wet[at(i, j + 1)], gy) ? vb[k] - 2.0 * gy : 0.0;
    }
  }
}

void model::continuity() {
  auto d = [&](int i, int j) { return (double(depth[at(i, j)]) + zp[at(i, j)]) * double(wet[at(i, j)]); };
  for (int j = 2; j <= n - 1; ++j) {
    const float a = 0.01745328f * cfg.lat[j];
    const double cx = 2.0 / double((111111.76f * std::cos(a)) * 0.05f);
    for (int i = 2; i <= n - 1; ++i) {
      const double ue = up[at(i, j)], uw = up[at(i - 1, j)], vn = vp[at(i, j)], vs = vp[at(i, j - 1)];
      // Upwind flux: the water depth comes from the cell the flow leaves.
      const double fe = ue >= 0 ? d(i, j) * ue : d(i + 1, j) * ue;
      const double fw = uw >= 0 ? d(i - 1, j) * uw : d(i, j) * uw;
      const double fn = vn >= 0 ? d(i, j) * vn : d(i, j + 1) * vn;
      const double fs = vs >= 0 ? d(i, j - 1) * vs : d(i, j) * vs;
      zf[at(i, j)] = (zb[at(i, j)] - (fe - fw) * cx) - (fn - fs) * (2.0 / dy);
    }
  }
}

// Damping, filter, output copy and maxima.
void model::filter() {
  const auto& w = cfg.window;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      const std::size_t k = at(i, j);
      // With n = 800 and a width of 20, column 780 keeps 20/20, 790 keeps 10/20 and 800 drops to
      // 0. Zero width must skip the division.
      if (w.nbe > 0 && i >= n - w.nbe) {
        zf[k] = (zf[k] * double(n - i)) / double(w.nbe);
        uf[k] = (uf[k] * double(n - i)) / double(w.nbe);
      }
      if (w.nbw > 0 && i <= w.nbw) {
        zf[k] = (zf[k] * double(i)) / double(w.nbw);
        uf[k] = (uf[k] * double(i)) / double(w.nbw);
      }
      if (w.nbn > 0 && j >= n - w.nbn) {
        zf[k] = (zf[k] * double(n - j)) / double(w.nbn);
        vf[k] = (vf[k] * double(n - j)) / double(w.nbn);
      }
      if (w.nbs > 0 && j <= w.nbs) {
        zf[k] = (zf[k] * double(j)) / double(w.nbs);
        vf[k] = (vf[k] * double(j)) / double(w.nbs);
      }
      up[k] = ((uf[k] - (up[k] + up[k])) + ub[k]) * c + up[k];
      vp[k] = ((vf[k] - (vp[k] + vp[k])) + vb[k]) * c + vp[k];
      zp[k] = ((zf[k] - (zp[k] + zp[k])) + zb[k]) * c + zp[k];
      // Dry cells show land height in km, so depth -250 gives 0.25; hmax ignores them.
      snapshot[k] = wet[k] >= 0.5f ? zp[k] : double(-(depth[k] / 1000.0f));
      if (wet[k] > 0.5f && zp[k] > hmax) hmax = zp[k];
      if (snapshot[k] > umax[k]) umax[k] = snapshot[k];
    }
}

// Rotation by copying.
void model::rotate() {
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      const std::size_t k = at(i, j);
      // The present value must be saved before the next line overwrites it.
      ub[k] = up[k];
      up[k] = uf[k];
      vb[k] = vp[k];
      vp[k] = vf[k];
      zb[k] = zp[k];
      zp[k] = zf[k];
    }
}

}  // namespace reference
