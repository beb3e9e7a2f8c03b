#include "tests/reference/reference_model.h"

#include <cmath>
#include <stdexcept>

#include "source/kinematic.h"

namespace reference {

constexpr double g = double(9.8f), c = double(0.01f);
// Metres per degree on the model's sphere, single as the model has it.
constexpr float per_degree = 111111.76f;

model::model(const base::model_config& config, const base::model_state& s)
    : zb(s.zb), zp(s.zp), zf(config.grid.storage()), ub(s.ub), up(s.up), uf(config.grid.storage()), vb(s.vb),
      vp(s.vp), vf(config.grid.storage()), snapshot(config.grid.storage()), umax(s.umax), wet(s.wet),
      depth(config.depth), cfg(config) {
  if (cfg.source_reach > 0) throw std::invalid_argument("reference model: the source reaches the whole window only");
  const base::grid& grid = cfg.grid;
  const std::size_t rows = std::size_t(grid.nrow()) + 2;
  dx_.assign(rows, 0.0);
  cx_.assign(rows, 0.0);
  cn_.assign(rows, 0.0);
  cs_.assign(rows, 0.0);
  two_dt_ = 2.0 * grid.dt;
  if (cfg.scheme == base::scheme::classic) {
    // Single-precision lengths: a row's latitude as the stages hold it, the
    // spacings as singles, the cosine in single.
    dy_ = double(per_degree * float(grid.lat.spacing));
    for (int j = 1; j <= grid.nrow(); ++j)
      dx_[j] = double((per_degree * std::cos(0.01745328f * cfg.lat[j])) * float(grid.lon.spacing));
  } else {
    // The same sphere in double: each row's centre and its two faces half a
    // spacing north and south of it.
    dy_ = double(per_degree) * grid.lat.spacing;
    const double rad = 3.14159265358979323846 / 180.0;
    for (int j = 1; j <= grid.nrow(); ++j) {
      const double phi = grid.lat.centre(j) * rad, half = 0.5 * grid.lat.spacing * rad;
      dx_[j] = double(per_degree) * grid.lon.spacing * std::cos(phi);
      cn_[j] = (two_dt_ / dy_) * (std::cos(phi + half) / std::cos(phi));
      cs_[j] = (two_dt_ / dy_) * (std::cos(phi - half) / std::cos(phi));
    }
  }
  cy_ = two_dt_ / dy_;
  for (int j = 1; j <= grid.nrow(); ++j) cx_[j] = two_dt_ / dx_[j];
  // The Coriolis parameter f = 2 Omega sin(latitude) at the latitude of the
  // row (u faces) and of its north faces (v faces).
  fu_.assign(rows, 0.0);
  fv_.assign(rows, 0.0);
  const double omega = 7.2921159e-5, rad = 3.14159265358979323846 / 180.0;
  for (int j = 1; j <= grid.nrow(); ++j) {
    fu_[j] = two_dt_ * (2.0 * omega * std::sin(grid.lat.centre(j) * rad));
    fv_[j] = two_dt_ * (2.0 * omega * std::sin((grid.lat.centre(j) + 0.5 * grid.lat.spacing) * rad));
  }
}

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
  window_output();
  rotate();
}

// Wet flags of the window and the uplift of each subfault slipping at the
// step's model time: its slip spread evenly over the round(60 / dt) steps
// (at least one) from half a step after its start on.
void model::wet_and_uplift(int it) {
  const auto& w = cfg.window;
  const base::grid& grid = cfg.grid;
  const double t = double(it) * grid.dt;
  const long rounded = std::lround(60.0 / grid.dt);
  const int steps = rounded < 1 ? 1 : int(rounded);
  for (int i = w.iw; i <= w.ie; ++i)
    for (int j = w.js; j <= w.jn; ++j) {
      const std::size_t k = grid.at(i, j);
      wet[k] = 1.0f;
      if (double(depth[k]) + zp[k] <= double(0.1f)) {
        wet[k] = 0.0f;
        continue;
      }
      for (const base::subfault& f : cfg.subfaults) {
        const double begin = f.start + 0.5 * grid.dt, end = begin + double(steps) * grid.dt;
        if (begin <= t && t < end)
          zb[k] = zb[k] + double(source::uplift(source::make_params(f, steps, grid.dt), cfg.lon[i], cfg.lat[j]));
      }
    }
}

