#include "tools/convert/run_export.h"

#include <netcdf.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <regex>

namespace convert {

namespace fs = std::filesystem;

namespace {

constexpr float fill_value = std::numeric_limits<float>::quiet_NaN();
constexpr int field_width = 9;

// A grid text file of the window held in memory: nrow lines of ncol fields.
class text_grid {
 public:
  void load(const fs::path& path, const window& w) {
    name_ = path.string();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) fail(name_, std::string("cannot open for reading: ") + std::strerror(errno));
    data_.clear();
    char buf[1 << 16];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data_.append(buf, got);
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) fail(name_, "read error");

    // Lines end in CR LF (LF alone is accepted); each holds ncol fields.
    const std::size_t width = std::size_t(w.ncol()) * field_width;
    rows_.clear();
    std::size_t pos = 0;
    int line = 0;
    while (pos < data_.size()) {
      ++line;
      std::size_t end = data_.find('\n', pos);
      const std::size_t next = end == std::string::npos ? data_.size() : end + 1;
      if (end == std::string::npos) end = data_.size();
      std::size_t len = end - pos;
      if (len > 0 && data_[pos + len - 1] == '\r') --len;
      if (len != width)
        fail(name_, line,
             std::to_string(len) + " characters, but the window " + describe(w) + " has " + std::to_string(w.ncol()) +
                 " columns of 9 characters (" + std::to_string(width) + ")");
      if (int(rows_.size()) == w.nrow())
        fail(name_, line, "more lines than the " + std::to_string(w.nrow()) + " rows of the window " + describe(w));
      rows_.push_back(pos);
      pos = next;
    }
    if (int(rows_.size()) != w.nrow())
      fail(name_, std::to_string(rows_.size()) + " lines, but the window " + describe(w) + " has " +
                      std::to_string(w.nrow()) + " rows");
  }

  // Field of row r (0 = the first line, northernmost) and column c (0 = west).
  const char* field(int r, int c) const { return data_.data() + rows_[std::size_t(r)] + std::size_t(c) * field_width; }

  // Its value times `factor`; NaN (counted in `unreadable`) for asterisks.
  double value(int r, int c, double factor, std::size_t& unreadable) const {
    const char* p = field(r, c);
    const auto v = parse_grid_field(p);
    if (!v)
      fail(name_, r + 1,
           "column " + std::to_string(c + 1) + ": '" + printable(std::string_view(p, field_width)) +
               "' is not a number");
    if (std::isnan(*v) && p[field_width - 1] == '*') ++unreadable;
    return *v * factor;
  }

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::string data_;
  std::vector<std::size_t> rows_;
};

void check(int status, const std::string& file, const std::string& what) {
  if (status != NC_NOERR) fail(file, what + ": " + nc_strerror(status));
}

void text_att(int nc, int var, const char* name, const std::string& value, const std::string& file) {
  check(nc_put_att_text(nc, var, name, value.size(), value.c_str()), file, std::string("writing attribute ") + name);
}

// The window from line 7 of cntl.txt: the first four numbers on it.
window window_from_cntl(const fs::path& cntl) {
  const std::string name = cntl.string();
  std::FILE* f = std::fopen(cntl.c_str(), "rb");
  if (!f) fail(name, std::string("cannot open for reading: ") + std::strerror(errno));
  std::string line;
  int lineno = 0, c = 0;
  while (lineno < 7 && (c = std::fgetc(f)) != EOF) {
    if (c == '\n') {
      ++lineno;
      if (lineno < 7) line.clear();
    } else {
      line += char(c);
    }
  }
  std::fclose(f);
  if (lineno < 6) fail(name, "the file ends before line 7, the window line S N W E");
  return parse_window(split_fields(line), name + ":7");
}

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

