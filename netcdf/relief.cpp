#include "netcdf/relief.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "base/state.h"
#include "netcdf/error.h"
#include "runfolder/number.h"
#include "runfolder/seafloor.h"

namespace convert {

using runfolder::parse_number;

namespace {

// The fixed domain: 800 x 800 cells of 0.05 degree from 120 E, 20 N.
constexpr int domain_cells = base::ncells;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Axes and bilinear weights

void check_axis(axis& a, const std::string& file, const std::string& name) {
  const auto& v = a.nodes;
  if (v.size() < 2) fail(file, "the grid needs at least two " + name + "s, found " + std::to_string(v.size()));
  for (double x : v)
    if (!std::isfinite(x)) fail(file, "a " + name + " of the grid is not a finite number");
  const bool ascending = v[1] > v[0];
  for (std::size_t k = 1; k < v.size(); ++k)
    if (ascending ? !(v[k] > v[k - 1]) : !(v[k] < v[k - 1]))
      fail(file, "the grid's " + name + "s are not strictly " + (ascending ? "increasing" : "decreasing") + " (" +
                     show(v[k - 1]) + " is followed by " + show(v[k]) + ")");
  const double lo = std::min(v.front(), v.back()), hi = std::max(v.front(), v.back());
  if (!a.longitude && (lo < -90.0001 || hi > 90.0001))
    fail(file, "the grid's " + name + "s run from " + show(lo) + " to " + show(hi) +
                   ", outside -90..90: not a latitude in degrees");
  if (a.longitude && hi - lo > 360.0001)
    fail(file, "the grid's " + name + "s span " + show(hi - lo) + " degrees, more than a full circle");
  // A global grid that leaves out the repeated meridian: one more mean step
  // closes the circle, and the gap between the last and first node is sampled
  // like any other.
  const double step = (hi - lo) / double(v.size() - 1);
  a.periodic = a.longitude && std::fabs(hi - lo + step - 360.0) < 1e-3 * step;
}

std::optional<bracket> locate(const axis& a, double x) {
  const auto& v = a.nodes;
  const std::size_t n = v.size();
  const bool ascending = v[n - 1] > v[0];
  const double lo = ascending ? v[0] : v[n - 1], hi = ascending ? v[n - 1] : v[0];
  const std::size_t ilo = ascending ? 0 : n - 1, ihi = ascending ? n - 1 : 0;
  // Coordinates stored in single precision put the edge nodes a few ulps off
  // their decimal values: a point that close outside an edge is on it.
  const double slack_lo = 1e-3 * std::fabs(v[ilo] - v[ascending ? 1 : n - 2]) + 2.5e-7 * std::fabs(lo);
  const double slack_hi = 1e-3 * std::fabs(v[ihi] - v[ascending ? n - 2 : 1]) + 2.5e-7 * std::fabs(hi);
  // A pixel-registered grid's outer values reach half a spacing beyond its
  // outer nodes (`reach`): a point there takes the outer node's value.  All
  // round the globe there is no outer node: the gap is interpolated across.
  const double reach = a.periodic ? 0.0 : a.reach;
  if (a.longitude) {
    // Shift by whole turns into [lo - slack, lo - slack + 360).
    const double base = lo - slack_lo - reach;
    x = base + (x - base - 360.0 * std::floor((x - base) / 360.0));
  }
  if (x < lo && lo - x <= slack_lo + reach) x = lo;
  if (x > hi && x - hi <= slack_hi + reach) x = hi;
  if (a.longitude && x > hi && a.periodic) {
    // Between the last node and the first one a turn later.
    const double gap = lo + 360.0 - hi;
    double t = (x - hi) / gap;
    if (lo + 360.0 - x <= slack_lo) t = 1;
    return bracket{ihi, ilo, std::min(t, 1.0)};
  }
  if (x < lo || x > hi || std::isnan(x)) return std::nullopt;
  // First node above x in the ascending order, then the pair around x.
  std::size_t k;
  if (ascending)
    k = std::size_t(std::upper_bound(v.begin(), v.end(), x) - v.begin());
  else
    k = std::size_t(std::upper_bound(v.begin(), v.end(), x, [](double p, double q) { return p > q; }) - v.begin());
  k = std::clamp<std::size_t>(k, 1, n - 1);
  const std::size_t k0 = k - 1, k1 = k;
  double t = (x - v[k0]) / (v[k1] - v[k0]);
  t = std::clamp(t, 0.0, 1.0);
  // A point on a node takes that node alone, whatever its neighbour holds.
  // "On" allows for coordinates stored in single precision (130.05 held as
  // 130.0500031): a thousandth of the spacing, plus a few single-precision
  // steps of the coordinate, at most a twentieth of the spacing.
  const double on_node = std::min(0.05, 1e-3 + 2.5e-7 * std::fabs(x) / std::fabs(v[k1] - v[k0]));
  if (t < on_node) t = 0;
  if (t > 1 - on_node) t = 1;
  return bracket{k0, k1, t};
}

bool finer_than_cells(const axis& a, double width) {
  const auto& v = a.nodes;
  const double step = std::fabs(v.back() - v.front()) / double(v.size() - 1);
  return step < 0.99 * width;
}

std::optional<stencil> cell_stencil(const axis& a, double x, double width) {
  stencil s;
  if (!finer_than_cells(a, width)) {
    const auto b = locate(a, x);
    if (!b) return std::nullopt;
    if (b->t < 1) s.node.push_back(b->k0), s.weight.push_back(1 - b->t);
    if (b->t > 0) s.node.push_back(b->k1), s.weight.push_back(b->t);
    return s;
  }
  // The mean over the cell [x - half, x + half].  A node within `tol` of the
  // cell's edge lies on it (coordinates stored in single precision are a few
  // ulps off their decimal values) and is shared with the neighbouring cell.
  const auto& v = a.nodes;
  const std::size_t n = v.size();
  const bool ascending = v[n - 1] > v[0];
  const double lo = std::min(v.front(), v.back()), hi = std::max(v.front(), v.back());
  const double step = (hi - lo) / double(n - 1);
  const double half = 0.5 * width;
  const double tol = 1e-3 * step + 2.5e-7 * std::fabs(x);
  // The grid's values reach from lo - reach to hi + reach (all round the
  // globe, the nodes across the gap are found a turn away).
  const double reach = a.periodic ? 0.0 : a.reach;
  const double from_lo = lo - reach - tol, to_hi = hi + reach + tol;
  if (a.longitude) x = from_lo + (x - from_lo - 360.0 * std::floor((x - from_lo) / 360.0));
  // A regional grid must reach over the whole cell; a global one always does.
  if (!a.periodic && (x - half < from_lo || x + half > to_hi || std::isnan(x))) return std::nullopt;
  double total = 0;
  for (double shift : {0.0, -360.0, 360.0}) {
    if (shift != 0 && !a.periodic) break;
    const double from = x + shift - half - tol, to = x + shift + half + tol;
    // Nodes from `from` to `to`, in the axis's own order.
    std::size_t k0, k1;
    if (ascending) {
      k0 = std::size_t(std::lower_bound(v.begin(), v.end(), from) - v.begin());
      k1 = std::size_t(std::upper_bound(v.begin(), v.end(), to) - v.begin());
    } else {
      auto desc = [](double p, double q) { return p > q; };
      k0 = std::size_t(std::lower_bound(v.begin(), v.end(), to, desc) - v.begin());
      k1 = std::size_t(std::upper_bound(v.begin(), v.end(), from, desc) - v.begin());
    }
    for (std::size_t k = k0; k < k1; ++k) {
      const double d = std::fabs(v[k] - (x + shift));
      const double w = d < half - tol ? 1.0 : 0.5;
      s.node.push_back(k);
      s.weight.push_back(w);
      total += w;
    }
  }
  if (s.node.empty()) return std::nullopt;
  for (double& w : s.weight) w /= total;
  return s;
}

std::vector<char> needed_nodes(const axis& a, const std::vector<double>& targets, double width) {
  std::vector<char> need(a.nodes.size(), 0);
  for (double x : targets)
    if (const auto st = cell_stencil(a, x, width))
      for (std::size_t k : st->node) need[k] = 1;
  return need;
}

std::vector<double> centres(const base::grid_axis& a) {
  std::vector<double> v;
  v.reserve(std::size_t(std::max(a.cells, 0)));
  for (int k = 1; k <= a.cells; ++k) v.push_back(a.centre(k));
  return v;
}

std::vector<double> domain_lons() { return centres(base::fixed_grid().lon); }
std::vector<double> domain_lats() { return centres(base::fixed_grid().lat); }

void relief_grid::keep(const std::vector<char>& lon_needed, const std::vector<char>& lat_needed) {
  auto slots = [](const std::vector<char>& need, std::vector<std::int32_t>& slot) {
    slot.assign(need.size(), -1);
    std::int32_t n = 0;
    for (std::size_t k = 0; k < need.size(); ++k)
      if (need[k]) slot[k] = n++;
    return std::size_t(n);
  };
  kept_cols = slots(lon_needed, lon_slot);
  const std::size_t rows = slots(lat_needed, lat_slot);
  z.assign(rows * kept_cols, nan);
}

// ---------------------------------------------------------------------------
// Sampling at cell centres

namespace {

float depth_of(double elevation) { return elevation == 0 ? 0.0f : float(-elevation); }

// The stencils of the cell centres along one axis (index 1..cells), for
// cells of `width` degrees.
std::vector<std::optional<stencil>> stencils(const axis& a, const std::vector<double>& centres,
                                             double width = cell_degrees) {
  std::vector<std::optional<stencil>> out(centres.size() + 1);
  for (std::size_t k = 0; k < centres.size(); ++k) out[k + 1] = cell_stencil(a, centres[k], width);
  return out;
}

// A cell's elevation: each node weighted by the product of its weights along
// the two directions; nodes of zero weight are not consulted.  NaN when a
// node it needs has no data.
double weighted(const relief_grid& g, const stencil& x, const stencil& y) {
  double sum = 0;
  for (std::size_t a = 0; a < y.node.size(); ++a)
    for (std::size_t b = 0; b < x.node.size(); ++b)
      if (y.weight[a] > 0 && x.weight[b] > 0) sum += y.weight[a] * x.weight[b] * g.at(y.node[a], x.node[b]);
  return sum;
}

std::string range_of(const axis& a) {
  return show(std::min(a.nodes.front(), a.nodes.back())) + " to " + show(std::max(a.nodes.front(), a.nodes.back()));
}

}  // namespace

std::vector<double> sample_cells(const relief_grid& g) {
  const int n = domain_cells;
  const auto sx = stencils(g.lon, domain_lons()), sy = stencils(g.lat, domain_lats());
  std::vector<double> out(std::size_t(n) * n, nan);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      if (sx[std::size_t(i)] && sy[std::size_t(j)])
        out[runfolder::seafloor_index(i, j)] = weighted(g, *sx[std::size_t(i)], *sy[std::size_t(j)]);
  return out;
}

domain_depths sample_domain(const relief_grid& g, std::optional<double> fill_depth) {
  const int n = domain_cells;
  const std::vector<double> elevation = sample_cells(g);
  domain_depths out;
  out.depth.assign(std::size_t(n) * n, 0.0f);
  out.min = HUGE_VAL;
  out.max = -HUGE_VAL;
  int first_i = 0, first_j = 0;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      const double e = elevation[runfolder::seafloor_index(i, j)];
      float d;
      if (!std::isfinite(e)) {  // no data (an infinite value counts as none)
        if (!fill_depth) {
          if (first_i == 0) first_i = i, first_j = j;
          ++out.filled;
          continue;
        }
        d = float(*fill_depth);
        ++out.filled;
      } else {
        d = depth_of(e);
      }
      out.depth[runfolder::seafloor_index(i, j)] = d;
      out.min = std::min(out.min, double(d));
      out.max = std::max(out.max, double(d));
    }
  }
  if (first_i != 0) {
    const double lon = base::fixed_grid().lon.centre(first_i), lat = base::fixed_grid().lat.centre(first_j);
    std::string why;
    if (!cell_stencil(g.lon, lon))
      why = "outside the grid's longitudes (" + range_of(g.lon) + ")";
    else if (!cell_stencil(g.lat, lat))
      why = "outside the grid's latitudes (" + range_of(g.lat) + ")";
    else
      why = "next to a grid node without data (fill value or NODATA)";
    fail(g.file, "the grid does not cover the domain: " + std::to_string(out.filled) +
                     " of 640000 cells have no value; the first is cell (i, j) = (" + std::to_string(first_i) + ", " +
                     std::to_string(first_j) + ") at lon " + show(lon) + ", lat " + show(lat) + ", " + why +
                     ". Give --fill-depth METRES to use that depth for such cells");
  }
  return out;
}

