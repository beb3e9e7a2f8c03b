#include "viz/validate.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <ostream>
#include <sstream>

#include "viz/plot.h"
#include "runfolder/names.h"
#include "runfolder/number.h"

namespace viz {

namespace fs = std::filesystem;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The series' value at time t, linearly between its samples; NaN outside.
double value_at(const time_series& s, double t) {
  if (s.t.empty() || t < s.t.front() || t > s.t.back()) return nan;
  std::size_t k = std::size_t(std::upper_bound(s.t.begin(), s.t.end(), t) - s.t.begin());
  if (k == s.t.size()) return s.h.back();
  if (k == 0) return s.h.front();
  const double a = (t - s.t[k - 1]) / (s.t[k] - s.t[k - 1]);
  return (1 - a) * s.h[k - 1] + a * s.h[k];
}

// The first time the series rises through `level` at or after t_from.
double first_rise(const time_series& s, double level, double t_from) {
  for (std::size_t k = 1; k < s.t.size(); ++k) {
    if (s.t[k] < t_from || !std::isfinite(s.h[k - 1]) || !std::isfinite(s.h[k])) continue;
    if (s.h[k - 1] < level && s.h[k] >= level)
      return s.t[k - 1] + (level - s.h[k - 1]) / (s.h[k] - s.h[k - 1]) * (s.t[k] - s.t[k - 1]);
  }
  return nan;
}

// The largest height from `arrival` until the series falls through zero.
peak leading_peak(const time_series& s, double arrival, double lead_s) {
  peak p{nan, nan};
  if (!std::isfinite(arrival)) return p;
  for (std::size_t k = 0; k < s.t.size(); ++k) {
    if (s.t[k] < arrival || !std::isfinite(s.h[k])) continue;
    if (s.t[k] > arrival + lead_s || s.h[k] < 0) break;
    if (!(s.h[k] <= p.h)) p = {s.t[k], s.h[k]};
  }
  return p;
}

std::string csv_number(double v, const char* format) { return std::isfinite(v) ? fmt(format, v) : "NaN"; }

}  // namespace

station_fit compare_series(const time_series& model, const time_series& observed, const validation_rules& rules) {
  station_fit f;
  // Each series' arrival is its first rise through the same fraction of its
  // own largest height within the model's span: a model of the right timing
  // but smaller height then arrives when the observation does.
  const double t_end = model.t.empty() ? 0 : model.t.back();
  auto top = [&](const time_series& s) {
    double m = 0;
    for (std::size_t k = 0; k < s.t.size(); ++k)
      if (s.t[k] >= 0 && s.t[k] <= t_end && std::isfinite(s.h[k])) m = std::max(m, s.h[k]);
    return m;
  };
  const double top_obs = top(observed), top_model = top(model);
  f.threshold_obs_m = rules.threshold_fraction * top_obs;
  f.threshold_model_m = rules.threshold_fraction * top_model;
  f.arrival_obs_s = top_obs > 0 ? first_rise(observed, f.threshold_obs_m, 0) : nan;
  f.arrival_model_s = top_model > 0 ? first_rise(model, f.threshold_model_m, 0) : nan;
  const peak po = leading_peak(observed, f.arrival_obs_s, rules.lead_s);
  const peak pm = leading_peak(model, f.arrival_model_s, rules.lead_s);
  f.peak_obs_m = po.h, f.peak_obs_s = po.t;
  f.peak_model_m = pm.h, f.peak_model_s = pm.t;
  f.peak_ratio = pm.h / po.h;
  f.rms_m = f.correlation = nan;
  if (std::isfinite(f.arrival_obs_s)) {
    std::vector<double> o, m;
    for (std::size_t k = 0; k < observed.t.size(); ++k) {
      const double t = observed.t[k];
      if (t < f.arrival_obs_s - rules.before_s || t > f.arrival_obs_s + rules.after_s) continue;
      const double mv = value_at(model, t);
      if (!std::isfinite(mv) || !std::isfinite(observed.h[k])) continue;
      o.push_back(observed.h[k]);
      m.push_back(mv);
    }
    if (o.size() >= 3) {
      double so = 0, sm = 0, se = 0;
      for (std::size_t k = 0; k < o.size(); ++k) so += o[k], sm += m[k], se += (m[k] - o[k]) * (m[k] - o[k]);
      const double n = double(o.size()), mo = so / n, mm = sm / n;
      double coo = 0, cmm = 0, com = 0;
      for (std::size_t k = 0; k < o.size(); ++k)
        coo += (o[k] - mo) * (o[k] - mo), cmm += (m[k] - mm) * (m[k] - mm), com += (o[k] - mo) * (m[k] - mm);
      f.rms_m = std::sqrt(se / n);
      f.correlation = coo > 0 && cmm > 0 ? com / std::sqrt(coo * cmm) : nan;
    }
  }
  return f;
}

const char* const validation_csv_header =
    "station,lat,lon,arrival_obs_s,arrival_model_s,peak_obs_m,peak_model_m,peak_ratio,rms_m,correlation";

std::string validation_csv_row(const station_fit& f) {
  return f.station + "," + fmt("%.4f", f.lat) + "," + fmt("%.4f", f.lon) + "," + csv_number(f.arrival_obs_s, "%.0f") +
         "," + csv_number(f.arrival_model_s, "%.0f") + "," + csv_number(f.peak_obs_m, "%.3f") + "," +
         csv_number(f.peak_model_m, "%.3f") + "," + csv_number(f.peak_ratio, "%.3f") + "," +
         csv_number(f.rms_m, "%.3f") + "," + csv_number(f.correlation, "%.3f");
}

