#include "tools/convert/run_export.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>

#include "runfolder/dry.h"
#include "runfolder/gridfile.h"
#include "runfolder/names.h"
#include "runfolder/number.h"
#include "runfolder/snapshots.h"
#include "runfolder/window.h"
#include "tools/convert/netcdf_cf.h"

namespace convert {

namespace fs = std::filesystem;

namespace {

using netcdf_cf::fill_value;

// The run folder's own name, for the title.
std::string run_name(const fs::path& dir) {
  fs::path p = fs::absolute(dir).lexically_normal();
  if (p.filename().empty()) p = p.parent_path();
  return p.filename().string();
}

std::string utc_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

namespace {

// The window: cntl.txt of the run, else --window; both must agree.
void resolve_window(const fs::path& dir, const export_options& opt, export_summary& sum) {
  const fs::path cntl = dir / runfolder::control_input;
  if (fs::exists(cntl)) {
    sum.w = runfolder::read_window(cntl);
    sum.window_from = runfolder::control_input;
    if (opt.given_window && !(*opt.given_window == sum.w))
      fail(cntl.string(), "its window " + describe(sum.w) + " differs from --window " + describe(*opt.given_window) +
                              "; leave out --window or fix " + runfolder::control_input);
  } else if (opt.given_window) {
    sum.w = *opt.given_window;
    sum.window_from = "--window";
  } else {
    fail(dir.string(), std::string("no ") + runfolder::control_input +
                           " in the run folder: give the window with --window S N W E");
  }
}

// The snapshot files height.t-NNNN.dat of the folder in time order, checked
// against the simulator's series: t = 0, then every snapshot_interval_s
// seconds up to the last file.  A missing file is an error, or with
// allow_gaps an empty path (a slice of NaN) noted in sum.missing.
std::vector<std::pair<int, fs::path>> list_snapshots(const fs::path& dir, const export_options& opt,
                                                     export_summary& sum) {
  const std::vector<runfolder::snapshot> found = runfolder::list_snapshots(dir);
  for (const auto& s : found)
    if (s.seconds % runfolder::snapshot_interval_s != 0)
      fail(s.file.string(), "t = " + std::to_string(s.seconds) + " s is not a snapshot time of the simulator (every " +
                                std::to_string(runfolder::snapshot_interval_s) + " s)");
  std::vector<std::pair<int, fs::path>> series;
  std::size_t next = 0;
  for (int t = 0; t <= found.back().seconds; t += runfolder::snapshot_interval_s) {
    if (found[next].seconds == t) {
      series.emplace_back(t, found[next++].file);
      continue;
    }
    const std::string missing = (dir / runfolder::snapshot_name(t)).string();
    if (!opt.allow_gaps)
      fail(missing, "missing: the snapshots run from t = 0 to " + std::to_string(found.back().seconds) + " s every " +
                        std::to_string(runfolder::snapshot_interval_s) +
                        " s and this one is not there (--allow-gaps writes NaN for it)");
    sum.missing.push_back(missing);
    series.emplace_back(t, fs::path());
  }
  for (const auto& s : series) sum.times.push_back(s.first);
  return series;
}

// The output file's variables.
struct export_vars {
  int time = -1, lat = -1, lon = -1, elevation = -1, eta = -1, max = -1;
};

void define_coordinates(const netcdf_cf::file& f, std::size_t ntime, const window& w, const export_options& opt,
                        export_vars& v, int dims[3]) {
  dims[0] = f.dim("time", ntime);
  dims[1] = f.dim("lat", std::size_t(w.nrow));
  dims[2] = f.dim("lon", std::size_t(w.ncol));
  v.time = f.var("time", NC_DOUBLE, {dims[0]});
  v.lat = f.var("lat", NC_DOUBLE, {dims[1]});
  v.lon = f.var("lon", NC_DOUBLE, {dims[2]});
  f.text(v.time, "standard_name", "time");
  f.text(v.time, "long_name", "time since rupture start");
  // A reference date makes this a calendar time axis; without one the
  // seconds are a plain duration ("seconds since rupture start" without a
  // date is no time unit that the usual readers can decode).
  f.text(v.time, "units", opt.time_origin.empty() ? "s" : "seconds since " + opt.time_origin);
  f.text(v.time, "axis", "T");
  f.lat_lon_attributes(v.lat, v.lon);
}

// A float32 field in m, compressed, one chunk per time step.
int define_data(const netcdf_cf::file& f, const char* name, const std::vector<int>& dims, const window& w,
                const char* standard, const std::string& long_name) {
  const int var = f.grid_var(name, NC_FLOAT, dims, std::size_t(w.nrow), std::size_t(w.ncol));
  f.fill(var, fill_value);
  f.text(var, "standard_name", standard);
  f.text(var, "long_name", long_name);
  f.text(var, "units", "m");
  return var;
}

void define_globals(const netcdf_cf::file& f, const fs::path& dir, const export_options& opt,
                    const export_summary& sum) {
  f.text(NC_GLOBAL, "Conventions", "CF-1.8");
  f.text(NC_GLOBAL, "title", "Tsunami simulation: sea surface height of run " + run_name(dir));
  f.text(NC_GLOBAL, "source",
         "tsunami: linear long-wave tsunami simulator, 0.05 degree grid, output window " + describe(sum.w) +
             " (run folder " + fs::absolute(dir).lexically_normal().string() + ")");
  f.text(NC_GLOBAL, "history", utc_now() + ": " + (opt.command.empty() ? "run_to_netcdf" : opt.command));
  f.text(NC_GLOBAL, "comment",
         std::string("Converted from the run's text grids: ") + runfolder::topo_output +
             " (km), height.t-0000.dat (km), height.t-NNNN.dat and " + runfolder::maximum_output +
             " (m); all values here in m.");
}

export_vars define_file(const netcdf_cf::file& f, const fs::path& dir, const export_options& opt,
                        const export_summary& sum) {
  export_vars v;
  int dims[3];
  define_coordinates(f, sum.times.size(), sum.w, opt, v, dims);
  v.elevation = define_data(f, "elevation", {dims[1], dims[2]}, sum.w, "height_above_mean_sea_level",
                            std::string("elevation of the sea floor and land (") + runfolder::topo_output + ")");
  v.eta = define_data(f, "eta", {dims[0], dims[1], dims[2]}, sum.w, "sea_surface_height_above_mean_sea_level",
                      "sea surface height");
  f.text(v.eta, "comment",
         (opt.dry_by_field ? std::string("NaN (the fill value) on dry cells: cells whose ") + runfolder::topo_output +
                                 " value is positive, and cells whose snapshot field holds the land value "
                                 "-depth/1000 (the same text as in " + runfolder::topo_output + ")"
                           : std::string("NaN (the fill value) on land: cells whose ") + runfolder::topo_output +
                                 " value is positive") +
             (sum.missing.empty() ? "" : "; NaN throughout at times whose snapshot file was missing"));
  if (sum.has_max) {
    v.max = define_data(f, "max_height", {dims[1], dims[2]}, sum.w, "sea_surface_height_above_mean_sea_level",
                        std::string("maximum sea surface height over the run (") + runfolder::maximum_output + ")");
    f.text(v.max, "cell_methods", "time: maximum");
    f.text(v.max, "comment", "NaN (the fill value) on cells that are dry in every snapshot");
  }
  define_globals(f, dir, opt, sum);
  f.end_definitions();
  return v;
}

// The grids of the run, in m, rows turned to ascending latitude.
class field_writer {
 public:
  field_writer(const netcdf_cf::file& f, const export_vars& v, const window& w, const export_options& opt)
      : f_(f), v_(v), w_(w), opt_(opt), layer_(w.cells()) {}