// ---------------------------------------------------------------------------
// Sampling at the cell centres of any grid

namespace {

// The stencils of a grid axis's cells along one axis of `g`; every node they
// use must be one that `g` keeps (it was read for these cells).
std::vector<std::optional<stencil>> kept_stencils(const axis& a, const std::vector<std::int32_t>& slot,
                                                  const base::grid_axis& cells) {
  auto out = stencils(a, centres(cells), cells.spacing);
  for (const auto& st : out)
    if (st)
      for (std::size_t k : st->node)
        if (slot[k] < 0) throw std::logic_error("sample_depths: the relief was read for other cells");
  return out;
}

std::string cell_name(const base::grid_axis& lon, const base::grid_axis& lat, int i, int j) {
  return "the cell (i, j) = (" + std::to_string(i) + ", " + std::to_string(j) + ") at lon " + show(lon.centre(i)) +
         ", lat " + show(lat.centre(j));
}

// The elevation of a cell whose sample meets nodes without data: the mean of
// the nodes that have data, when those are all dry land; nothing otherwise.
std::optional<double> dry_land_without_gaps(const relief_grid& g, const stencil& x, const stencil& y) {
  double sum = 0, total = 0;
  for (std::size_t a = 0; a < y.node.size(); ++a)
    for (std::size_t b = 0; b < x.node.size(); ++b) {
      const double w = y.weight[a] * x.weight[b], e = g.at(y.node[a], x.node[b]);
      if (!(w > 0) || std::isnan(e)) continue;
      if (!(e > 0) || !std::isfinite(e)) return std::nullopt;
      sum += w * e;
      total += w;
    }
  if (!(total > 0)) return std::nullopt;
  return sum / total;
}

}  // namespace

