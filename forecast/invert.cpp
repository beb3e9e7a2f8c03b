#include "forecast/invert.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>

#include "forecast/nnls.h"
#include "forecast/units.h"
#include "runfolder/control.h"
#include "runfolder/number.h"
#include "runfolder/points.h"
#include "runfolder/gridfile.h"
#include "runfolder/window.h"
#include "viz/gauges.h"

namespace forecast {

namespace fs = std::filesystem;

namespace {

using runfolder::parse_finite;

std::string where(const fs::path& f, int n) { return f.string() + ": line " + std::to_string(n) + ": "; }

std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// The record's "seconds metres" lines (the viewers' reader of observed records).
void read_series(record& r) {
  const viz::time_series s = viz::read_record(r.file);
  r.t = s.t;
  r.h = s.h;
}

// First index of [from, to] where |v| reaches `fraction` of the largest |v| there.
double first_reach(const std::vector<double>& t, const std::vector<double>& v, const std::vector<std::size_t>& idx,
                   double fraction) {
  double top = 0;
  for (std::size_t i : idx) top = std::max(top, std::fabs(v[i]));
  if (!(top > 0)) return NAN;
  for (std::size_t i : idx)
    if (std::fabs(v[i]) >= fraction * top) return t[i];
  return NAN;
}

}  // namespace

std::vector<record> read_records(const fs::path& list) {
  std::vector<record> out;
  std::set<std::string> names;
  for (const auto& [n, text, f] : runfolder::read_list(list)) {
    record r;
    if (f.size() != 4 || !parse_finite(f[1], r.lat) || !parse_finite(f[2], r.lon))
      throw std::runtime_error(where(list, n) + "expected 'NAME lat lon FILE', found '" + text + "'");
    r.name = f[0];
    r.file = f[3];
    if (r.file.is_relative()) r.file = list.parent_path() / r.file;
    if (!names.insert(r.name).second) throw std::runtime_error(where(list, n) + "station " + r.name + " is listed twice");
    read_series(r);
    out.push_back(std::move(r));
  }
  if (out.empty()) throw std::runtime_error(list.string() + ": lists no record ('NAME lat lon FILE')");
  return out;
}

std::vector<double> resample(const record& r, const std::vector<double>& t) {
  std::vector<double> out(t.size(), NAN);
  std::size_t k = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    while (k + 1 < r.t.size() && r.t[k + 1] < t[i]) ++k;
    if (t[i] < r.t.front() || t[i] > r.t.back()) continue;
    if (r.t[k] == t[i]) {
      out[i] = r.h[k];
      continue;
    }
    if (k + 1 >= r.t.size()) continue;
    const double t0 = r.t[k], t1 = r.t[k + 1];
    if (t1 - t0 > 120) continue;
    out[i] = r.h[k] + (r.h[k + 1] - r.h[k]) * (t[i] - t0) / (t1 - t0);
  }
  return out;
}

double earliest_arrival(const database& db, std::size_t p, const std::vector<bool>& use) {
  const auto used = [&](std::size_t u) { return use.empty() || use[u]; };
  // The threshold: 1 % of the largest height of any of the units at the
  // point, so that a unit whose wave hardly reaches it (behind a coast, or
  // beyond the end of the series) does not set the arrival with a fraction of
  // its own few micrometres.
  double top = 0;
  for (std::size_t u = 0; u < db.units.size(); ++u) {
    if (!used(u)) continue;
    const float* g = db.series(u, p);
    for (std::size_t i = 0; i < db.nt(); ++i)
      if (std::isfinite(g[i])) top = std::max(top, std::fabs(double(g[i])));
  }
  if (!(top > 0)) return NAN;
  const double threshold = 0.01 * top;
  double first = NAN;
  for (std::size_t u = 0; u < db.units.size(); ++u) {
    if (!used(u)) continue;
    // The sea floor's static uplift lifts the surface everywhere while the
    // unit slips, far from the source too (a few tenths of a millimetre at
    // 500 km for 1 m of slip): that is no wave.  The wave arrives when the
    // surface leaves the level it had when the slip ended.
    double end = 0;
    for (const base::subfault& f : db.unit_subfaults(u)) end = std::max(end, f.start + 0.5 + base::slip_steps);
    std::size_t i0 = 0;
    while (i0 < db.nt() && db.time[i0] < end) ++i0;
    const float* g = db.series(u, p);
    while (i0 < db.nt() && !std::isfinite(g[i0])) ++i0;
    if (i0 == db.nt()) continue;
    const double level = g[i0];
    for (std::size_t i = i0; i < db.nt(); ++i)
      if (std::isfinite(g[i]) && std::fabs(double(g[i]) - level) >= threshold) {
        if (!(db.time[i] >= first)) first = db.time[i];
        break;
      }
  }
  return first;
}

std::vector<bool> units_near(const database& db, const near_point& near) {
  std::vector<bool> out(db.units.size(), false);
  for (std::size_t f = 0; f < db.subfaults.size(); ++f)
    if (distance_km(patch_centre(db.subfaults[f]), {near.lat, near.lon}) <= near.km)
      out[std::size_t(db.subfault_unit[f])] = true;
  return out;
}

