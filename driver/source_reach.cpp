#include "driver/source_reach.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "source/kinematic.h"

namespace driver {

using base::model_state;
using base::subfault;
using base::window_record;

namespace {

// The cells tried for a subfault outside the window: every tenth cell of the
// window's edge and its corners.
std::vector<std::pair<int, int>> edge_cells(const window_record& w) {
  std::vector<std::pair<int, int>> cells;
  for (int i = w.iw; i <= w.ie; i += 10) cells.insert(cells.end(), {{i, w.js}, {i, w.jn}});
  for (int j = w.js; j <= w.jn; j += 10) cells.insert(cells.end(), {{w.iw, j}, {w.ie, j}});
  cells.insert(cells.end(), {{w.ie, w.js}, {w.ie, w.jn}});
  return cells;
}

bool moves_window(const model_state& c, const subfault& f,
                  const std::vector<std::pair<int, int>>& edge) {
  const auto& w = c.window;
  const double lat = f.lat, lon = f.lon;
  // The window cell nearest to the reference point (the point itself when
  // it lies in the window).
  auto nearest = [](double v, double origin, int lo, int hi) {
    const double k = std::round((v - origin) / 0.05);
    return int(std::clamp(k, double(lo), double(hi)));
  };
  const int i = nearest(lon, 120.0, w.iw, w.ie), j = nearest(lat, 20.0, w.js, w.jn);
  if (lon >= c.lon[w.iw] && lon <= c.lon[w.ie] && lat >= c.lat[w.js] && lat <= c.lat[w.jn]) return true;
  // The uplift of one step's slip, 60 steps in all.
  const source::fault_params p = source::make_params(f);
  auto moves = [&](int ci, int cj) {
    return std::fabs(60.0 * double(source::uplift(p, c.lon[ci], c.lat[cj]))) >= negligible_uplift_m;
  };
  if (moves(i, j)) return true;
  return std::any_of(edge.begin(), edge.end(), [&](const auto& e) { return moves(e.first, e.second); });
}

}  // namespace

std::optional<std::string> source_reach_warning(const model_state& c) {
  if (c.nflt <= 0) return std::nullopt;
  const auto edge = edge_cells(c.window);
  double lat_lo = 90, lat_hi = -90, lon_lo = 360, lon_hi = -360;
  for (int k = 0; k < c.nflt; ++k) {
    const subfault& f = c.subfaults[std::size_t(k)];
    if (moves_window(c, f, edge)) return std::nullopt;
    lat_lo = std::min(lat_lo, f.lat), lat_hi = std::max(lat_hi, f.lat);
    lon_lo = std::min(lon_lo, f.lon), lon_hi = std::max(lon_hi, f.lon);
  }
  const auto& w = c.window;
  char text[400];
  std::snprintf(text, sizeof text,
                "no subfault moves any cell of the window %.2f-%.2f N, %.2f-%.2f E by %g m or more (the %d "
                "subfaults' reference points lie at lat %.2f to %.2f, lon %.2f to %.2f): the source lifts only "
                "the window's cells, so this run will have no wave",
                double(c.lat[w.js]), double(c.lat[w.jn]), double(c.lon[w.iw]), double(c.lon[w.ie]),
                negligible_uplift_m, c.nflt, lat_lo, lat_hi, lon_lo, lon_hi);
  return std::string(text);
}

}  // namespace driver
