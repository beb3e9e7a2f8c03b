#include "forecast/predict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "forecast/units.h"
#include "runfolder/gridfile.h"
#include "viz/gauges.h"
#include "viz/html.h"

namespace forecast {

namespace fs = std::filesystem;

namespace {

using viz::fmt;

std::string escape(const std::string& s) { return viz::html_escape(s); }

// A colour from white through yellow and red to dark red for v in 0..1.
std::string heat(double v) {
  v = std::clamp(v, 0.0, 1.0);
  const int r = int(255 - 90 * std::max(0.0, v - 0.66) / 0.34);
  const int g = int(255 * (1 - v));
  const int b = int(255 * std::max(0.0, 1 - 2.5 * v));
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", r, g, b);
  return buf;
}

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
    rows.push_back(std::move(f));
  }
  return rows;
}

// An HTML table of CSV rows, the first one the header.
std::string table(const std::vector<std::vector<std::string>>& rows) {
  std::string o = "<table>";
  for (std::size_t k = 0; k < rows.size(); ++k) {
    o += "<tr>";
    for (const auto& x : rows[k]) o += (k ? "<td>" : "<th>") + escape(x) + (k ? "</td>" : "</th>");
    o += "</tr>";
  }
  return o + "</table>";
}

// A line plot of series over minutes in SVG.
std::string plot(const std::string& title, const std::vector<std::pair<std::vector<double>, std::vector<double>>>& s,
                 const std::vector<std::string>& colours, const std::vector<std::string>& labels, double t0, double t1) {
  const double w = 560, h = 220, l = 50, r = 10, top = 24, bot = 30;
  double lo = 0, hi = 0;
  for (const auto& [t, v] : s)
    for (std::size_t i = 0; i < t.size(); ++i)
      if (t[i] >= t0 && t[i] <= t1 && std::isfinite(v[i])) lo = std::min(lo, v[i]), hi = std::max(hi, v[i]);
  if (hi - lo < 1e-6) hi = lo + 1e-6;
  const double pad = 0.05 * (hi - lo);
  lo -= pad;
  hi += pad;
  auto X = [&](double t) { return l + (w - l - r) * (t - t0) / (t1 - t0); };
  auto Y = [&](double v) { return top + (h - top - bot) * (hi - v) / (hi - lo); };
  std::ostringstream o;
  o << "<svg xmlns='http://www.w3.org/2000/svg' width='" << w << "' height='" << h << "' font-family='sans-serif' font-size='11'>"
    << "<rect x='" << l << "' y='" << top << "' width='" << w - l - r << "' height='" << h - top - bot
    << "' fill='none' stroke='#888'/><text x='" << l << "' y='15' font-weight='bold'>" << escape(title) << "</text>";
  o << "<line x1='" << l << "' x2='" << w - r << "' y1='" << Y(0) << "' y2='" << Y(0) << "' stroke='#ccc'/>";
  for (int k = 0; k <= 4; ++k) {
    const double t = t0 + (t1 - t0) * k / 4;
    o << "<text x='" << X(t) << "' y='" << h - 12 << "' text-anchor='middle'>" << fmt("%.0f", t / 60) << "</text>";
    const double v = lo + (hi - lo) * k / 4;
    o << "<text x='" << l - 4 << "' y='" << Y(v) + 4 << "' text-anchor='end'>" << fmt("%.3g", v) << "</text>";
  }
  o << "<text x='" << (l + w - r) / 2 << "' y='" << h - 1 << "' text-anchor='middle'>minutes after origin; height (m)</text>";
  for (std::size_t k = 0; k < s.size(); ++k) {
    o << "<polyline fill='none' stroke='" << colours[k] << "' stroke-width='1.5' points='";
    const auto& [t, v] = s[k];
    for (std::size_t i = 0; i < t.size(); ++i)
      if (t[i] >= t0 && t[i] <= t1 && std::isfinite(v[i])) o << fmt("%.1f", X(t[i])) << "," << fmt("%.1f", Y(v[i])) << " ";
    o << "'/><text x='" << w - r - 150 << "' y='" << top + 14 + 13 * k << "' fill='" << colours[k] << "'>"
      << escape(labels[k]) << "</text>";
  }
  o << "</svg>";
  return o.str();
}

}  // namespace

