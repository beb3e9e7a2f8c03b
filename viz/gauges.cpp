#include "viz/gauges.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <set>

#include "viz/image.h"
#include "viz/map.h"
#include "viz/plot.h"
#include "runfolder/names.h"
#include "runfolder/number.h"
#include "runfolder/points.h"

namespace viz {

namespace fs = std::filesystem;

namespace {


using runfolder::list_fields;
using runfolder::parse_finite;

std::string where(const std::string& file, int line) { return file + ": line " + std::to_string(line) + ": "; }

}  // namespace

std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

std::string latlon(double lat, double lon, const char* f) {
  lon = std::remainder(lon, 360.0);  // -180..180: 190 E is 170 W
  return fmt(f, std::fabs(lat)) + (lat >= 0 ? "\u00B0N " : "\u00B0S ") + fmt(f, std::fabs(lon)) +
         (lon >= 0 ? "\u00B0E" : "\u00B0W");
}

std::vector<gauge> read_gauge_list(const fs::path& file) {
  std::vector<gauge> out;
  std::set<std::string> names;
  for (const auto& [n, text, f] : runfolder::read_list(file)) {
    if (f.size() < 3 || f.size() > 4)
      throw input_error(where(file.string(), n) + "expected 'name latitude longitude [observed-record]', found " +
                        std::to_string(f.size()) + " fields");
    gauge g;
    g.name = f[0];
    g.line = n;
    if (!runfolder::valid_point_name(g.name))
      throw input_error(where(file.string(), n) + "gauge name '" + g.name +
                        "' may hold only letters, digits, '.', '_' and '-' (it names the output files)");
    if (!parse_finite(f[1], g.lat) || std::fabs(g.lat) > 90)
      throw input_error(where(file.string(), n) + "latitude '" + f[1] + "' is not a number of degrees in -90..90");
    if (!parse_finite(f[2], g.lon) || std::fabs(g.lon) > 360)
      throw input_error(where(file.string(), n) + "longitude '" + f[2] + "' is not a number of degrees east");
    if (f.size() == 4) {
      g.observed = f[3];
      if (g.observed.is_relative()) g.observed = file.parent_path() / g.observed;
    }
    if (!names.insert(g.name).second)
      throw input_error(where(file.string(), n) + "gauge name '" + g.name + "' is used twice");
    out.push_back(std::move(g));
  }
  if (out.empty()) throw input_error(file.string() + ": lists no gauge");
  return out;
}

double lon_near(double lon, const window& w) {
  const double middle = (w.lon(0) + w.lon(w.ncol - 1)) / 2;
  return lon + 360 * std::round((middle - lon) / 360);
}

gauge_cell find_gauge_cell(const gauge& g, const window& w, const grid& topo, const std::string& list_name,
                           int radius) {
  const double lon = lon_near(g.lon, w);
  if (!runfolder::in_window(g.lat, lon, w))
    throw input_error(where(list_name, g.line) + "gauge " + g.name + " at " + latlon(g.lat, g.lon, "%.3f") +
                      " lies outside the run's window " + runfolder::describe(w));
  const gauge_cell c = runfolder::nearest_sea_cell(g.lat, lon, w, topo, radius);
  if (c.row < 0)
    throw input_error(where(list_name, g.line) + "no sea cell (topo <= 0) within " + std::to_string(radius) +
                      " cells of gauge " + g.name + " at " + latlon(g.lat, g.lon, "%.3f"));
  return c;
}

time_series read_record(const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw input_error(file.string() + ": cannot open observed record: " + std::strerror(errno));
  time_series s;
  std::string text;
  for (int n = 1; std::getline(in, text); ++n) {
    const auto f = list_fields(text);
    if (f.empty()) continue;
    double t = 0, h = 0;
    if (f.size() != 2 || !parse_finite(f[0], t) || !parse_finite(f[1], h))
      throw input_error(where(file.string(), n) + "expected two numbers 'seconds metres', found '" + text + "'");
    s.t.push_back(t);
    s.h.push_back(h);
  }
  if (s.t.empty()) throw input_error(file.string() + ": holds no data lines ('seconds metres')");
  for (std::size_t k = 1; k < s.t.size(); ++k)
    if (!(s.t[k] > s.t[k - 1]))
      throw input_error(file.string() + ": times must increase (" + fmt("%g", s.t[k]) + " s follows " +
                        fmt("%g", s.t[k - 1]) + " s)");
  return s;
}

namespace {

// Appends one snapshot's samples at the cells: its values there `v` in
// `unit`, NaN where the cell is dry.  A value equal to the cell's topo field
// may mean a dry cell; that takes the neighbourhood to tell (dry_cells), so
// only then is the whole grid asked for, from `whole`.
template <class Whole>
void add_samples(std::vector<time_series>& out, double t, double unit, const std::vector<std::int32_t>& v,
                 const window& w, const grid& topo, const std::vector<gauge_cell>& cells, Whole whole) {
  std::vector<std::uint8_t> dry;
  for (std::size_t k = 0; k < cells.size() && dry.empty(); ++k)
    if (matches_topo(topo.at(cells[k].row, cells[k].col), v[k])) dry = dry_cells(topo, whole(), unit);
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const bool is_dry = !dry.empty() && dry[std::size_t(cells[k].row) * std::size_t(w.ncol) + std::size_t(cells[k].col)];
    out[k].t.push_back(t);
    out[k].h.push_back(is_dry ? NAN : to_value(v[k]) * unit);
  }
}

}  // namespace

