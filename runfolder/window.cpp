#include "runfolder/window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "base/errors.h"
#include "base/state.h"
#include "runfolder/control.h"
#include "runfolder/input_file.h"

namespace runfolder {

using base::file_error;

namespace {

// "line N: " where a line is known.
std::string at_line(int line) { return line > 0 ? "line " + std::to_string(line) + ": " : std::string(); }

}  // namespace

window window_of(int s, int n, int w, int e, const std::string& file, int line) {
  if (w < 121 || e > 160 || s < 21 || n > 60 || w > e || s > n) {
    std::ostringstream m;
    m << at_line(line) << "window " << s << " " << n << " " << w << " " << e
      << " (S N W E, whole degrees) must satisfy 121 <= W <= E <= 160 and 21 <= S <= N <= 60";
    throw file_error(file, m.str());
  }
  // The cell counts, computed in single precision and rounded half away from
  // zero; for whole degrees each quotient lies within 1e-4 of 20 x the
  // difference, so the rounding gives the exact counts.
  auto cells = [](float degrees) { return std::int32_t(std::lround(degrees / base::spacing)); };
  window r;
  r.iw = r.nbw = cells(float(w) - 120.0f);
  r.ie = cells(float(e) - 120.0f);
  r.js = r.nbs = cells(float(s) - 20.0f);
  r.jn = cells(float(n) - 20.0f);
  r.nbe = cells(160.0f - float(e));
  r.nbn = cells(60.0f - float(n));
  r.ncol = cells(float(e - w)) + 1;
  r.nrow = r.jn - r.js + 1;
  r.south = s;
  r.north = n;
  r.west = w;
  r.east = e;
  const base::grid g = base::fixed_grid();
  r.lon_axis = g.lon;
  r.lat_axis = g.lat;
  return r;
}

window make_window(float south, float north, float west, float east, const std::string& file, int line) {
  // Only whole degrees count: each bound is truncated toward zero.
  auto whole = [&](float v, const char* name) {
    if (!(std::fabs(v) < 1.0e6f))
      throw file_error(file, at_line(line) + "window bound " + name + " is far outside the domain");
    return int(std::trunc(v));
  };
  const int s = whole(south, "south"), n = whole(north, "north");
  const int w = whole(west, "west"), e = whole(east, "east");
  return window_of(s, n, w, e, file, line);
}

window window_in(const base::grid& g, const std::optional<window_bounds>& bounds, bool to_window, int edge_cells,
                 const std::string& file, const std::string& key) {
  window r;
  r.lon_axis = g.lon;
  r.lat_axis = g.lat;
  r.iw = 1, r.ie = g.ncol(), r.js = 1, r.jn = g.nrow();
  if (bounds) {
    // The first and last cells whose centres lie within the bounds.
    auto first = [](const base::grid_axis& a, double lo) { return int(std::ceil((lo - a.origin) / a.spacing - 1e-3)); };
    auto last = [](const base::grid_axis& a, double hi) { return int(std::floor((hi - a.origin) / a.spacing + 1e-3)); };
    r.iw = std::max(1, first(g.lon, bounds->west));
    r.ie = std::min(g.ncol(), last(g.lon, bounds->east));
    r.js = std::max(1, first(g.lat, bounds->south));
    r.jn = std::min(g.nrow(), last(g.lat, bounds->north));
    if (r.iw > r.ie || r.js > r.jn) {
      std::ostringstream m;
      m << "[" << bounds->south << ", " << bounds->north << ", " << bounds->west << ", " << bounds->east
        << "] holds no cell of the grid (" << g.lat.first() << " to " << g.lat.last() << " N, " << g.lon.first()
        << " to " << g.lon.last() << " E)";
      throw file_error(file, key + ": " + m.str());
    }
  }
  r.ncol = r.ie - r.iw + 1;
  r.nrow = r.jn - r.js + 1;
  if (to_window) {
    r.nbw = r.iw, r.nbe = g.ncol() - r.ie, r.nbs = r.js, r.nbn = g.nrow() - r.jn;
  } else {
    r.nbw = r.nbe = std::min(edge_cells, g.ncol() / 2);
    r.nbs = r.nbn = std::min(edge_cells, g.nrow() / 2);
  }
  // Whole degrees where the window's edges are whole degrees (its line in a
  // control file); truncated otherwise.
  r.south = std::int32_t(std::trunc(g.lat.centre(r.js)));
  r.north = std::int32_t(std::trunc(g.lat.centre(r.jn)));
  r.west = std::int32_t(std::trunc(g.lon.centre(r.iw)));
  r.east = std::int32_t(std::trunc(g.lon.centre(r.ie)));
  return r;
}

std::string describe(const window& w) {
  // Its edge cells' centres, whole degrees as integers ("30-45 N, 130-150 E").
  auto deg = [](double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", v);
    return std::string(b);
  };
  return deg(w.lat_axis.centre(w.js)) + "-" + deg(w.lat_axis.centre(w.jn)) + " N, " +
         deg(w.lon_axis.centre(w.iw)) + "-" + deg(w.lon_axis.centre(w.ie)) + " E";
}

window read_window_line(list_reader& in, const std::string& file) {
  for (int k = 1; k <= 6; ++k) in.skip_line("heading line " + std::to_string(k));
  const int wline = in.line_number();
  const auto b = in.read(4, "the window bounds");
  const float south = in.to_single(b[0], "the south bound of the window");
  const float north = in.to_single(b[1], "the north bound of the window");
  const float west = in.to_single(b[2], "the west bound of the window");
  const float east = in.to_single(b[3], "the east bound of the window");
  return make_window(south, north, west, east, file, wline);
}

window read_window(const std::filesystem::path& cntl) {
  const std::string name = cntl.string();
  const std::string text = read_text(cntl, name, max_control_bytes, "a control file");
  list_reader in(text, name);
  return read_window_line(in, name);
}

}  // namespace runfolder