std::vector<float> sample_depths(const relief_grid& g, const base::grid_axis& lon, const base::grid_axis& lat) {
  const auto sx = kept_stencils(g.lon, g.lon_slot, lon), sy = kept_stencils(g.lat, g.lat_slot, lat);
  std::vector<float> out(std::size_t(lon.cells) * std::size_t(lat.cells));
  std::size_t k = 0;
  for (int j = 1; j <= lat.cells; ++j) {
    for (int i = 1; i <= lon.cells; ++i, ++k) {
      const auto& x = sx[std::size_t(i)];
      const auto& y = sy[std::size_t(j)];
      if (!x) fail(g.file, cell_name(lon, lat, i, j) + " lies outside the relief's longitudes (" + range_of(g.lon) + ")");
      if (!y) fail(g.file, cell_name(lon, lat, i, j) + " lies outside the relief's latitudes (" + range_of(g.lat) + ")");
      double e = weighted(g, *x, *y);
      if (!std::isfinite(e)) {
        const auto land = dry_land_without_gaps(g, *x, *y);
        if (!land)
          fail(g.file, "the relief has no value (fill value, missing_value or NaN) at a node that " +
                           cell_name(lon, lat, i, j) + " needs, and the cell is not on dry land: " +
                           "a missing value at sea is refused");
        e = *land;
      }
      out[k] = depth_of(e);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Format detection

namespace {
relief_grid read_esri(const std::string& path, registration reg, const base::grid_axis& lon,
                      const base::grid_axis& lat);
}  // namespace

relief_grid read_relief(const std::string& path, registration reg) {
  const base::grid g = base::fixed_grid();
  return read_relief(path, g.lon, g.lat, "", reg);
}

relief_grid read_relief(const std::string& path, const base::grid_axis& lon, const base::grid_axis& lat,
                        const std::string& variable, registration reg) {
  std::ifstream f(path, std::ios::binary);
  if (!f) fail(path, std::string("cannot open for reading: ") + std::strerror(errno));
  char head[8] = {};
  f.read(head, 8);
  const std::size_t got = std::size_t(f.gcount());
  if (got >= 4 && std::memcmp(head, "CDF", 3) == 0 && (head[3] == 1 || head[3] == 2 || head[3] == 5))
    return read_netcdf_relief(path, lon, lat, variable);
  if (got == 8 && std::memcmp(head, "\x89HDF\r\n\x1a\n", 8) == 0) return read_netcdf_relief(path, lon, lat, variable);
  const std::string ext = lower(std::filesystem::path(path).extension().string());
  if (ext == ".nc" || ext == ".grd" || ext == ".nc4" || ext == ".cdf")
    fail(path, "not a NetCDF file (it lacks the NetCDF signature), although its name says so");
  if (!variable.empty())
    fail(path, "the relief variable '" + printable(variable) + "' is named, but the file is not NetCDF");
  // Text: an ESRI ASCII grid starts with its header keywords.
  f.clear();
  f.seekg(0);
  std::string line;
  while (std::getline(f, line)) {
    const auto t = split_fields(line);
    if (t.empty()) continue;
    // Some writers put the value before the keyword ("481 ncols").
    const std::string key = lower(std::string(t.size() == 2 && parse_number(t[0]) ? t[1] : t[0]));
    if (key == "ncols" || key == "nrows" || key == "xllcorner" || key == "xllcenter" || key == "yllcorner" ||
        key == "yllcenter" || key == "cellsize")
      return read_esri(path, reg, lon, lat);
    break;
  }
  return read_xyz(path);
}

// ---------------------------------------------------------------------------
// ESRI ASCII grid

namespace {

// The header of an ESRI ASCII grid: keyword -> value, and the line where the
// values begin.
struct esri_header {
  std::unordered_map<std::string, double> values;
  std::string first_data;  // the first line of values
  int data_line = 0;
};

esri_header read_esri_header(std::istream& f, const std::string& path) {
  esri_header h;
  std::string line;
  int lineno = 0;
  while (std::getline(f, line)) {
    ++lineno;
    const auto t = split_fields(line);
    if (t.empty()) continue;
    // A header line is "keyword value", or "value keyword" as some writers
    // put it; the first line that starts with a number and is not such a
    // reversed pair holds the first values.
    const bool reversed = t.size() == 2 && parse_number(t[0]) && !parse_number(t[1]);
    if (parse_number(t[0]) && !reversed) {
      h.first_data = line;
      break;
    }
    if (t.size() != 2) fail(path, lineno, "a header line holds a keyword and a value, found '" + printable(line) + "'");
    const std::string key = lower(std::string(t[reversed ? 1 : 0]));
    const auto v = parse_number(t[reversed ? 0 : 1]);
    // NODATA_value may be "nan" (as some writers put it): NaN values are no data anyway.
    if (!v || (!std::isfinite(*v) && !(key == "nodata_value" && std::isnan(*v))))
      fail(path, lineno, "the value of " + printable(key) + " is not a number");
    if (h.values.count(key)) fail(path, lineno, printable(key) + " is given twice");
    static const char* known[] = {"ncols",     "nrows",    "xllcorner", "xllcenter", "yllcorner", "yllcenter",
                                  "xll",       "yll",      "cellsize",  "dx",        "dy",        "nodata_value"};
    if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return key == k; }) == std::end(known))
      fail(path, lineno, "unknown header keyword '" + printable(key) + "'");
    h.values[key] = *v;
  }
  h.data_line = lineno;
  return h;
}

// The node geometry the header describes: values sit at cell centres, the
// first data row is the northernmost.
struct esri_geometry {
  std::size_t ncols = 0, nrows = 0;
  std::optional<double> nodata;
};

// The position of the first column (or row) of values: half a cell in from a
// corner reference, on a centre reference itself.  A bare `xll`/`yll` does not
// say which of the two it is: the caller must.
double esri_origin(std::unordered_map<std::string, double>& h, const std::string& path, const std::string& axis,
                   double step, registration reg) {
  const std::string corner = axis + "llcorner", centre = axis + "llcenter", bare = axis + "ll";
  const int given = int(h.count(corner)) + int(h.count(centre)) + int(h.count(bare));
  if (given != 1)
    fail(path, "the header needs exactly one of " + corner + ", " + centre + " and " + bare);
  if (h.count(corner)) return h[corner] + 0.5 * step;
  if (h.count(centre)) return h[centre];
  if (reg == registration::unknown)
    fail(path, "the header gives '" + bare +
                   "', which does not say whether it is the first node or the corner of the first cell; give "
                   "--registration node (values at grid nodes, " + bare + " = the first node) or --registration cell "
                   "(values at cell centres, " + bare + " = the outer corner of the first cell)");
  return reg == registration::node ? h[bare] : h[bare] + 0.5 * step;
}

esri_geometry esri_nodes(esri_header& header, relief_grid& g, registration reg) {
  const std::string& path = g.file;
  auto& h = header.values;
  auto need = [&](const char* key) {
    if (!h.count(key)) fail(path, std::string("the header lacks ") + key);
    return h[key];
  };
  auto count = [&](const char* key) {
    const double v = need(key);
    if (v < 2 || v != std::trunc(v) || v > 1e7)
      fail(path, std::string(key) + " must be a whole number of at least 2, found " + show(v));
    return std::size_t(v);
  };
  esri_geometry e;
  e.ncols = count("ncols");
  e.nrows = count("nrows");
  double dx, dy;
  if (h.count("cellsize")) {
    dx = dy = h["cellsize"];
  } else if (h.count("dx") && h.count("dy")) {
    dx = h["dx"];
    dy = h["dy"];
  } else {
    fail(path, "the header lacks cellsize");
  }
  if (!(dx > 0) || !(dy > 0)) fail(path, "the cell size must be positive");
  const double x0 = esri_origin(h, path, "x", dx, reg);
  const double y0 = esri_origin(h, path, "y", dy, reg);
  if (h.count("nodata_value")) e.nodata = h["nodata_value"];
  for (std::size_t c = 0; c < e.ncols; ++c) g.lon.nodes.push_back(x0 + double(c) * dx);
  for (std::size_t r = 0; r < e.nrows; ++r) g.lat.nodes.push_back(y0 + double(e.nrows - 1 - r) * dy);
  check_axis(g.lon, path, "longitude");
  check_axis(g.lat, path, "latitude");
  return e;
}

relief_grid read_esri(const std::string& path, registration reg, const base::grid_axis& lon,
                      const base::grid_axis& lat) {
  std::ifstream f(path);
  if (!f) fail(path, std::string("cannot open for reading: ") + std::strerror(errno));
  esri_header h = read_esri_header(f, path);
  relief_grid g;
  g.file = path;
  g.format = "ESRI ASCII grid";
  g.lon.longitude = true;
  const esri_geometry e = esri_nodes(h, g, reg);
  g.keep(needed_nodes(g.lon, centres(lon), lon.spacing), needed_nodes(g.lat, centres(lat), lat.spacing));

  const std::size_t total = e.ncols * e.nrows;
  std::size_t k = 0;
  auto take = [&](const std::string& line, int ln) {
    for (auto tok : split_fields(line)) {
      if (k == total) fail(path, ln, "more values than ncols x nrows = " + std::to_string(total));
      const auto v = parse_number(tok);
      if (!v) fail(path, ln, std::string("'") + printable(tok) + "' is not a number");
      const std::size_t r = k / e.ncols, c = k % e.ncols;
      if (g.lat_slot[r] >= 0 && g.lon_slot[c] >= 0) {
        const bool missing = std::isnan(*v) || (e.nodata && *v == *e.nodata);
        g.z[std::size_t(g.lat_slot[r]) * g.kept_cols + std::size_t(g.lon_slot[c])] = missing ? nan : *v;
      }
      ++k;
    }
  };
  int lineno = h.data_line;
  if (!h.first_data.empty()) take(h.first_data, lineno);
  std::string line;
  while (std::getline(f, line)) take(line, ++lineno);
  if (f.bad()) fail(path, "read error");
  if (k < total)
    fail(path, "holds " + std::to_string(k) + " values; ncols x nrows = " + std::to_string(total) + " expected");
  return g;
}

}  // namespace