std::vector<time_series> model_series(const std::vector<snapshot>& snaps, const window& w, const grid& topo,
                                      const std::vector<gauge_cell>& cells) {
  std::vector<std::pair<int, int>> at;
  for (const auto& c : cells) at.emplace_back(c.row, c.col);
  std::vector<time_series> out(cells.size());
  for (const auto& s : snaps) {
    const double unit = s.in_km() ? 1000.0 : 1.0;
    add_samples(out, s.seconds, unit, read_cells(s.file, w, at), w, topo, cells, [&] { return read_grid(s.file, w); });
  }
  return out;
}

std::vector<time_series> model_series(const run_frames& frames, const window& w, const grid& topo,
                                      const std::vector<gauge_cell>& cells) {
  if (!frames.files().empty()) return model_series(frames.files(), w, topo, cells);
  std::vector<time_series> out(cells.size());
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const grid g = frames.read(f);
    std::vector<std::int32_t> v;
    for (const auto& c : cells) v.push_back(g.at(c.row, c.col));
    add_samples(out, frames.seconds(f), frames.unit(f), v, w, topo, cells, [&] { return g; });
  }
  return out;
}

void write_series_csv(const fs::path& file, const time_series& s) {
  std::string text = "time_s,height_m\n";
  char buf[64];
  for (std::size_t k = 0; k < s.t.size(); ++k) {
    // Whole seconds as such; the steps of a run file's grid to the millisecond.
    const char* t = s.t[k] == std::floor(s.t[k]) ? "%.0f," : "%.3f,";
    std::snprintf(buf, sizeof buf, t, s.t[k]);
    text += buf;
    if (std::isfinite(s.h[k])) std::snprintf(buf, sizeof buf, "%.3f\n", s.h[k] == 0 ? 0.0 : s.h[k]);
    else std::snprintf(buf, sizeof buf, "NaN\n");
    text += buf;
  }
  std::ofstream out(file, std::ios::binary);
  if (!out) throw input_error(file.string() + ": cannot create: " + std::strerror(errno));
  out << text;
  out.close();
  if (!out) throw input_error(file.string() + ": write failed");
}

time_series read_series_csv(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw input_error(file.string() + ": cannot open gauge series: " + std::strerror(errno));
  time_series s;
  std::string text;
  bool header = false;
  for (int n = 1; std::getline(in, text); ++n) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (n == 1) {
      header = true;
      if (text != "time_s,height_m")
        throw input_error(where(file.string(), 1) + "expected the header 'time_s,height_m', found '" + text + "'");
      continue;
    }
    const auto comma = text.find(',');
    const std::string ts = text.substr(0, comma), hs = comma == std::string::npos ? "" : text.substr(comma + 1);
    double t = 0, h = NAN;
    if (comma == std::string::npos || !parse_finite(ts, t) || (hs != "NaN" && !parse_finite(hs, h)))
      throw input_error(where(file.string(), n) + "expected 'seconds,metres', found '" + text + "'");
    if (!s.t.empty() && !(t > s.t.back()))
      throw input_error(where(file.string(), n) + "times must increase (" + fmt("%g", t) + " s follows " +
                        fmt("%g", s.t.back()) + " s)");
    s.t.push_back(t);
    s.h.push_back(h);
  }
  if (in.bad()) throw input_error(file.string() + ": read error");
  if (!header) throw input_error(file.string() + ": is empty; expected the header 'time_s,height_m'");
  return s;
}

peak find_peak(const time_series& s, double t_from) {
  peak p{NAN, NAN};
  for (std::size_t k = 0; k < s.t.size(); ++k)
    if (s.t[k] >= t_from && std::isfinite(s.h[k]) && !(s.h[k] <= p.h)) p = {s.t[k], s.h[k]};
  return p;
}

std::vector<time_series> run_series(const fs::path& run_dir, const std::vector<gauge>& gauges, const window& w,
                                    const grid& topo, const std::vector<gauge_cell>& cells) {
  const fs::path csv = run_dir / runfolder::points_output;
  if (!fs::is_regular_file(csv)) return model_series(list_snapshots(run_dir), w, topo, cells);
  const runfolder::point_series p = runfolder::read_point_series(csv);
  std::vector<time_series> out;
  for (const gauge& g : gauges) {
    const auto k = std::find(p.names.begin(), p.names.end(), g.name);
    const std::size_t i = std::size_t(k - p.names.begin());
    // Points of other names or places: the gauges come from the snapshots.
    if (k == p.names.end() || i >= p.listed.size() || std::fabs(p.listed[i].lat - g.lat) > 1e-6 ||
        std::fabs(p.listed[i].lon - g.lon) > 1e-6)
      return model_series(list_snapshots(run_dir), w, topo, cells);
    out.push_back({p.t, p.h[i]});
  }
  return out;
}