std::vector<point_prediction> predict(const database& db, const slip_model& m, const std::vector<std::size_t>& points) {
  std::vector<point_prediction> out;
  out.reserve(points.size());
  for (std::size_t p : points) {
    const std::vector<double> sum = predict_series(db, m, p);
    point_prediction r{p, -INFINITY, NAN, NAN};
    for (std::size_t i = 0; i < sum.size(); ++i) {
      if (sum[i] > r.max) r.max = sum[i], r.t_max = db.time[i];
      if (std::isnan(r.arrival) && std::fabs(sum[i]) >= arrival_threshold_m) r.arrival = db.time[i];
    }
    if (!std::isfinite(r.max)) r.max = NAN;  // every sample dry
    out.push_back(r);
  }
  return out;
}

void write_series(const fs::path& file, const database& db, const slip_model& m, const std::vector<record>& records) {
  std::vector<std::vector<double>> cols;
  std::string s = "t_s";
  for (const auto& r : records) {
    const std::size_t p = db.point_index(r.name);
    if (p == db.points.size())
      throw std::runtime_error("station " + r.name + " (" + r.file.string() + ") is not a point of the database");
    cols.push_back(predict_series(db, m, p));
    s += "," + r.name;
  }
  s += "\n";
  char buf[64];
  for (std::size_t i = 0; i < db.nt(); ++i) {
    std::snprintf(buf, sizeof buf, "%g", db.time[i]);
    s += buf;
    for (const auto& c : cols) {
      std::snprintf(buf, sizeof buf, ",%.6g", c[i]);
      s += buf;
    }
    s += "\n";
  }
  runfolder::write_file(file, s);
}

void write_prediction(const fs::path& file, const database& db, const std::vector<point_prediction>& pred) {
  std::string s = "# Predicted by superposition of the weighted unit sources; arrival: first time |height| >= 0.01 m\n"
                  "point,lat,lon,depth_m,max_m,t_max_s,arrival_s\n";
  char buf[256];
  for (const auto& r : pred) {
    std::snprintf(buf, sizeof buf, "%s,%.4f,%.4f,%.0f,%.4f,%.0f,%.0f\n", db.points[r.point].c_str(), db.point_lat[r.point],
                  db.point_lon[r.point], db.cell_depth[r.point], r.max, r.t_max, r.arrival);
    s += buf;
  }
  runfolder::write_file(file, s);
}