relief_grid read_esri_ascii(const std::string& path, registration reg) {
  const base::grid g = base::fixed_grid();
  return read_esri(path, reg, g.lon, g.lat);
}

// ---------------------------------------------------------------------------
// xyz text

namespace {

struct xyz_point {
  double lon, lat, z;
  int line;
};

// The regular spacing behind a set of coordinates that may miss some nodes:
// the most common gap between neighbouring distinct values (gaps within 5%
// of each other count as one, for coordinates printed with few decimals; of
// two as common, the wider).
// The grid is anchored at the smallest value that has a neighbour at that
// gap, so a stray point can neither set the spacing nor the origin.
struct regular {
  double first, step;
  std::size_t n;
};

regular detect_spacing(const std::vector<xyz_point>& pts, double xyz_point::*coord, const std::string& file,
                       const std::string& name) {
  std::vector<double> v;
  v.reserve(pts.size());
  for (const auto& p : pts) v.push_back(p.*coord);
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  if (v.size() < 2) fail(file, "all points have the same " + name + " " + show(v[0]) + ": a grid needs at least two");
  std::vector<double> gaps;
  for (std::size_t k = 1; k < v.size(); ++k) gaps.push_back(v[k] - v[k - 1]);
  std::vector<double> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  std::size_t best = 0, best_len = 0;
  for (std::size_t i = 0, j = 0; i < sorted.size(); ++i) {
    while (sorted[i] - sorted[j] > 0.05 * sorted[j]) ++j;
    if (i - j + 1 >= best_len) best_len = i - j + 1, best = j;  // a tie goes to the wider gap
  }
  const double lo = sorted[best], hi = sorted[best + best_len - 1];
  auto typical = [&](double g) { return g >= lo && g <= hi; };
  // The outermost values that have a neighbour at the typical gap.
  std::size_t a = 0, b = 0;
  for (std::size_t k = 0; k < gaps.size(); ++k)
    if (typical(gaps[k])) b = k + 1;
  for (std::size_t k = gaps.size(); k-- > 0;)
    if (typical(gaps[k])) a = k;
  double step = 0.5 * (lo + hi);
  const double steps = std::round((v[b] - v[a]) / step);
  if (steps > 1e6 || (v.back() - v.front()) / step > 1e6)
    fail(file, "the " + name + "s " + show(v.front()) + " to " + show(v.back()) + " hold values only " + show(step) +
                   " apart: not a regular grid");
  step = (v[b] - v[a]) / steps;
  const double kmin = std::round((v.front() - v[a]) / step), kmax = std::round((v.back() - v[a]) / step);
  return regular{v[a] + kmin * step, step, std::size_t(kmax - kmin) + 1};
}

// The node index of a coordinate, or nothing when it lies off the grid.
std::optional<std::size_t> node_of(const regular& r, double x) {
  const double k = (x - r.first) / r.step;
  if (std::fabs(k - std::round(k)) > 0.01 || std::round(k) < 0 || std::round(k) >= double(r.n)) return std::nullopt;
  return std::size_t(std::lround(k));
}

std::vector<xyz_point> read_xyz_points(const std::string& path) {
  std::ifstream f(path);
  if (!f) fail(path, std::string("cannot open for reading: ") + std::strerror(errno));
  std::vector<xyz_point> pts;
  std::string line;
  int lineno = 0;
  bool seen_data = false;
  while (std::getline(f, line)) {
    ++lineno;
    const auto t = split_fields(line);
    if (t.empty() || t[0][0] == '#' || t[0][0] == '>') continue;
    double v[3];
    bool ok = t.size() >= 3;
    for (int c = 0; c < 3 && ok; ++c) {
      const auto d = parse_number(t[std::size_t(c)]);
      ok = d.has_value();
      if (ok) v[c] = *d;
    }
    if (!ok) {
      // A column heading (lon lat z) may stand before the data.
      if (!seen_data && !parse_number(t[0])) {
        seen_data = true;
        continue;
      }
      fail(path, lineno, "expected three numbers 'lon lat z', found '" + printable(line) + "'");
    }
    seen_data = true;
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]))
      fail(path, lineno, "the longitude and latitude must be finite numbers");
    pts.push_back({v[0], v[1], v[2], lineno});
  }
  if (f.bad()) fail(path, "read error");
  if (pts.empty()) fail(path, "no 'lon lat z' lines found");
  return pts;
}

}  // namespace