namespace {

// The series of points.csv under the gauge's name and at its place (its
// longitude by any whole turn); none when it holds no such point.
const std::vector<double>* point_of(const runfolder::point_series& p, const gauge& g) {
  const auto k = std::find(p.names.begin(), p.names.end(), g.name);
  const std::size_t i = std::size_t(k - p.names.begin());
  if (k == p.names.end() || i >= p.listed.size() || i >= p.h.size() || std::fabs(p.listed[i].lat - g.lat) > 1e-6 ||
      std::fabs(std::remainder(p.listed[i].lon - g.lon, 360.0)) > 1e-6)
    return nullptr;
  return &p.h[i];
}

}  // namespace

std::vector<time_series> run_series(const run_folder& run, const std::vector<gauge>& gauges,
                                    const std::vector<gauge_cell>& cells) {
  if (!run.any_grid()) return run_series(run.dir(), gauges, run.w(), run.topo(), cells);
  const fs::path csv = run.dir() / runfolder::points_output;
  runfolder::point_series p;
  if (fs::is_regular_file(csv)) p = runfolder::read_point_series(csv);
  std::vector<time_series> out(gauges.size());
  std::vector<std::size_t> rest;
  std::vector<gauge_cell> rest_cells;
  for (std::size_t k = 0; k < gauges.size(); ++k) {
    if (const std::vector<double>* h = point_of(p, gauges[k])) out[k] = {p.t, *h};
    else rest.push_back(k), rest_cells.push_back(cells[k]);
  }
  if (rest.empty()) return out;
  const run_frames frames(run);
  if (frames.empty())
    throw input_error((run.dir() / snapshots_netcdf).string() + ": not found, and gauge " + gauges[rest[0]].name +
                      " is no point of " + csv.string() + ": the run holds no series for it");
  const std::vector<time_series> s = model_series(frames, run.w(), run.topo(), rest_cells);
  for (std::size_t k = 0; k < rest.size(); ++k) out[rest[k]] = s[k];
  return out;
}

void write_gauges(const fs::path& run_dir, const fs::path& list, std::ostream& log, const fs::path& ttf) {
  const run_folder run(run_dir);
  const window& w = run.w();
  const grid& topo = run.topo();
  const std::vector<gauge> gauges = read_gauge_list(list);

  std::vector<gauge_cell> cells;
  std::vector<time_series> observed;
  for (const auto& g : gauges) {
    cells.push_back(find_gauge_cell(g, w, topo, list.string()));
    observed.push_back(g.observed.empty() ? time_series{} : read_record(g.observed));
  }
  const std::vector<time_series> model = run_series(run, gauges, cells);
  double t_end = 0;
  for (const auto& m : model)
    if (!m.t.empty()) t_end = std::max(t_end, m.t.back());

  const fs::path out_dir = run_dir / "gauges";
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  if (ec) throw input_error(out_dir.string() + ": cannot create: " + ec.message());

  for (std::size_t k = 0; k < gauges.size(); ++k) {
    const gauge& g = gauges[k];
    const gauge_cell& c = cells[k];
    write_series_csv(out_dir / (g.name + ".csv"), model[k]);

    std::vector<line_series> lines;
    auto minutes = [](const time_series& s) {
      line_series l;
      for (double t : s.t) l.x.push_back(t / 60);
      l.y = s.h;
      return l;
    };
    line_series m = minutes(model[k]);
    m.colour = hex(0x1f5fa8);
    m.width = 1.8;
    m.label = "model";
    lines.push_back(m);
    if (!observed[k].t.empty()) {
      line_series o = minutes(observed[k]);
      o.colour = hex(0xe6781e);
      o.width = 1.4;
      o.label = "observed (" + g.observed.filename().string() + ")";
      lines.push_back(o);
    }
    plot_layout layout;
    layout.title = "Gauge " + g.name + " at " + latlon(g.lat, g.lon, "%.3f");
    layout.subtitle = "model cell " + latlon(c.lat, c.lon, "%.2f") + ", " + fmt("%.1f", c.distance_km) +
                    " km away, water depth " + fmt("%.0f", c.depth_m) + " m";
    layout.xlabel = "time after origin (min)";
    layout.ylabel = "sea surface height (m)";
    layout.xmin = 0;
    layout.xmax = std::max(t_end, 60.0) / 60;
    write_png(out_dir / (g.name + ".png"), line_plot(layout, lines, ttf), 6);

    const peak p = find_peak(model[k]);
    log << g.name << ": cell " << latlon(c.lat, c.lon, "%.2f") << " (" << fmt("%.1f", c.distance_km) << " km, depth "
        << fmt("%.0f", c.depth_m) << " m); model peak " << fmt("%.3f", p.h) << " m at " << fmt("%.0f", p.t) << " s";
    if (!observed[k].t.empty()) {
      const peak q = find_peak(observed[k]);
      log << "; observed peak " << fmt("%.3f", q.h) << " m at " << fmt("%.0f", q.t) << " s";
    }
    log << "\n";
  }
}

}  // namespace viz
