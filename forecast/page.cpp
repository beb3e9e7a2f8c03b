// The page of a prediction: forecast/page/index.html filled in, its pictures
// drawn by viz (the run page's maps and plots).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "ensemble/summary/run_maximum.h"
#include "forecast/page_template.h"
#include "forecast/predict.h"
#include "forecast/units.h"
#include "runfolder/gridfile.h"
#include "runfolder/names.h"
#include "runfolder/number.h"
#include "viz/colour.h"
#include "viz/grid.h"
#include "viz/html.h"
#include "viz/map.h"
#include "viz/plot.h"

namespace forecast {

namespace fs = std::filesystem;

namespace {

using viz::html_escape;

constexpr double deg = 3.14159265358979323846 / 180.0;

// The rows of a small CSV file (no quoting); none if the file is missing.
std::vector<std::vector<std::string>> read_csv(const fs::path& file) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, ',');) f.push_back(x);
    if (!line.empty() && line.back() == ',') f.push_back("");
    rows.push_back(std::move(f));
  }
  return rows;
}

// A number as a reader wants it: three significant digits (0.900, 97.6),
// whole numbers as they are and from 100 up rounded to one (no exponent);
// NaN as a dash.
std::string short_number(double v, bool magnitude = false) {
  char buf[32];
  if (!std::isfinite(v)) return "\u2013";
  if (magnitude) std::snprintf(buf, sizeof buf, "%.2f", v);
  else if (std::fabs(v) >= 100 || v == std::round(v)) std::snprintf(buf, sizeof buf, "%.0f", v);
  else std::snprintf(buf, sizeof buf, "%#.3g", v);
  return buf;
}

// The columns of fit.csv and checks.csv in words.
std::string in_words(const std::string& column) {
  static const std::map<std::string, std::string> words = {
      {"station", "station"},
      {"role", "role"},
      {"inversion", "inversion"},
      {"samples", "samples fitted"},
      {"window_from_s", "window from (s)"},
      {"window_to_s", "window to (s)"},
      {"variance_reduction_pct", "variance reduction (%)"},
      {"peak_ratio", "peak ratio (predicted / observed)"},
      {"rms_m", "RMS misfit (m)"},
      {"arrival_error_s", "arrival error (s)"},
      {"crest_error_s", "crest error (s)"},
      {"crest_error_pct", "crest error (% of its travel time)"},
      {"Mw", "Mw"}};
  const auto it = words.find(column);
  if (it != words.end()) return it->second;
  std::string t = column;
  std::replace(t.begin(), t.end(), '_', ' ');
  return t;
}

// An HTML table of CSV rows, the first one the header: headers in words,
// numbers shortened and set right.
std::string csv_table(const std::vector<std::vector<std::string>>& rows) {
  if (rows.empty()) return "";
  std::string o = "<table><tr>";
  for (const auto& h : rows[0]) o += "<th>" + html_escape(in_words(h)) + "</th>";
  o += "</tr>";
  for (std::size_t k = 1; k < rows.size(); ++k) {
    o += "<tr>";
    for (std::size_t c = 0; c < rows[k].size(); ++c) {
      const auto v = runfolder::parse_finite(rows[k][c]);
      const bool mw = c < rows[0].size() && rows[0][c] == "Mw";
      o += v ? "<td class=\"n\">" + short_number(*v, mw) + "</td>" : "<td>" + html_escape(rows[k][c]) + "</td>";
    }
    o += "</tr>";
  }
  return o + "</table>";
}

// A heading, the table of CSV rows and a hint below it; nothing for no rows.
std::string table_section(const std::string& heading, const std::vector<std::vector<std::string>>& rows,
                          const std::string& hint) {
  if (rows.empty()) return "";
  return "<h2>" + html_escape(heading) + "</h2>\n" + csv_table(rows) + "\n<p class=\"hint\">" + hint + "</p>";
}

// A patch's outline at the surface: the upper edge, then down dip.
std::vector<geo_point> outline(const base::subfault& f) {
  const geo_point a{f.lat, f.lon}, b = move(a, f.strike, f.length / 1000);
  const double across = f.width / 1000 * std::cos(f.dip * deg);
  return {a, b, move(b, f.strike + 90, across), move(a, f.strike + 90, across)};
}