std::vector<station_fit> read_validation_csv(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw input_error(file.string() + ": cannot open: " + std::strerror(errno));
  std::vector<station_fit> out;
  std::string text;
  for (int n = 1; std::getline(in, text); ++n) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (n == 1) {
      if (text != validation_csv_header)
        throw input_error(file.string() + ": line 1: expected the header '" + validation_csv_header + "'");
      continue;
    }
    std::vector<std::string> cells;
    std::stringstream ss(text);
    for (std::string c; std::getline(ss, c, ',');) cells.push_back(c);
    if (cells.size() != 10) throw input_error(file.string() + ": line " + std::to_string(n) + ": expected 10 fields");
    station_fit f;
    f.station = cells[0];
    double* v[9] = {&f.lat, &f.lon, &f.arrival_obs_s, &f.arrival_model_s, &f.peak_obs_m, &f.peak_model_m,
                    &f.peak_ratio, &f.rms_m, &f.correlation};
    for (int k = 0; k < 9; ++k) {
      const auto x = runfolder::parse_number(cells[std::size_t(k + 1)]);
      if (!x)
        throw input_error(file.string() + ": line " + std::to_string(n) + ": '" + cells[std::size_t(k + 1)] +
                          "' is not a number");
      *v[k] = *x;
    }
    out.push_back(f);
  }
  return out;
}

std::vector<station_fit> write_validation(const fs::path& run_dir, const fs::path& list, std::ostream& log,
                                          const fs::path& ttf, const validation_rules& rules) {
  const run_folder run(run_dir);
  const window& w = run.w();
  const grid& topo = run.topo();
  std::vector<gauge> stations;
  for (auto& g : read_gauge_list(list))
    if (!g.observed.empty()) stations.push_back(g);
  if (stations.empty()) throw input_error(list.string() + ": no station has an observed record (name lat lon FILE)");
  std::vector<gauge_cell> cells;
  std::vector<time_series> observed;
  for (const auto& g : stations) {
    cells.push_back(find_gauge_cell(g, w, topo, list.string()));
    observed.push_back(read_record(g.observed));
  }
  // A fixed-grid run is compared at its 10-second snapshots; a run file's
  // at every step where its points.csv holds the station.
  const std::vector<time_series> model =
      run.any_grid() ? run_series(run, stations, cells) : model_series(list_snapshots(run_dir), w, topo, cells);

  const fs::path out_dir = run_dir / "validation";
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  if (ec) throw input_error(out_dir.string() + ": cannot create: " + ec.message());
  std::vector<station_fit> fits;
  std::string csv = std::string(validation_csv_header) + "\n";
  for (std::size_t k = 0; k < stations.size(); ++k) {
    station_fit f = compare_series(model[k], observed[k], rules);
    f.station = stations[k].name, f.lat = stations[k].lat, f.lon = stations[k].lon;
    csv += validation_csv_row(f) + "\n";
    fits.push_back(f);

    // Model and observation over the leading wave and the hour after it.
    const double centre = std::isfinite(f.arrival_obs_s) ? f.arrival_obs_s : 0.0;
    const double from = std::max(0.0, centre - 1800), to = centre + 3600;
    auto minutes = [&](const time_series& s) {
      line_series l;
      for (std::size_t j = 0; j < s.t.size(); ++j)
        if (s.t[j] >= from && s.t[j] <= to) l.x.push_back(s.t[j] / 60), l.y.push_back(s.h[j]);
      return l;
    };
    line_series m = minutes(model[k]), o = minutes(observed[k]);
    m.colour = hex(0x1f5fa8), m.width = 1.8, m.label = "model";
    o.colour = hex(0xe6781e), o.width = 1.4, o.label = "observed (" + stations[k].observed.filename().string() + ")";
    plot_layout layout;
    layout.title = stations[k].name + " at " + latlon(f.lat, f.lon, "%.3f") + ": model against observation";
    layout.subtitle = "arrival " + csv_number(f.arrival_model_s, "%.0f") + " s (observed " +
                      csv_number(f.arrival_obs_s, "%.0f") + " s), leading peak " + csv_number(f.peak_model_m, "%.2f") +
                      " m (observed " + csv_number(f.peak_obs_m, "%.2f") + " m), correlation " +
                      csv_number(f.correlation, "%.2f");
    layout.xlabel = "time after origin (min)";
    layout.ylabel = "sea surface height (m)";
    layout.xmin = from / 60, layout.xmax = to / 60;
    write_png(out_dir / (stations[k].name + ".png"), line_plot(layout, {o, m}, ttf), 6);
    log << f.station << ": arrival " << csv_number(f.arrival_model_s, "%.0f") << " s against "
        << csv_number(f.arrival_obs_s, "%.0f") << " s observed (rise through " << fmt("%.3f", f.threshold_model_m)
        << " and " << fmt("%.3f", f.threshold_obs_m) << " m); leading peak " << csv_number(f.peak_model_m, "%.3f") << " m against " << csv_number(f.peak_obs_m, "%.3f")
        << " m (ratio " << csv_number(f.peak_ratio, "%.2f") << "); rms " << csv_number(f.rms_m, "%.3f")
        << " m, correlation " << csv_number(f.correlation, "%.2f") << "\n";
  }
  const fs::path file = run_dir / "validation.csv", part = run_dir / "validation.csv.part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) throw input_error(part.string() + ": cannot create: " + std::strerror(errno));
    out << csv;
    out.close();
    if (!out) throw input_error(part.string() + ": write failed");
  }
  fs::rename(part, file, ec);
  if (ec) throw input_error(file.string() + ": cannot write: " + ec.message());
  return fits;
}

}  // namespace viz