std::optional<double> parse_grid_field(const char* field) {
  const char* p = field;
  const char* end = field + field_width;
  while (p < end && *p == ' ') ++p;
  // The usual form, [-]digits.ddd, read exactly as an integer of thousandths.
  {
    const char* q = p;
    bool negative = false;
    if (q < end && (*q == '-' || *q == '+')) negative = *q++ == '-';
    long long whole = 0;
    int digits = 0;
    while (q < end && *q >= '0' && *q <= '9') whole = whole * 10 + (*q++ - '0'), ++digits;
    if (digits > 0 && end - q == 4 && q[0] == '.' && q[1] >= '0' && q[1] <= '9' && q[2] >= '0' && q[2] <= '9' &&
        q[3] >= '0' && q[3] <= '9') {
      const long long milli = whole * 1000 + (q[1] - '0') * 100 + (q[2] - '0') * 10 + (q[3] - '0');
      const double v = double(milli) / 1000.0;
      return negative ? -v : v;
    }
  }
  const std::string_view t(p, std::size_t(end - p));
  if (t.empty()) return std::nullopt;
  if (t.find_first_not_of('*') == std::string_view::npos) return std::numeric_limits<double>::quiet_NaN();
  if (t == "Infinity" || t == "+Infinity") return HUGE_VAL;
  if (t == "-Infinity") return -HUGE_VAL;
  return parse_number(t);
}