bool inside(const std::vector<geo_point>& poly, geo_point p) {
  bool in = false;
  const double c = std::cos(p.lat * deg);
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const double yi = poly[i].lat, yj = poly[j].lat, xi = poly[i].lon * c, xj = poly[j].lon * c, x = p.lon * c;
    if ((yi > p.lat) != (yj > p.lat) && x < (xj - xi) * (p.lat - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

// The relief under the slip map, thousandths of km by the window's cells:
// the first unit's topo.dat (a fixed-grid run, or text grids), else its
// max.nc (a run file's run); all sea, 1 km deep, without either.
viz::grid map_relief(const fs::path& run, const runfolder::window& w) {
  if (!run.empty() && fs::exists(run / runfolder::topo_output)) return viz::read_grid(run / runfolder::topo_output, w);
  if (!run.empty() && fs::exists(run / ensemble::run_maximum_file)) {
    const ensemble::run_maximum rm = ensemble::read_run_maximum(run / ensemble::run_maximum_file);
    if (rm.window.ncol == w.ncol && rm.window.nrow == w.nrow) return rm.topo;
  }
  viz::grid relief;
  relief.ncol = w.ncol, relief.nrow = w.nrow;
  relief.milli.assign(std::size_t(w.ncol) * std::size_t(w.nrow), -1000);
  return relief;
}

// slip.png: the slip on its patches over the window's land and coast, the
// trench, and the points.
void slip_map(const fs::path& file, const database& db, const slip_model& m, const fs::path& run) {
  const runfolder::window w = db.window();
  const viz::grid relief = map_relief(run, w);
  const int s = viz::auto_scale(w);
  const viz::map_painter painter(w, relief, s, viz::default_font);
  double top = 0;
  for (std::size_t u = 0; u < db.units.size(); ++u) top = std::max(top, m.unit_slip(u));
  const viz::colour_scale scale = viz::sequential_scale(top > 0 ? viz::nice_ceil(top) : 1.0);
  viz::image img = painter.base({&scale, "slip (m)", false, false});
  // Each sea cell whose centre lies on a patch takes the patch's slip.
  std::vector<std::vector<geo_point>> patches;
  for (const auto& f : db.subfaults) patches.push_back(outline(f));
  // Positions from the window's north-west cell, in cells of the grid.
  const double west = w.lon(0), north = w.lat(0), dlon = w.lon_axis.spacing, dlat = w.lat_axis.spacing;
  const double per_lon = w.lon_axis.per_degree > 0 ? w.lon_axis.per_degree : 1 / dlon;
  const double per_lat = w.lat_axis.per_degree > 0 ? w.lat_axis.per_degree : 1 / dlat;
  viz::grid slip{w.ncol, w.nrow, std::vector<std::int32_t>(relief.milli.size(), 0)};
  for (int r = 0; r < w.nrow; ++r)
    for (int c = 0; c < w.ncol; ++c) {
      const geo_point p{north - (r + 0.5) * dlat, west + (c + 0.5) * dlon};
      for (std::size_t k = 0; k < patches.size(); ++k)
        if (inside(patches[k], p))
          slip.milli[std::size_t(r) * std::size_t(w.ncol) + std::size_t(c)] +=
              std::int32_t(std::lround(1000 * m.unit_slip(std::size_t(db.subfault_unit[k]))));
    }
  painter.paint_sea(img, slip, 1.0, scale, false);  // the grid holds millimetres: to_value gives metres
  const auto X = [&](double lon) { return painter.cell_x(0) + (lon - west) * per_lon * s; };
  const auto Y = [&](double lat) { return painter.cell_y(0) + (north - lat) * per_lat * s; };
  double shallowest = INFINITY;
  for (const auto& f : db.subfaults) shallowest = std::min(shallowest, f.depth);
  for (const auto& poly : patches) {
    std::vector<double> xs, ys;
    for (const auto& p : poly) xs.push_back(X(p.lon)), ys.push_back(Y(p.lat));
    xs.push_back(xs[0]), ys.push_back(ys[0]);
    img.polyline(xs, ys, viz::hex(0x9a9a9a), 0.8);
  }
  for (std::size_t k = 0; k < db.subfaults.size(); ++k)
    if (db.subfaults[k].depth == shallowest)
      img.polyline({X(patches[k][0].lon), X(patches[k][1].lon)}, {Y(patches[k][0].lat), Y(patches[k][1].lat)},
                   viz::hex(0x111111), 2.5);
  for (std::size_t p = 0; p < db.points.size(); ++p)
    img.fill(int(X(db.point_lon[p])) - 2, int(Y(db.point_lat[p])) - 2, 5, 5, viz::hex(0x1f5fa8));
  char title[96];
  std::snprintf(title, sizeof title, "Inverted slip, Mw %.2f, largest %s m", moment_magnitude(model_moment(db, m)),
                short_number(top).c_str());
  painter.title(img, title);
  viz::write_png(file, img);
}

// coast.png: the largest predicted height at the points in water shallower
// than 200 m (all points if none), by latitude.  Returns the caption.
std::string coast_plot(const fs::path& file, const database& db, const std::vector<point_prediction>& pred) {
  std::vector<const point_prediction*> coast;
  for (const auto& r : pred)
    if (db.cell_depth[r.point] < 200) coast.push_back(&r);
  const bool all = coast.empty();
  if (all)
    for (const auto& r : pred) coast.push_back(&r);
  std::sort(coast.begin(), coast.end(), [&](auto a, auto b) { return db.point_lat[a->point] < db.point_lat[b->point]; });
  viz::line_series line{{}, {}, viz::hex(0xc0392b), 2.0, "largest height"};
  for (const auto* r : coast) line.x.push_back(db.point_lat[r->point]), line.y.push_back(r->max);
  viz::plot_layout layout;
  layout.title = "Largest predicted height along the coast";
  layout.subtitle = all ? "all points of the database" : "points in water shallower than 200 m";
  layout.xlabel = "latitude (\u00B0N)";
  layout.ylabel = "height (m)";
  layout.xmin = line.x.empty() ? 0 : std::floor(line.x.front() - 0.2);
  layout.xmax = line.x.empty() ? 1 : std::ceil(line.x.back() + 0.2);
  viz::write_png(file, viz::line_plot(layout, {line}, viz::default_font));
  std::string names;
  for (const auto* r : coast)
    names += (names.empty() ? "" : ", ") + db.points[r->point] + " " + short_number(r->max) + " m";
  return "The largest predicted height at each point (" + html_escape(names) + "), south to north.";
}

// One picture per station of the records: observed and predicted, from ten
// minutes before the units' arrival for three hours.  Returns the figures.
std::string station_figures(const fs::path& dir, const database& db, const slip_model& m,
                            const std::vector<record>& records, const std::map<std::string, std::string>& role) {
  std::vector<bool> weighted(db.units.size());
  for (std::size_t u = 0; u < db.units.size(); ++u) weighted[u] = m.unit_slip(u) > 0;
  std::string figs;
  for (const auto& r : records) {
    const std::size_t p = db.point_index(r.name);
    if (p == db.points.size()) continue;
    double ta = earliest_arrival(db, p, weighted);
    if (!std::isfinite(ta)) ta = earliest_arrival(db, p);
    const double t0 = std::isfinite(ta) ? std::max(0.0, ta - 600) : 0, t1 = std::min(db.time.back(), t0 + 3 * 3600.0);
    viz::line_series obs{{}, r.h, viz::hex(0xe6781e), 1.5, "observed"};
    for (double t : r.t) obs.x.push_back(t / 60);
    viz::line_series pr{{}, predict_series(db, m, p), viz::hex(0x1f5fa8), 1.8, "predicted"};
    for (double t : db.time) pr.x.push_back(t / 60);
    const std::string kind = role.count(r.name) ? role.at(r.name) : "station";
    viz::plot_layout layout;
    layout.title = r.name + " (" + kind + ")";
    layout.xlabel = "minutes after origin";
    layout.ylabel = "height (m)";
    layout.xmin = t0 / 60;
    layout.xmax = t1 / 60;
    layout.width = 760;
    layout.height = 340;
    std::string png = "station-" + r.name + ".png";
    for (char& c : png)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
    viz::write_png(dir / png, viz::line_plot(layout, {obs, pr}, viz::default_font));
    figs += "<figure><a href=\"" + html_escape(png) + "\"><img src=\"" + html_escape(png) + "\" alt=\"" +
            html_escape(r.name) + "\"></a><figcaption>" + html_escape(r.name) + ", " + html_escape(kind) +
            "</figcaption></figure>\n";
  }
  if (figs.empty()) return "";
  return "<h2>Stations: observed and predicted</h2>\n<div class=\"figs\">\n" + figs + "</div>";
}

std::string summary_text(const database& db, const slip_model& m) {
  const double m0 = model_moment(db, m);
  double top = 0;
  std::string unit;
  for (std::size_t u = 0; u < db.units.size(); ++u)
    if (m.unit_slip(u) > top) top = m.unit_slip(u), unit = db.units[u];
  std::string delays;
  for (double d : m.delays) delays += (delays.empty() ? "" : ", ") + short_number(d);
  delays += " s";
  if (!m.start.empty()) {
    const auto [first, last] = std::minmax_element(m.start.begin(), m.start.end());
    delays += " after each unit's own start (the rupture front's arrival, " + short_number(*first) + " to " +
              short_number(*last) + " s after origin)";
  }
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "%zu unit sources at start delays of %s, %zu points. Moment %s N m (rigidity %s Pa), Mw %.2f; the "
                "largest slip %s m (%s).",
                db.units.size(), delays.c_str(), db.points.size(), [&] {
                  char b[32];
                  std::snprintf(b, sizeof b, "%.2e", m0);
                  return std::string(b);
                }().c_str(),
                short_number(db.rigidity / 1e10).append("e10").c_str(), moment_magnitude(m0), short_number(top).c_str(),
                unit.c_str());
  std::string s = buf;
  if (m.elastic_delay_pct > 0)
    s += " The unit series were stretched in time by " + short_number(m.elastic_delay_pct) +
         " % for the elastic Earth's delay.";
  if (!m.phase.empty())
    s += " Each frequency of the unit series was delayed for the elastic Earth's delay by the dispersion of " +
         fs::path(m.phase.source).filename().string() + ".";
  return html_escape(s);
}

}  // namespace

void write_page(const fs::path& file, const database& db, const slip_model& m, const std::vector<point_prediction>& pred,
                const std::vector<record>& records, const fs::path& inversion_dir, const fs::path& run) {
  const fs::path dir = file.parent_path();
  const auto fit = read_csv(inversion_dir / "fit.csv");
  std::map<std::string, std::string> role;
  for (std::size_t k = 1; k < fit.size(); ++k)
    if (fit[k].size() > 1) role[fit[k][0]] = fit[k][1];
  const auto checks = read_csv(inversion_dir / "checks.csv");
  std::string html = page_template;
  viz::fill(html, "__TITLE__", "Tsunami forecast by superposition of unit sources");
  viz::fill(html, "__SUMMARY__", summary_text(db, m));
  viz::fill(html, "__FIT__",
            table_section("Fit at the stations", fit,
                          "Over each station's window, its leading wave, whether fitted or held out (with data up to "
                          "a time, the part not yet recorded too); samples fitted: those the fit used. Variance "
                          "reduction: 1 - sum (d - p)&sup2; / sum d&sup2;. Crest: the time of the largest height in "
                          "the window."));
  viz::fill(html, "__CHECKS__",
            table_section("Checks: stations left out, and data up to a time", checks,
                          "One row per inversion and station; a held-out station is predicted from the others. A "
                          "dash: no fitted station had data in its window yet."));
  slip_map(dir / "slip.png", db, m, run);
  viz::fill(html, "__COAST_CAPTION__", coast_plot(dir / "coast.png", db, pred));
  viz::fill(html, "__STATIONS__", station_figures(dir, db, m, records, role));
  viz::fill(html, "__SERIES_LINK__",
            records.empty() ? "" : " The predicted series at the stations: <a href=\"series.csv\">series.csv</a>.");
  runfolder::write_file(file, html);
}

}  // namespace forecast
