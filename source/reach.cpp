#include "source/reach.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "source/kinematic.h"

namespace source {

using base::model_config;
using base::subfault;

namespace {

// The cells tried for a subfault outside the window: every tenth cell of the
// window's edge and its corners.
std::vector<std::pair<int, int>> edge_cells(const base::window& w) {
  std::vector<std::pair<int, int>> cells;
  for (int i = w.iw; i <= w.ie; i += 10) cells.insert(cells.end(), {{i, w.js}, {i, w.jn}});
  for (int j = w.js; j <= w.jn; j += 10) cells.insert(cells.end(), {{w.iw, j}, {w.ie, j}});
  cells.insert(cells.end(), {{w.ie, w.js}, {w.ie, w.jn}});
  return cells;
}

bool moves_window(const model_config& cfg, const subfault& f,
                  const std::vector<std::pair<int, int>>& edge) {
  const auto& w = cfg.window;
  const double lat = f.lat, lon = f.lon;
  // The window cell nearest to the reference point (the point itself when
  // it lies in the window).
  auto nearest = [](double v, const base::grid_axis& a, int lo, int hi) {
    const double k = std::round((v - a.origin) / a.spacing);
    return int(std::clamp(k, double(lo), double(hi)));
  };
  const int i = nearest(lon, cfg.grid.lon, w.iw, w.ie), j = nearest(lat, cfg.grid.lat, w.js, w.jn);
  if (lon >= cfg.lon[w.iw] && lon <= cfg.lon[w.ie] && lat >= cfg.lat[w.js] && lat <= cfg.lat[w.jn]) return true;
  // The uplift of one step's slip, so many steps in all.
  const int steps = base::slip_steps_of(cfg.grid.dt);
  const fault_params p = make_params(f, steps, cfg.grid.dt);
  auto moves = [&](int ci, int cj) {
    return std::fabs(double(steps) * double(uplift(p, cfg.lon[ci], cfg.lat[cj]))) >= negligible_uplift_m;
  };
  if (moves(i, j)) return true;
  return std::any_of(edge.begin(), edge.end(), [&](const auto& e) { return moves(e.first, e.second); });
}

}  // namespace

std::optional<std::string> reach_warning(const model_config& cfg) {
  if (cfg.subfaults.empty()) return std::nullopt;
  const auto edge = edge_cells(cfg.window);
  double lat_lo = 90, lat_hi = -90, lon_lo = 360, lon_hi = -360;
  for (const subfault& f : cfg.subfaults) {
    if (moves_window(cfg, f, edge)) return std::nullopt;
    lat_lo = std::min(lat_lo, f.lat), lat_hi = std::max(lat_hi, f.lat);
    lon_lo = std::min(lon_lo, f.lon), lon_hi = std::max(lon_hi, f.lon);
  }
  const auto& w = cfg.window;
  char text[400];
  std::snprintf(text, sizeof text,
                "no subfault moves any cell of the window %.2f-%.2f N, %.2f-%.2f E by %g m or more (the %d "
                "subfaults' reference points lie at lat %.2f to %.2f, lon %.2f to %.2f): the source lifts only "
                "the window's cells, so this run will have no wave",
                double(cfg.lat[w.js]), double(cfg.lat[w.jn]), double(cfg.lon[w.iw]), double(cfg.lon[w.ie]),
                negligible_uplift_m, int(cfg.subfaults.size()), lat_lo, lat_hi, lon_lo, lon_hi);
  return std::string(text);
}

}  // namespace source
