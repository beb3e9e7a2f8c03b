#include "runfolder/points.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "base/errors.h"
#include "runfolder/dry.h"
#include "runfolder/number.h"

namespace runfolder {

namespace {

using base::file_error;

std::string at_line(int n) { return "line " + std::to_string(n) + ": "; }

std::string degrees(double lat, double lon) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.4f N %.4f E", lat, lon);
  return buf;
}

void append_double(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

std::vector<std::string> list_fields(std::string line) {
  if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
  std::vector<std::string> out;
  std::size_t k = 0;
  while (true) {
    k = line.find_first_not_of(" \t,\r", k);
    if (k == std::string::npos) break;
    const std::size_t e = std::min(line.find_first_of(" \t,\r", k), line.size());
    out.push_back(line.substr(k, e - k));
    k = e;
  }
  return out;
}

std::vector<list_line> read_list(const std::filesystem::path& file) {
  const std::string name = file.string();
  std::ifstream in(file);
  if (!in) throw file_error(name, std::string("cannot open: ") + std::strerror(errno));
  std::vector<list_line> out;
  std::string text;
  for (int n = 1; std::getline(in, text); ++n) {
    std::vector<std::string> f = list_fields(text);
    if (!f.empty()) out.push_back({n, text, std::move(f)});
  }
  if (in.bad()) throw file_error(name, "read failed");
  return out;
}

bool valid_point_name(const std::string& name) {
  return !name.empty() && name.front() != '.' &&
         name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") ==
             std::string::npos;
}

std::vector<point> read_points(const std::filesystem::path& file) {
  const std::string name = file.string();
  std::vector<point> out;
  std::set<std::string> names;
  for (const auto& [n, text, f] : read_list(file)) {
    if (f.size() != 3)
      throw file_error(name, at_line(n) + "expected 'NAME lat lon', found " + std::to_string(f.size()) + " fields");
    point p;
    p.name = f[0];
    p.line = n;
    if (!valid_point_name(p.name))
      throw file_error(name, at_line(n) + "point name '" + p.name +
                                 "' may hold only letters, digits, '.', '_' and '-' (it names a column)");
    if (!parse_finite(f[1], p.lat) || std::fabs(p.lat) > 90)
      throw file_error(name, at_line(n) + "latitude '" + f[1] + "' is not a number of degrees in -90..90");
    if (!parse_finite(f[2], p.lon) || std::fabs(p.lon) > 360)
      throw file_error(name, at_line(n) + "longitude '" + f[2] + "' is not a number of degrees east");
    if (!names.insert(p.name).second) throw file_error(name, at_line(n) + "point name '" + p.name + "' is used twice");
    out.push_back(std::move(p));
  }
  if (out.empty()) throw file_error(name, "lists no point ('NAME lat lon')");
  return out;
}

// The longitude moved by whole turns next to the window's (a point at -170
// lies at 190 on a grid of 120-200 E).
double near_window(double lon, const window& w) {
  const double mid = 0.5 * (w.lon(0) + w.lon(w.ncol - 1));
  return lon + 360.0 * std::round((mid - lon) / 360.0);
}

bool in_window(double lat, double lon, const window& w) {
  lon = near_window(lon, w);
  const double hy = w.lat_axis.spacing / 2, hx = w.lon_axis.spacing / 2;
  return lat >= w.lat(w.nrow - 1) - hy && lat <= w.lat(0) + hy && lon >= w.lon(0) - hx && lon <= w.lon(w.ncol - 1) + hx;
}

sea_cell nearest_sea_cell(double lat, double lon, const window& w, const grid& topo, int radius) {
  lon = near_window(lon, w);
  const int r0 = int(std::lround((w.lat(0) - lat) / w.lat_axis.spacing));
  const int c0 = int(std::lround((lon - w.lon(0)) / w.lon_axis.spacing));
  const double coslat = std::cos(lat * M_PI / 180);
  sea_cell best;
  double best_d = 1e300;
  for (int r = std::max(0, r0 - radius); r <= std::min(w.nrow - 1, r0 + radius); ++r)
    for (int c = std::max(0, c0 - radius); c <= std::min(w.ncol - 1, c0 + radius); ++c) {
      const std::int32_t t = topo.at(r, c);
      if (!is_sea(t)) continue;
      const double dy = (w.lat(r) - lat) * km_per_degree, dx = (w.lon(c) - lon) * coslat * km_per_degree;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d < best_d - 1e-9) {
        best_d = d;
        best = {r, c, w.lat(r), w.lon(c), -t * 1.0, d};
      }
    }
  return best;
}

std::vector<sea_cell> point_cells(const std::vector<point>& points, const window& w, const grid& topo,
                                  const std::string& list_name) {
  std::vector<sea_cell> out;
  for (const point& p : points) {
    if (!in_window(p.lat, p.lon, w))
      throw file_error(list_name, at_line(p.line) + "point " + p.name + " at " + degrees(p.lat, p.lon) +
                                      " lies outside the run's window " + describe(w));
    const sea_cell c = nearest_sea_cell(p.lat, p.lon, w, topo);
    if (c.row < 0)
      throw file_error(list_name, at_line(p.line) + "no sea cell (topo <= 0) within " +
                                      std::to_string(sea_cell_radius) + " cells of point " + p.name + " at " +
                                      degrees(p.lat, p.lon));
    out.push_back(c);
  }
  return out;
}

std::string point_series_header(const std::vector<point>& points, const std::vector<sea_cell>& cells) {
  std::string h =
      "# sea-surface height (m) after every step at the points of points.txt; NaN where the cell is dry\n"
      "# cell of a point: the nearest sea cell (topo.dat <= 0) within 5 cells, distance on the sphere,\n"
      "# ties to the first in row order (north to south, west to east)\n"
      "# point: name lat lon -> cell lat lon depth_m distance_km\n";
  char buf[256];
  for (std::size_t k = 0; k < points.size(); ++k) {
    // The point as listed, to the last bit; its cell's centre, depth and distance.
    h += "# point: " + points[k].name + " ";
    append_double(h, points[k].lat);
    h += " ";
    append_double(h, points[k].lon);
    std::snprintf(buf, sizeof buf, " -> %.2f %.2f %.0f %.2f\n", cells[k].lat, cells[k].lon, cells[k].depth_m,
                  cells[k].distance_km);
    h += buf;
  }
  h += "t_s";
  for (const point& p : points) h += "," + p.name;
  h += "\n";
  return h;
}

void append_point_row_part(std::string& out, double t, const double* h, std::size_t from, std::size_t to,
                           std::size_t n) {
  if (from == 0) {
    if (t == std::trunc(t) && std::fabs(t) < 1e15)
      out += std::to_string(std::int64_t(t));
    else
      append_double(out, t);
  }
  for (std::size_t k = from; k < to; ++k) {
    out += ',';
    append_double(out, h[k]);
  }
  if (to == n) out += '\n';
}

point_series read_point_series(const std::filesystem::path& file) {
  const std::string name = file.string();
  std::ifstream in(file);
  if (!in) throw file_error(name, std::string("cannot open: ") + std::strerror(errno));
  point_series s;
  bool header = false;
  std::string text;
  for (int n = 1; std::getline(in, text); ++n) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.rfind("# point: ", 0) == 0) {
      char nm[256];
      point p;
      sea_cell c;
      if (std::sscanf(text.c_str() + 9, "%255s %lf %lf -> %lf %lf %lf %lf", nm, &p.lat, &p.lon, &c.lat, &c.lon,
                      &c.depth_m, &c.distance_km) == 7) {
        p.name = nm;
        s.listed.push_back(p);
        s.cells.push_back(c);
        continue;
      }
    }
    if (text.empty() || text[0] == '#') continue;
    std::vector<std::string> f;
    for (std::size_t k = 0;;) {
      const std::size_t e = text.find(',', k);
      f.push_back(text.substr(k, e == std::string::npos ? std::string::npos : e - k));
      if (e == std::string::npos) break;
      k = e + 1;
    }
    if (!header) {
      if (f.empty() || f[0] != "t_s") throw file_error(name, at_line(n) + "expected the header 't_s,NAME,...'");
      s.names.assign(f.begin() + 1, f.end());
      s.h.resize(s.names.size());
      header = true;
      continue;
    }
    if (f.size() != s.names.size() + 1)
      throw file_error(name, at_line(n) + "expected " + std::to_string(s.names.size() + 1) + " fields, found " +
                                 std::to_string(f.size()));
    double t = 0;
    if (!parse_finite(f[0], t)) throw file_error(name, at_line(n) + "time '" + f[0] + "' is not a number");
    if (!s.t.empty() && !(t > s.t.back())) throw file_error(name, at_line(n) + "times must increase");
    s.t.push_back(t);
    for (std::size_t k = 0; k < s.names.size(); ++k) {
      double v = NAN;
      if (f[k + 1] != "NaN" && !parse_finite(f[k + 1], v))
        throw file_error(name, at_line(n) + "value '" + f[k + 1] + "' of " + s.names[k] + " is not a number");
      s.h[k].push_back(v);
    }
  }
  if (in.bad()) throw file_error(name, "read failed");
  if (!header) throw file_error(name, "holds no header 't_s,NAME,...'");
  return s;
}

}  // namespace runfolder