relief_grid read_xyz(const std::string& path) {
  const std::vector<xyz_point> pts = read_xyz_points(path);
  const regular rx = detect_spacing(pts, &xyz_point::lon, path, "longitude");
  const regular ry = detect_spacing(pts, &xyz_point::lat, path, "latitude");
  if (double(rx.n) * double(ry.n) > 10.0 * double(pts.size()) + 1e4)
    fail(path, "only " + std::to_string(pts.size()) + " of the " + std::to_string(rx.n * ry.n) +
                   " nodes of the detected grid (spacing " + show(rx.step) + " x " + show(ry.step) +
                   " degrees) are given: not a regular grid");

  relief_grid g;
  g.file = path;
  g.format = "xyz";
  g.lon.longitude = true;
  for (std::size_t k = 0; k < rx.n; ++k) g.lon.nodes.push_back(rx.first + double(k) * rx.step);
  for (std::size_t k = 0; k < ry.n; ++k) g.lat.nodes.push_back(ry.first + double(k) * ry.step);
  check_axis(g.lon, path, "longitude");
  check_axis(g.lat, path, "latitude");
  g.keep(std::vector<char>(rx.n, 1), std::vector<char>(ry.n, 1));
  std::vector<int> origin(rx.n * ry.n, 0);  // line of the point at each node
  // Points in file order, so that the first offending line is the one named.
  for (const auto& p : pts) {
    const auto c = node_of(rx, p.lon), r = node_of(ry, p.lat);
    if (!c || !r) {
      const bool lon = !c;
      fail(path, p.line,
           (lon ? "longitude " + show(p.lon) : "latitude " + show(p.lat)) + " lies off the grid of spacing " +
               show(lon ? rx.step : ry.step) + " through " + show(lon ? rx.first : ry.first) +
               " that the file's points form (the most common gap between neighbouring " +
               (lon ? "longitudes" : "latitudes") + ")");
    }
    int& o = origin[*r * rx.n + *c];
    if (o != 0)
      fail(path, p.line,
           "the node at lon " + show(p.lon) + ", lat " + show(p.lat) + " was already given on line " +
               std::to_string(o));
    o = p.line;
    g.z[*r * rx.n + *c] = p.z;  // NaN stays "no data"
  }
  return g;
}