  void coordinates(const std::vector<int>& times) {
    const std::vector<double> time(times.begin(), times.end());
    f_.put_lat_lon(v_.lat, v_.lon, w_);
    f_.check(nc_put_var_double(f_.id(), v_.time, time.data()), "writing time");
  }

  // topo.dat: elevation in km, positive on land.
  void elevation(const fs::path& path, export_summary& sum) {
    topo_ = runfolder::read_grid(path, w_);
    put(topo_, 1000.0, sum, [](std::size_t) { return false; });
    f_.check(nc_put_var_float(f_.id(), v_.elevation, layer_.data()), "writing elevation");
    ever_wet_.assign(layer_.size(), 0);
  }

  // One snapshot (an empty path: a missing one, all NaN) as time slice k.
  // Dry cells by the run folder's one rule, or with --dry land only land.
  void snapshot(std::size_t k, int t, const fs::path& path, export_summary& sum) {
    std::fill(layer_.begin(), layer_.end(), fill_value);
    if (!path.empty()) {
      const runfolder::grid g = runfolder::read_grid(path, w_);
      const double unit = runfolder::snapshot{t, path}.unit();
      std::vector<std::uint8_t> dry;
      if (opt_.dry_by_field) {
        dry = runfolder::dry_cells(topo_, g, unit);
      } else {
        dry.resize(g.milli.size());
        for (std::size_t i = 0; i < dry.size(); ++i) dry[i] = !runfolder::is_sea(topo_.milli[i]);
      }
      for (std::size_t i = 0; i < dry.size(); ++i) {
        sum.dry += dry[i];
        sum.dry_sea += dry[i] && runfolder::is_sea(topo_.milli[i]);
        ever_wet_[i] |= !dry[i];
      }
      put(g, unit, sum, [&](std::size_t i) { return dry[i] != 0; });
    }
    const std::size_t start[3] = {k, 0, 0}, count[3] = {1, std::size_t(w_.nrow), std::size_t(w_.ncol)};
    f_.check(nc_put_vara_float(f_.id(), v_.eta, start, count, layer_.data()), "writing eta");
  }