void write_page(const fs::path& file, const database& db, const slip_model& model,
                const std::vector<point_prediction>& pred, const std::vector<record>& records,
                const fs::path& inversion_dir) {
  std::ostringstream o;
  std::vector<double> w(db.units.size());
  for (std::size_t u = 0; u < db.units.size(); ++u) w[u] = model.unit_slip(u);
  const double m0 = model_moment(db, model);
  o << "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Tsunami forecast</title>"
       "<style>body{font-family:sans-serif;margin:20px;max-width:1200px}table{border-collapse:collapse}"
       "td,th{border:1px solid #ccc;padding:3px 8px;text-align:right}.fig{display:inline-block;margin:6px}</style>"
       "</head><body><h1>Tsunami forecast by superposition of unit sources</h1>";
  o << "<p>" << db.units.size() << " unit sources, " << db.points.size() << " points; moment " << fmt("%.3g", m0)
    << " N m (rigidity " << fmt("%.3g", db.rigidity) << " Pa), Mw " << fmt("%.2f", moment_magnitude(m0)) << ".</p>";

  // The fit table, and the checks table (checks.csv beside the weights, when
  // a check script wrote one).
  std::map<std::string, std::string> role;
  const std::vector<std::vector<std::string>> fit = read_csv(inversion_dir / "fit.csv");
  for (std::size_t k = 1; k < fit.size(); ++k)
    if (fit[k].size() > 1) role[fit[k][0]] = fit[k][1];
  if (!fit.empty())
    o << "<h2>Fit at the stations</h2>" << table(fit)
      << "<p>Variance reduction, peak ratio (predicted/observed), RMS and arrival error over each "
         "station's window; held-out stations were not used in the fit.</p>";
  const std::vector<std::vector<std::string>> checks = read_csv(inversion_dir / "checks.csv");
  if (!checks.empty())
    o << "<h2>Checks: inversions with stations left out and with data up to a time</h2>" << table(checks)
      << "<p>From checks.csv: one row per inversion and station, with the station's role in that inversion, "
         "its variance reduction, peak ratio, RMS and arrival error, and the inversion's Mw; a held-out "
         "station is predicted from the others. Empty cells: no fitted station had data in its window yet.</p>";

  // The slip on a map: each unit's patch projected to the surface.
  double s0 = 1e9, s1 = -1e9, w0 = 1e9, w1 = -1e9, top = 0;
  for (std::size_t u = 0; u < db.units.size(); ++u) top = std::max(top, w[u]);
  std::vector<std::vector<geo_point>> polys;
  for (const auto& f : db.subfaults) {
    const geo_point a{f.lat, f.lon}, b = move(a, f.strike, f.length / 1000);
    const double hw = f.width / 1000 * std::cos(f.dip * 3.14159265358979 / 180);
    const geo_point c = move(b, f.strike + 90, hw), d = move(a, f.strike + 90, hw);
    polys.push_back({a, b, c, d});
    for (const auto& p : polys.back()) s0 = std::min(s0, p.lat), s1 = std::max(s1, p.lat), w0 = std::min(w0, p.lon), w1 = std::max(w1, p.lon);
  }
  for (std::size_t p = 0; p < db.points.size(); ++p)
    s0 = std::min(s0, db.point_lat[p]), s1 = std::max(s1, db.point_lat[p]), w0 = std::min(w0, db.point_lon[p]),
    w1 = std::max(w1, db.point_lon[p]);
  s0 -= 0.5, s1 += 0.5, w0 -= 0.5, w1 += 0.5;
  const double mh = 520, coslat = std::cos((s0 + s1) / 2 * 3.14159265358979 / 180);
  const double mw = mh * (w1 - w0) * coslat / (s1 - s0);
  auto X = [&](double lon) { return 40 + mw * (lon - w0) / (w1 - w0); };
  auto Y = [&](double lat) { return 10 + mh * (s1 - lat) / (s1 - s0); };
  o << "<h2>Inverted slip and predicted maxima</h2><div class='fig'><svg xmlns='http://www.w3.org/2000/svg' width='"
    << mw + 60 << "' height='" << mh + 40 << "' font-family='sans-serif' font-size='10'><rect x='40' y='10' width='" << mw
    << "' height='" << mh << "' fill='#eef4fa' stroke='#888'/>";
  for (double lat = std::ceil(s0); lat <= s1; lat += 2)
    o << "<text x='36' y='" << Y(lat) + 3 << "' text-anchor='end'>" << lat << "N</text>";
  for (double lon = std::ceil(w0); lon <= w1; lon += 2)
    o << "<text x='" << X(lon) << "' y='" << mh + 24 << "' text-anchor='middle'>" << lon << "E</text>";
  for (std::size_t k = 0; k < polys.size(); ++k) {
    const std::size_t u = std::size_t(db.subfault_unit[k]);
    o << "<polygon stroke='#555' stroke-width='0.5' fill='" << heat(top > 0 ? w[u] / top : 0) << "' points='";
    for (const auto& p : polys[k]) o << fmt("%.1f", X(p.lon)) << "," << fmt("%.1f", Y(p.lat)) << " ";
    o << "'><title>" << escape(db.units[u]) << ": " << fmt("%.2f", w[u]) << " m</title></polygon>";
  }
  double pmax = 0;
  for (const auto& r : pred)
    if (std::isfinite(r.max)) pmax = std::max(pmax, r.max);
  for (const auto& r : pred) {
    const double rad = 1.5 + 5 * (pmax > 0 && std::isfinite(r.max) ? std::sqrt(std::max(0.0, r.max) / pmax) : 0);
    o << "<circle cx='" << X(db.point_lon[r.point]) << "' cy='" << Y(db.point_lat[r.point]) << "' r='" << fmt("%.1f", rad)
      << "' fill='#1f5fa8' fill-opacity='0.6'><title>" << escape(db.points[r.point]) << ": " << fmt("%.2f", r.max)
      << " m</title></circle>";
  }
  o << "<text x='44' y='24'>patches: slip up to " << fmt("%.2f", top) << " m (white to dark red); dots: predicted maximum</text>";
  o << "</svg></div>";

  // Maxima by latitude along the coast: points in water shallower than 200 m
  // (all points if none).
  std::vector<const point_prediction*> coast;
  for (const auto& r : pred)
    if (db.cell_depth[r.point] < 200) coast.push_back(&r);
  if (coast.empty())
    for (const auto& r : pred) coast.push_back(&r);
  std::sort(coast.begin(), coast.end(), [&](auto a, auto b) { return db.point_lat[a->point] < db.point_lat[b->point]; });
  {
    const double w_ = 300, h_ = mh;
    double lo = s0, hi = s1;
    o << "<div class='fig'><svg xmlns='http://www.w3.org/2000/svg' width='" << w_ + 60 << "' height='" << h_ + 40
      << "' font-family='sans-serif' font-size='10'><rect x='40' y='10' width='" << w_ << "' height='" << h_
      << "' fill='none' stroke='#888'/><text x='44' y='24'>maximum (m) by latitude, "
      << (coast.size() < pred.size() ? "points shallower than 200 m" : "all points") << "</text>";
    const double vmax = pmax > 0 ? pmax : 1;
    for (const auto* r : coast) {
      const double y = 10 + h_ * (hi - db.point_lat[r->point]) / (hi - lo);
      const double x = 40 + w_ * (std::isfinite(r->max) ? std::max(0.0, r->max) : 0) / vmax;
      o << "<line x1='40' x2='" << fmt("%.1f", x) << "' y1='" << fmt("%.1f", y) << "' y2='" << fmt("%.1f", y)
        << "' stroke='#c0392b' stroke-width='2'><title>" << escape(db.points[r->point]) << ": " << fmt("%.2f", r->max)
        << " m</title></line>";
    }
    o << "<text x='" << 40 + w_ << "' y='" << h_ + 24 << "' text-anchor='end'>" << fmt("%.2f", vmax) << " m</text></svg></div>";
  }

  // The stations' series.
  if (!records.empty()) {
    o << "<h2>Stations: observed and predicted</h2>";
    for (const auto& r : records) {
      const std::size_t p = db.point_index(r.name);
      if (p == db.points.size()) continue;
      const std::vector<double> pr = predict_series(db, model, p);
      std::vector<bool> weighted(w.size());
      for (std::size_t u = 0; u < w.size(); ++u) weighted[u] = w[u] > 0;
      double ta = earliest_arrival(db, p, weighted);
      if (!std::isfinite(ta)) ta = earliest_arrival(db, p);
      const double t0 = std::isfinite(ta) ? std::max(0.0, ta - 600) : 0, t1 = std::min(db.time.back(), t0 + 3 * 3600.0);
      const std::string kind = role.count(r.name) ? role[r.name] : "station";
      o << "<div class='fig'>"
        << plot(r.name + " (" + kind + ")", {{r.t, r.h}, {db.time, pr}}, {"#e6781e", "#1f5fa8"},
                {"observed", "predicted"}, t0, t1)
        << "</div>";
    }
  }
  o << "<h2>Predicted maxima</h2><p>Every point: <a href='prediction.csv'>prediction.csv</a> (maximum, its time, and "
       "the arrival: the first time the height reaches 1 cm). A full simulator run of the inverted cntl.txt gives the "
       "maps.</p></body></html>\n";
  runfolder::write_file(file, o.str());
}

}  // namespace forecast