// With the Coriolis term each face turns by 2 dt f times the mean present
// velocity of the four faces of the other kind around it.
void model::momentum() {
  const base::grid& grid = cfg.grid;
  for (int j = 1; j <= grid.nrow(); ++j)
    for (int i = 1; i <= grid.ncol(); ++i) {
      const std::size_t k = grid.at(i, j), e = grid.at(i + 1, j), n = grid.at(i, j + 1);
      const double gx = ((zp[e] - zp[k]) * g) / dx_[j];
      const double gy = ((zp[n] - zp[k]) * g) / dy_;
      if (cfg.coriolis) {
        const double v_mean = ((vp[k] + vp[e]) + (vp[grid.at(i, j - 1)] + vp[grid.at(i + 1, j - 1)])) * 0.25;
        const double u_mean = ((up[grid.at(i - 1, j)] + up[k]) + (up[grid.at(i - 1, j + 1)] + up[n])) * 0.25;
        uf[k] = open(wet[k], wet[e], gx) ? (ub[k] - two_dt_ * gx) + fu_[j] * v_mean : 0.0;
        vf[k] = open(wet[k], wet[n], gy) ? (vb[k] - two_dt_ * gy) - fv_[j] * u_mean : 0.0;
      } else {
        uf[k] = open(wet[k], wet[e], gx) ? ub[k] - two_dt_ * gx : 0.0;
        vf[k] = open(wet[k], wet[n], gy) ? vb[k] - two_dt_ * gy : 0.0;
      }
    }
}

// Upwind fluxes; the outermost ring of the future surface stays 0.
void model::continuity() {
  const base::grid& grid = cfg.grid;
  auto d = [&](int i, int j) { return (double(depth[grid.at(i, j)]) + zp[grid.at(i, j)]) * double(wet[grid.at(i, j)]); };
  const bool sphere = cfg.scheme == base::scheme::spherical;
  for (int j = 2; j <= grid.nrow() - 1; ++j)
    for (int i = 2; i <= grid.ncol() - 1; ++i) {
      const double ue = up[grid.at(i, j)], uw = up[grid.at(i - 1, j)];
      const double vn = vp[grid.at(i, j)], vs = vp[grid.at(i, j - 1)];
      const double fe = ue >= 0 ? d(i, j) * ue : d(i + 1, j) * ue;
      const double fw = uw >= 0 ? d(i - 1, j) * uw : d(i, j) * uw;
      const double fn = vn >= 0 ? d(i, j) * vn : d(i, j + 1) * vn;
      const double fs = vs >= 0 ? d(i, j - 1) * vs : d(i, j) * vs;
      const double east_west = zb[grid.at(i, j)] - (fe - fw) * cx_[j];
      zf[grid.at(i, j)] = sphere ? east_west - (fn * cn_[j] - fs * cs_[j]) : east_west - (fn - fs) * cy_;
    }
  if (cfg.open_boundary) open_edge();
}