std::vector<double> predict_series(const database& db, const std::vector<double>& w, std::size_t p) {
  std::vector<double> out(db.nt(), 0.0);
  for (std::size_t u = 0; u < db.units.size(); ++u) {
    if (w[u] == 0) continue;
    const float* g = db.series(u, p);
    for (std::size_t i = 0; i < db.nt(); ++i) out[i] += w[u] * double(g[i]);
  }
  return out;
}

inversion invert(const database& db, const std::vector<record>& records, const invert_options& opt) {
  const std::set<std::string> held(opt.held_out.begin(), opt.held_out.end());
  for (const auto& h : held) {
    bool found = false;
    for (const auto& r : records) found |= r.name == h;
    if (!found) throw std::runtime_error("--hold-out " + h + ": no such station in the records");
  }
  struct station {
    std::size_t point;
    std::vector<double> obs;
    std::vector<std::size_t> window;  // whole window with data
    std::vector<std::size_t> used;    // those before --until
    bool fitted;
  };
  // The units the fit may use (all, or those near the epicentre), as columns.
  std::vector<std::size_t> cols;
  const std::vector<bool> use = opt.near ? units_near(db, *opt.near) : std::vector<bool>{};
  for (std::size_t u = 0; u < db.units.size(); ++u)
    if (use.empty() || use[u]) cols.push_back(u);
  if (cols.empty()) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "--near %g,%g,%g: no unit's patch has its centre within %g km of %g N %g E",
                  opt.near->lat, opt.near->lon, opt.near->km, opt.near->km, opt.near->lat, opt.near->lon);
    throw std::runtime_error(buf);
  }
  std::vector<station> st;
  std::size_t rows = 0;
  for (const auto& r : records) {
    const std::size_t p = db.point_index(r.name);
    if (p == db.points.size())
      throw std::runtime_error("station " + r.name + " (" + r.file.string() + ") is not a point of the database");
    const double ta = earliest_arrival(db, p, use);
    if (std::isnan(ta))
      throw std::runtime_error("station " + r.name + ": no unit of the " + (opt.near ? "selection" : "database") +
                               " reaches it");
    station s{p, resample(r, db.time), {}, {}, held.count(r.name) == 0};
    for (std::size_t i = 0; i < db.nt(); ++i) {
      if (db.time[i] < ta || db.time[i] > ta + opt.window_s || !std::isfinite(s.obs[i])) continue;
      bool model_ok = true;
      for (std::size_t u : cols) model_ok &= std::isfinite(db.series(u, p)[i]);
      if (!model_ok) continue;
      s.window.push_back(i);
      if (db.time[i] <= opt.until_s) s.used.push_back(i);
    }
    if (s.fitted) rows += s.used.size();
    st.push_back(std::move(s));
  }
  const std::size_t nu = cols.size();
  if (rows == 0) throw std::runtime_error("no observed sample falls in a fitting window (check --until and --window)");
  Eigen::MatrixXd a{Eigen::Index(rows), Eigen::Index(nu)};
  Eigen::VectorXd b{Eigen::Index(rows)};
  Eigen::Index row = 0;
  for (const auto& s : st) {
    if (!s.fitted) continue;
    for (std::size_t i : s.used) {
      for (std::size_t c = 0; c < nu; ++c) a(row, Eigen::Index(c)) = db.series(cols[c], s.point)[i];
      b(row++) = s.obs[i];
    }
  }
  const double lambda = opt.damping * (nu ? a.colwise().norm().maxCoeff() : 0.0);
  const nnls_result r = nnls_damped(a, b, lambda);
  if (!r.converged) throw std::runtime_error("the non-negative least-squares iteration did not converge");
  inversion inv;
  inv.units_fitted = nu;
  inv.weights.assign(db.units.size(), 0.0);
  for (std::size_t c = 0; c < nu; ++c) inv.weights[cols[c]] = r.x[Eigen::Index(c)];
  std::vector<base::subfault> all;
  for (std::size_t u = 0; u < db.units.size(); ++u)
    for (auto f : db.unit_subfaults(u)) {
      f.slip *= inv.weights[u];
      all.push_back(f);
    }
  inv.moment = moment(all, db.rigidity);
  inv.mw = moment_magnitude(inv.moment);
  for (std::size_t k = 0; k < st.size(); ++k) {
    const auto& s = st[k];
    station_fit f;
    f.name = records[k].name;
    f.fitted = s.fitted;
    const auto& idx = s.fitted ? s.used : s.window;
    f.samples = int(idx.size());
    if (idx.empty()) {
      f.variance_reduction = f.peak_ratio = f.rms = f.arrival_error = NAN;
      inv.stations.push_back(f);
      continue;
    }
    f.window_from = db.time[idx.front()];
    f.window_to = db.time[idx.back()];
    const std::vector<double> p = predict_series(db, inv.weights, s.point);
    double ss = 0, so = 0, po = -INFINITY, pp = -INFINITY;
    for (std::size_t i : idx) {
      ss += (s.obs[i] - p[i]) * (s.obs[i] - p[i]);
      so += s.obs[i] * s.obs[i];
      po = std::max(po, s.obs[i]);
      pp = std::max(pp, p[i]);
    }
    f.variance_reduction = so > 0 ? 100 * (1 - ss / so) : NAN;
    f.peak_ratio = po > 0 ? pp / po : NAN;
    f.rms = std::sqrt(ss / double(idx.size()));
    f.arrival_error = first_reach(db.time, p, idx, 0.25) - first_reach(db.time, s.obs, idx, 0.25);
    inv.stations.push_back(f);
  }
  return inv;
}