export_summary export_run(const std::string& run_dir, const std::string& out, const export_options& opt) {
  const fs::path dir(run_dir);
  if (!fs::is_directory(dir)) fail(run_dir, "not a folder");
  export_summary sum;

  // The window: cntl.txt of the run, else --window.
  const fs::path cntl = dir / "cntl.txt";
  if (fs::exists(cntl)) {
    sum.w = window_from_cntl(cntl);
    sum.window_from = "cntl.txt";
    if (opt.given_window && !(*opt.given_window == sum.w))
      fail(cntl.string(), "its window " + describe(sum.w) + " differs from --window " + describe(*opt.given_window) +
                              "; leave out --window or fix cntl.txt");
  } else if (opt.given_window) {
    sum.w = *opt.given_window;
    sum.window_from = "--window";
  } else {
    fail(run_dir, "no cntl.txt in the run folder: give the window with --window S N W E");
  }
  const window& w = sum.w;
  const int nrow = w.nrow(), ncol = w.ncol();
  const std::size_t ncell = std::size_t(nrow) * std::size_t(ncol);

  // Snapshots height.t-NNNN.dat in time order.
  std::vector<std::pair<int, fs::path>> snaps;
  const std::regex snap_name(R"(height\.t-(\d{1,6})\.dat)");
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::smatch m;
    const std::string n = e.path().filename().string();
    if (std::regex_match(n, m, snap_name)) snaps.emplace_back(std::stoi(m[1]), e.path());
  }
  if (ec) fail(run_dir, "cannot list the folder: " + ec.message());
  std::sort(snaps.begin(), snaps.end());
  for (std::size_t k = 1; k < snaps.size(); ++k)
    if (snaps[k].first == snaps[k - 1].first)
      fail(snaps[k].second.string(), "a second snapshot for t = " + std::to_string(snaps[k].first) + " s");
  if (snaps.empty()) fail(run_dir, "no snapshot files height.t-NNNN.dat: not a run folder");
  for (const auto& s : snaps) sum.times.push_back(s.first);
  const fs::path max_path = dir / "height-max.dat";
  sum.has_max = fs::exists(max_path);

  text_grid topo, grid;
  topo.load(dir / "topo.dat", w);
  // Elevation in km on the file's rows (north first); land where positive.
  std::vector<double> topo_km(ncell);
  for (int r = 0; r < nrow; ++r)
    for (int c = 0; c < ncol; ++c) topo_km[std::size_t(r) * ncol + c] = topo.value(r, c, 1.0, sum.unreadable);

  // The file is built beside its final name.
  const std::string part = out + ".part";
  struct closer {
    int id = -1;
    std::string part;
    ~closer() {
      if (id >= 0) {
        nc_close(id);
        std::remove(part.c_str());
      }
    }
  } nc;
  nc.part = part;
  check(nc_create(part.c_str(), NC_NETCDF4 | NC_CLASSIC_MODEL | NC_CLOBBER, &nc.id), out, "cannot create");
  const int id = nc.id;
  int dlat, dlon, dtime, vlat, vlon, vtime, vz, veta, vmax = -1;
  check(nc_def_dim(id, "time", snaps.size(), &dtime), out, "defining time");
  check(nc_def_dim(id, "lat", std::size_t(nrow), &dlat), out, "defining lat");
  check(nc_def_dim(id, "lon", std::size_t(ncol), &dlon), out, "defining lon");
  check(nc_def_var(id, "time", NC_DOUBLE, 1, &dtime, &vtime), out, "defining time");
  check(nc_def_var(id, "lat", NC_DOUBLE, 1, &dlat, &vlat), out, "defining lat");
  check(nc_def_var(id, "lon", NC_DOUBLE, 1, &dlon, &vlon), out, "defining lon");

  text_att(id, vtime, "standard_name", "time", out);
  text_att(id, vtime, "long_name", "time since rupture start", out);
  // A reference date makes this a calendar time axis; without one the
  // seconds are a plain duration ("seconds since rupture start" without a
  // date is no time unit that the usual readers can decode).
  text_att(id, vtime, "units", opt.time_origin.empty() ? "s" : "seconds since " + opt.time_origin, out);
  text_att(id, vtime, "axis", "T", out);
  text_att(id, vlat, "standard_name", "latitude", out);
  text_att(id, vlat, "long_name", "latitude", out);
  text_att(id, vlat, "units", "degrees_north", out);
  text_att(id, vlat, "axis", "Y", out);
  text_att(id, vlon, "standard_name", "longitude", out);
  text_att(id, vlon, "long_name", "longitude", out);
  text_att(id, vlon, "units", "degrees_east", out);
  text_att(id, vlon, "axis", "X", out);

  const int dims2[2] = {dlat, dlon};
  const int dims3[3] = {dtime, dlat, dlon};
  auto def_data = [&](const char* name, int ndims, const int* dims, int& var, const char* standard,
                      const char* long_name) {
    check(nc_def_var(id, name, NC_FLOAT, ndims, dims, &var), out, std::string("defining ") + name);
    // One chunk per time step (a whole grid for 2-D variables).
    std::size_t chunk[3] = {1, std::size_t(nrow), std::size_t(ncol)};
    check(nc_def_var_chunking(id, var, NC_CHUNKED, ndims == 3 ? chunk : chunk + 1), out, "chunking");
    check(nc_def_var_deflate(id, var, 1, 1, 4), out, "compression");
    check(nc_put_att_float(id, var, "_FillValue", NC_FLOAT, 1, &fill_value), out, "writing _FillValue");
    text_att(id, var, "standard_name", standard, out);
    text_att(id, var, "long_name", long_name, out);
    text_att(id, var, "units", "m", out);
  };
  def_data("elevation", 2, dims2, vz, "height_above_mean_sea_level", "elevation of the sea floor and land (topo.dat)");
  def_data("eta", 3, dims3, veta, "sea_surface_height_above_mean_sea_level", "sea surface height");
  text_att(id, veta, "comment",
           opt.dry_by_field
               ? "NaN (the fill value) on dry cells: cells whose topo.dat value is positive, and cells whose "
                 "snapshot field holds the land value -depth/1000 (the same text as in topo.dat)"
               : "NaN (the fill value) on land: cells whose topo.dat value is positive",
           out);
  if (sum.has_max) {
    def_data("max_height", 2, dims2, vmax, "sea_surface_height_above_mean_sea_level",
             "maximum sea surface height over the run (height-max.dat)");
    text_att(id, vmax, "cell_methods", "time: maximum", out);
    text_att(id, vmax, "comment", "NaN (the fill value) on cells that are dry in every snapshot", out);
  }

  text_att(id, NC_GLOBAL, "Conventions", "CF-1.8", out);
  text_att(id, NC_GLOBAL, "title", "Tsunami simulation: sea surface height of run " + run_name(dir), out);
  text_att(id, NC_GLOBAL, "source",
           "tsunami: linear long-wave tsunami simulator, 0.05 degree grid, output window " + describe(w) +
               " (run folder " + fs::absolute(dir).lexically_normal().string() + ")",
           out);
  text_att(id, NC_GLOBAL, "history", utc_now() + ": " + (opt.command.empty() ? "run_to_netcdf" : opt.command), out);
  text_att(id, NC_GLOBAL, "comment",
           "Converted from the run's text grids: topo.dat (km), height.t-0000.dat (km), height.t-NNNN.dat and "
           "height-max.dat (m); all values here in m.",
           out);
  check(nc_enddef(id), out, "writing the header");

  // Coordinates: the window's 0.05-degree grid, latitude ascending.
  std::vector<double> lat(static_cast<std::size_t>(nrow)), lon(static_cast<std::size_t>(ncol)), time;
  for (int r = 0; r < nrow; ++r) lat[std::size_t(r)] = double(20 * w.s + r) / 20.0;
  for (int c = 0; c < ncol; ++c) lon[std::size_t(c)] = double(20 * w.w + c) / 20.0;
  for (int t : sum.times) time.push_back(t);
  check(nc_put_var_double(id, vlat, lat.data()), out, "writing lat");
  check(nc_put_var_double(id, vlon, lon.data()), out, "writing lon");
  check(nc_put_var_double(id, vtime, time.data()), out, "writing time");

  // The text files run north to south: file row r is output row nrow-1-r.
  std::vector<float> layer(ncell);
  for (int r = 0; r < nrow; ++r)
    for (int c = 0; c < ncol; ++c)
      layer[std::size_t(nrow - 1 - r) * ncol + c] = float(topo_km[std::size_t(r) * ncol + c] * 1000.0);
  check(nc_put_var_float(id, vz, layer.data()), out, "writing elevation");

  std::vector<char> ever_wet(ncell, 0);
  for (std::size_t k = 0; k < snaps.size(); ++k) {
    grid.load(snaps[k].second, w);
    // height.t-0000.dat holds the initial surface in km, later ones metres.
    const double factor = snaps[k].first == 0 ? 1000.0 : 1.0;
    for (int r = 0; r < nrow; ++r) {
      for (int c = 0; c < ncol; ++c) {
        const std::size_t cell = std::size_t(r) * ncol + c;
        const bool dry = topo_km[cell] > 0 ||
                         (opt.dry_by_field && std::memcmp(grid.field(r, c), topo.field(r, c), field_width) == 0);
        float v = fill_value;
        if (dry) {
          ++sum.dry;
          if (!(topo_km[cell] > 0)) ++sum.dry_sea;
        } else {
          ever_wet[cell] = 1;
          v = float(grid.value(r, c, factor, sum.unreadable));
        }
        layer[std::size_t(nrow - 1 - r) * ncol + c] = v;
      }
    }
    const std::size_t start[3] = {k, 0, 0}, count[3] = {1, std::size_t(nrow), std::size_t(ncol)};
    check(nc_put_vara_float(id, veta, start, count, layer.data()), out, "writing eta");
  }

  if (sum.has_max) {
    grid.load(max_path, w);
    for (int r = 0; r < nrow; ++r) {
      for (int c = 0; c < ncol; ++c) {
        const std::size_t cell = std::size_t(r) * ncol + c;
        const double v = grid.value(r, c, 1.0, sum.unreadable);
        layer[std::size_t(nrow - 1 - r) * ncol + c] = ever_wet[cell] ? float(v) : fill_value;
      }
    }
    check(nc_put_var_float(id, vmax, layer.data()), out, "writing max_height");
  }

  const int closing = nc.id;
  nc.id = -1;
  if (const int status = nc_close(closing); status != NC_NOERR) {
    std::remove(part.c_str());
    fail(out, std::string("closing: ") + nc_strerror(status));
  }
  fs::rename(part, out, ec);
  if (ec) {
    std::remove(part.c_str());
    fail(out, "cannot rename the finished file into place: " + ec.message());
  }
  return sum;
}

}  // namespace convert