// ---------------------------------------------------------------------------
// A finer patch blended into a coarser sea floor

std::size_t blend_patch(domain_depths& base, const relief_grid& patch, int taper_cells) {
  const int n = domain_cells;
  const std::vector<double> elevation = sample_cells(patch);
  // Distance of each covered cell, in cells, to the nearest uncovered one
  // (diagonals count one): a breadth-first walk out from the uncovered cells.
  // The domain's own edge is not an edge of the patch.
  const int far = taper_cells;
  std::vector<int> dist(elevation.size(), far);
  std::vector<std::pair<int, int>> front, next;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      if (!std::isfinite(elevation[runfolder::seafloor_index(i, j)])) {
        dist[runfolder::seafloor_index(i, j)] = 0;
        front.emplace_back(i, j);
      }
  for (int d = 1; d < far && !front.empty(); ++d) {
    next.clear();
    for (auto [i, j] : front)
      for (int di = -1; di <= 1; ++di)
        for (int dj = -1; dj <= 1; ++dj) {
          const int a = i + di, b = j + dj;
          if (a < 1 || a > n || b < 1 || b > n) continue;
          int& slot = dist[runfolder::seafloor_index(a, b)];
          if (slot > d) {
            slot = d;
            next.emplace_back(a, b);
          }
        }
    front.swap(next);
  }
  const double pi = 3.14159265358979323846;
  std::size_t touched = 0;
  base.min = HUGE_VAL;
  base.max = -HUGE_VAL;
  for (std::size_t k = 0; k < elevation.size(); ++k) {
    if (dist[k] > 0) {
      const double w = dist[k] >= far ? 1.0 : 0.5 - 0.5 * std::cos(pi * double(dist[k]) / double(far));
      base.depth[k] = w == 1.0 ? depth_of(elevation[k]) : float((1 - w) * double(base.depth[k]) - w * elevation[k]);
      ++touched;
    }
    base.min = std::min(base.min, double(base.depth[k]));
    base.max = std::max(base.max, double(base.depth[k]));
  }
  return touched;
}

}  // namespace convert
