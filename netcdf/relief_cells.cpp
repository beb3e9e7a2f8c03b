// A relief on the cells of a run's grid: sampled onto given axes, or its own
// nodes inside a crop taken as the cells.
#include <algorithm>
#include <cmath>

#include "netcdf/error.h"
#include "netcdf/relief.h"

namespace convert {

relief_cells relief_on_cells(const std::string& path, const base::grid_axis& lon, const base::grid_axis& lat,
                             const std::string& variable) {
  const relief_grid g = read_relief(path, lon, lat, variable);
  return relief_cells{lon, lat, sample_depths(g, lon, lat)};
}

namespace {

// The nodes' spacing, checked to be even: every step within a thousandth of
// the mean step plus a few single-precision steps of the coordinate (as for
// a node line, relief.h).  A spacing within a millionth of 1/n degree is 1/n.
double even_spacing(const axis& a, const std::string& file, const std::string& name) {
  const auto& v = a.nodes;
  const double step = std::fabs(v.back() - v.front()) / double(v.size() - 1);
  for (std::size_t k = 1; k < v.size(); ++k) {
    const double gap = std::fabs(v[k] - v[k - 1]);
    if (std::fabs(gap - step) > 1e-3 * step + 2.5e-7 * std::max(std::fabs(v[k]), std::fabs(v[k - 1])))
      fail(file, "the relief's " + name + "s are not evenly spaced (" + show(v[k - 1]) + " to " + show(v[k]) +
                     " against a mean step of " + show(step) +
                     "): its own nodes cannot be the cells; give a spacing to resample it");
  }
  const double n = std::round(1.0 / step);
  return n >= 1 && std::fabs(n * step - 1.0) < 1e-6 ? 1.0 / n : step;
}

// A position put on the nearest multiple of half a spacing when it lies
// within a thousandth of a spacing of one (coordinates stored in single
// precision, 130.0500031 for 130.05).
double tidy(double x, double step) {
  const double k = std::round(2.0 * x / step);
  return std::fabs(2.0 * x / step - k) < 2e-3 ? k * step / 2.0 : x;
}

// The relief's nodes from `from` to `to` (either absent: the relief's own
// first or last node) as a grid axis.  Longitudes keep the frame of `from`
// (the first node at or east of it, the relief's nodes shifted by whole turns
// if need be); an `east` alone is taken within a turn east of the first node.
base::grid_axis own_axis(const axis& a, double step, std::optional<double> from, std::optional<double> to,
                         const std::string& file, const char* lo_name, const char* hi_name) {
  const double lo = std::min(a.nodes.front(), a.nodes.back()), hi = std::max(a.nodes.front(), a.nodes.back());
  if (from && to && !(*to > *from))
    fail(file, std::string("the crop's ") + hi_name + " " + show(*to) + " does not exceed its " + lo_name + " " +
                   show(*from) + (a.longitude ? " (a grid across 180 E takes an east above 180: 120 to 200)" : ""));
  // Nodes lie at lo + k step (beyond the relief too: sampling then names the
  // cell outside it), and for longitudes at whole turns from there.
  const double tol = 1e-3 * step;
  const double turn = from && a.longitude ? 360.0 * std::floor((*from - lo + tol) / 360.0) : 0.0;
  const double first = from ? lo + turn + std::ceil((*from - lo - turn) / step - 1e-3) * step : lo;
  double last = to ? *to : hi + turn;
  if (to && !from && a.longitude) last -= 360.0 * std::floor((last - first + tol) / 360.0);
  const double cells = std::floor((last - first) / step + 1e-3) + 1;
  if (cells < 1)
    fail(file, std::string("no node of the relief lies between the crop's ") + lo_name + " and " + hi_name + " (" +
                   show(first) + " to " + show(last) + ")");
  if (cells > 1e7) fail(file, "the crop spans " + show(cells) + " nodes of the relief along one axis: too many");
  return base::make_axis(tidy(first, step), step, int(cells));
}

}  // namespace

relief_cells relief_own_cells(const std::string& path, const relief_bounds& crop, const std::string& variable) {
  const relief_grid axes = read_netcdf_axes(path, variable);
  const double dx = even_spacing(axes.lon, path, "longitude"), dy = even_spacing(axes.lat, path, "latitude");
  const base::grid_axis lon = own_axis(axes.lon, dx, crop.west, crop.east, path, "west", "east");
  const base::grid_axis lat = own_axis(axes.lat, dy, crop.south, crop.north, path, "south", "north");
  return relief_on_cells(path, lon, lat, variable);
}

relief_cells run_file_cells(const runfolder::run_file& rf) {
  const auto& k = rf.grid;
  const std::string relief = k.relief.string(), run = rf.file.string();
  if (!k.spacing_arcmin) return relief_own_cells(relief, {k.west, k.east, k.south, k.north}, k.relief_variable);
  if (!k.west || !k.east || !k.south || !k.north)
    throw base::file_error(run, "grid.spacing_arcmin: needs the crop west, east, south and north");
  const double d = *k.spacing_arcmin / 60.0;
  auto axis = [&](double lo, double hi, const char* key) {
    const double n = std::round((hi - lo) / d);
    if (n < 3 || n > 2e6)
      throw base::file_error(run, std::string("grid.") + key + ": the crop holds " + std::to_string(long(n)) +
                                      " cells of " + show(*k.spacing_arcmin) + "' (3 or more)");
    return base::make_axis(lo + d / 2, d, int(n));
  };
  return relief_on_cells(relief, axis(*k.west, *k.east, "west"), axis(*k.south, *k.north, "south"),
                         k.relief_variable);
}

}  // namespace convert