void write_inversion(const fs::path& outdir, const database& db, const inversion& inv, const invert_options& opt) {
  std::error_code ec;
  fs::create_directories(outdir, ec);
  if (ec) throw std::runtime_error(outdir.string() + ": cannot create: " + ec.message());
  char buf[512];
  std::string w = "unit,slip_m\n";
  for (std::size_t u = 0; u < db.units.size(); ++u) {
    std::snprintf(buf, sizeof buf, "%s,%.6g\n", db.units[u].c_str(), inv.weights[u]);
    w += buf;
  }
  runfolder::write_file(outdir / "weights.csv", w);

  std::vector<base::subfault> faults;
  for (std::size_t u = 0; u < db.units.size(); ++u)
    if (inv.weights[u] > 0)
      for (auto f : db.unit_subfaults(u)) {
        f.slip = std::round(f.slip * inv.weights[u] * 1e4) / 1e4;
        faults.push_back(f);
      }
  const runfolder::window win = runfolder::window_of(db.south, db.north, db.west, db.east, "database", 0);
  std::snprintf(buf, sizeof buf, "Moment %.4g N m (rigidity %.3g Pa), Mw %.2f", inv.moment, db.rigidity, inv.mw);
  runfolder::write_control(outdir / "cntl.txt",
                           {"Source inverted from buoy records by forecast invert: each unit source with slip = its weight",
                            buf, "", "", "Window below: south north west east (degrees).", "-----"},
                           win, faults);

  std::string src = "# Source of the inversion\n";
  std::snprintf(buf, sizeof buf, "moment_Nm %.6g\nMw %.3f\nrigidity_Pa %.6g\nuntil_s %s\nwindow_s %g\ndamping %g\n",
                inv.moment, inv.mw, db.rigidity, std::isfinite(opt.until_s) ? fmt("%g", opt.until_s).c_str() : "none",
                opt.window_s, opt.damping);
  src += buf;
  if (opt.near) {
    std::snprintf(buf, sizeof buf, "near %g,%g,%g (%zu of %zu units)\n", opt.near->lat, opt.near->lon, opt.near->km,
                  inv.units_fitted, db.units.size());
    src += buf;
  }
  runfolder::write_file(outdir / "source.txt", src);

  std::string fit = "station,role,samples,window_from_s,window_to_s,variance_reduction_pct,peak_ratio,rms_m,arrival_error_s\n";
  for (const auto& f : inv.stations) {
    std::snprintf(buf, sizeof buf, "%s,%s,%d,%.0f,%.0f,%.2f,%.4f,%.5f,%.0f\n", f.name.c_str(),
                  f.fitted ? "fitted" : "held-out", f.samples, f.window_from, f.window_to, f.variance_reduction,
                  f.peak_ratio, f.rms, f.arrival_error);
    fit += buf;
  }
  runfolder::write_file(outdir / "fit.csv", fit);
}

std::vector<double> read_weights(const fs::path& file, const database& db) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error(file.string() + ": cannot open: " + std::strerror(errno));
  std::vector<double> w;
  std::string text;
  bool header = false;
  for (int n = 1; std::getline(in, text); ++n) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty() || text[0] == '#') continue;
    if (!header) {
      if (text != "unit,slip_m") throw std::runtime_error(where(file, n) + "expected the header 'unit,slip_m'");
      header = true;
      continue;
    }
    const auto comma = text.find(',');
    double v = 0;
    if (comma == std::string::npos || !parse_finite(text.substr(comma + 1), v) || v < 0)
      throw std::runtime_error(where(file, n) + "expected 'unit,slip_m' with a slip >= 0, found '" + text + "'");
    const std::string name = text.substr(0, comma);
    if (w.size() >= db.units.size() || db.units[w.size()] != name)
      throw std::runtime_error(where(file, n) + "unit " + name + " is not unit " + std::to_string(w.size() + 1) +
                               " of the database (" + (w.size() < db.units.size() ? db.units[w.size()] : "none") + ")");
    w.push_back(v);
  }
  if (w.size() != db.units.size())
    throw std::runtime_error(file.string() + ": gives " + std::to_string(w.size()) + " weights for " +
                             std::to_string(db.units.size()) + " units");
  return w;
}

}  // namespace forecast