// The open boundary: each outermost cell's faces on the edge carry the flux
// c z outward, c = sqrt(g h) of the cell's still-water depth (0 where dry
// or h <= 0), at the mean of the previous and the future surface; its
// east (north) face on the edge the velocity c z / h at that mean.
void model::open_edge() {
  const base::grid& grid = cfg.grid;
  const int ncol = grid.ncol(), nrow = grid.nrow();
  auto d = [&](int i, int j) { return (double(depth[grid.at(i, j)]) + zp[grid.at(i, j)]) * double(wet[grid.at(i, j)]); };
  const bool sphere = cfg.scheme == base::scheme::spherical;
  for (int j = 1; j <= nrow; ++j)
    for (int i = 1; i <= ncol; ++i) {
      const bool w_edge = i == 1, e_edge = i == ncol, s_edge = j == 1, n_edge = j == nrow;
      if (!w_edge && !e_edge && !s_edge && !n_edge) continue;
      const std::size_t k = grid.at(i, j);
      const double ue = up[k], uw = up[grid.at(i - 1, j)], vn = vp[k], vs = vp[grid.at(i, j - 1)];
      const double fe = e_edge ? 0.0 : ue >= 0 ? d(i, j) * ue : d(i + 1, j) * ue;
      const double fw = w_edge ? 0.0 : uw >= 0 ? d(i - 1, j) * uw : d(i, j) * uw;
      const double fn = n_edge ? 0.0 : vn >= 0 ? d(i, j) * vn : d(i, j + 1) * vn;
      const double fs = s_edge ? 0.0 : vs >= 0 ? d(i, j - 1) * vs : d(i, j) * vs;
      const double east_west = zb[k] - (fe - fw) * cx_[j];
      const double rest = sphere ? east_west - (fn * cn_[j] - fs * cs_[j]) : east_west - (fn - fs) * cy_;
      const double h = double(depth[k]);
      const double c = wet[k] == 1.0f && h > 0.0 ? std::sqrt(g * h) : 0.0;
      const double c_over_h = c > 0.0 ? c / h : 0.0;
      double a = 0.0;
      if (w_edge) a = a + c * cx_[j];
      if (e_edge) a = a + c * cx_[j];
      if (s_edge) a = a + c * (sphere ? cs_[j] : cy_);
      if (n_edge) a = a + c * (sphere ? cn_[j] : cy_);
      zf[k] = (rest - (a * 0.5) * zb[k]) / (1.0 + a * 0.5);
      const double mean = (zf[k] + zb[k]) * 0.5;
      if (e_edge) uf[k] = mean * c_over_h;
      if (n_edge) vf[k] = mean * c_over_h;
    }
}

// Damping toward the grid's edges, the time filter and the running top of
// the wet cells.
void model::filter() {
  const auto& w = cfg.window;
  const int ncol = cfg.grid.ncol(), nrow = cfg.grid.nrow();
  for (int j = 1; j <= nrow; ++j)
    for (int i = 1; i <= ncol; ++i) {
      const std::size_t k = cfg.grid.at(i, j);
      if (w.nbe > 0 && i >= ncol - w.nbe) {
        zf[k] = (zf[k] * double(ncol - i)) / double(w.nbe);
        uf[k] = (uf[k] * double(ncol - i)) / double(w.nbe);
      }
      if (w.nbw > 0 && i <= w.nbw) {
        zf[k] = (zf[k] * double(i)) / double(w.nbw);
        uf[k] = (uf[k] * double(i)) / double(w.nbw);
      }
      if (w.nbn > 0 && j >= nrow - w.nbn) {
        zf[k] = (zf[k] * double(nrow - j)) / double(w.nbn);
        vf[k] = (vf[k] * double(nrow - j)) / double(w.nbn);
      }
      if (w.nbs > 0 && j <= w.nbs) {
        zf[k] = (zf[k] * double(j)) / double(w.nbs);
        vf[k] = (vf[k] * double(j)) / double(w.nbs);
      }
      up[k] = ((uf[k] - (up[k] + up[k])) + ub[k]) * c + up[k];
      vp[k] = ((vf[k] - (vp[k] + vp[k])) + vb[k]) * c + vp[k];
      zp[k] = ((zf[k] - (zp[k] + zp[k])) + zb[k]) * c + zp[k];
      if (wet[k] > 0.5f && zp[k] > hmax) hmax = zp[k];
    }
}

// The snapshot surface of the window (the land's height in km on dry
// cells) and its running maximum; nothing outside the window.
void model::window_output() {
  const auto& w = cfg.window;
  for (int j = w.js; j <= w.jn; ++j)
    for (int i = w.iw; i <= w.ie; ++i) {
      const std::size_t k = cfg.grid.at(i, j);
      snapshot[k] = wet[k] >= 0.5f ? zp[k] : double(-(depth[k] / 1000.0f));
      if (snapshot[k] > umax[k]) umax[k] = snapshot[k];
    }
}

// Rotation by copying.
void model::rotate() {
  for (int j = 1; j <= cfg.grid.nrow(); ++j)
    for (int i = 1; i <= cfg.grid.ncol(); ++i) {
      const std::size_t k = cfg.grid.at(i, j);
      ub[k] = up[k];
      up[k] = uf[k];
      vb[k] = vp[k];
      vp[k] = vf[k];
      zb[k] = zp[k];
      zp[k] = zf[k];
    }
}

}  // namespace reference