  // height-max.dat: NaN on cells dry in every snapshot.
  void maximum(const fs::path& path, export_summary& sum) {
    const runfolder::grid g = runfolder::read_grid(path, w_);
    put(g, 1.0, sum, [&](std::size_t i) { return !ever_wet_[i]; });
    f_.check(nc_put_var_float(f_.id(), v_.max, layer_.data()), "writing max_height");
  }

 private:
  // The values of a grid in m into the layer, NaN where `hidden`; the text
  // files run north to south, so file row r is output row nrow-1-r.  Fields
  // of asterisks (too large for the field) are NaN and counted.
  template <class Hidden>
  void put(const runfolder::grid& g, double unit, export_summary& sum, Hidden hidden) {
    for (int r = 0; r < w_.nrow; ++r)
      for (int c = 0; c < w_.ncol; ++c) {
        const std::size_t i = std::size_t(r) * std::size_t(w_.ncol) + std::size_t(c);
        float& out = layer_[std::size_t(w_.nrow - 1 - r) * std::size_t(w_.ncol) + std::size_t(c)];
        if (hidden(i)) {
          out = fill_value;
          continue;
        }
        sum.unreadable += g.milli[i] == runfolder::milli_overflow;
        out = float(g.value(r, c) * unit);
      }
  }

  const netcdf_cf::file& f_;
  export_vars v_;
  window w_;
  const export_options& opt_;
  std::vector<float> layer_;
  runfolder::grid topo_;
  std::vector<char> ever_wet_;
};

}  // namespace

export_summary export_run(const std::string& run_dir, const std::string& out, const export_options& opt) {
  const fs::path dir(run_dir);
  if (!fs::is_directory(dir)) fail(run_dir, "not a folder");
  export_summary sum;
  resolve_window(dir, opt, sum);
  const auto snaps = list_snapshots(dir, opt, sum);
  const fs::path max_path = dir / runfolder::maximum_output;
  sum.has_max = fs::exists(max_path);

  netcdf_cf::file file(out);
  const export_vars v = define_file(file, dir, opt, sum);
  field_writer writer(file, v, sum.w, opt);
  writer.coordinates(sum.times);
  writer.elevation(dir / runfolder::topo_output, sum);
  for (std::size_t k = 0; k < snaps.size(); ++k) writer.snapshot(k, snaps[k].first, snaps[k].second, sum);
  if (sum.has_max) writer.maximum(max_path, sum);
  file.commit();
  return sum;
}

std::string parse_time_origin(const std::string& text, const std::string& option) {
  namespace ch = std::chrono;
  static const std::regex form(
      R"(\s*(\d{4})-(\d\d)-(\d\d)(?:[ T](\d\d):(\d\d)(?::(\d\d)(\.\d+)?)?)?\s*(Z|UTC|GMT|[+-]\d\d(?::?\d\d)?)?\s*)",
      std::regex::icase);
  const std::string accepted =
      "'" + printable(text) +
      "' is not a date and time of the form YYYY-MM-DD hh:mm:ss (time optional; an optional zone Z, UTC or "
      "+hh:mm/-hh:mm, else UTC)";
  std::smatch m;
  if (!std::regex_match(text, m, form)) fail(option, accepted);
  // Whole numbers of digits only (the pattern above), read by the one number rule.
  auto digits = [](const std::string& t) { return int(runfolder::parse_finite(t).value_or(0.0)); };
  auto num = [&](int k) { return m[k].matched ? digits(m[k].str()) : 0; };
  const ch::year_month_day date{ch::year(num(1)), ch::month(unsigned(num(2))), ch::day(unsigned(num(3)))};
  const int hh = num(4), mm = num(5), ss = num(6);
  if (!date.ok() || num(1) == 0) fail(option, accepted + ": there is no date " + m[1].str() + "-" + m[2].str() + "-" + m[3].str());
  if (hh > 23 || mm > 59 || ss > 59) fail(option, accepted + ": the time of day is out of range");
  int offset_min = 0;
  if (m[8].matched && (m[8].str()[0] == '+' || m[8].str()[0] == '-')) {
    const std::string z = m[8].str();
    const int zh = digits(z.substr(1, 2)), zm = z.size() > 3 ? digits(z.substr(z.size() - 2)) : 0;
    if (zh > 14 || zm > 59) fail(option, accepted + ": the zone " + z + " is out of range");
    offset_min = (z[0] == '-' ? -1 : 1) * (zh * 60 + zm);
  }
  // The instant in UTC: the local time minus the zone's offset.
  const auto utc = ch::sys_days(date) + ch::minutes(hh * 60 + mm - offset_min) + ch::seconds(ss);
  const auto day = ch::floor<ch::days>(utc);
  const ch::year_month_day d{day};
  const ch::hh_mm_ss<ch::seconds> tod{utc - day};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", int(d.year()), unsigned(d.month()),
                unsigned(d.day()), int(tod.hours().count()), int(tod.minutes().count()), int(tod.seconds().count()));
  return buf + (m[7].matched ? m[7].str() : std::string());
}

}  // namespace convert
