#include "forecast/database.h"

#include <netcdf.h>

#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "tools/convert/netcdf_cf.h"

namespace forecast {

namespace {

constexpr std::size_t name_len = 64;

std::vector<char> names_block(const std::vector<std::string>& names, const std::string& file) {
  std::vector<char> out(names.size() * name_len, '\0');
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k].size() >= name_len) throw std::runtime_error(file + ": name '" + names[k] + "' is too long");
    std::memcpy(out.data() + k * name_len, names[k].data(), names[k].size());
  }
  return out;
}

struct reader {
  std::string file;
  int id = -1;
  ~reader() {
    if (id >= 0) nc_close(id);
  }
  void check(int status, const std::string& what) const {
    if (status != NC_NOERR) throw std::runtime_error(file + ": " + what + ": " + nc_strerror(status));
  }
  std::size_t dim(const char* name) const {
    int d = -1;
    std::size_t n = 0;
    check(nc_inq_dimid(id, name, &d), std::string("no dimension ") + name);
    check(nc_inq_dimlen(id, d, &n), name);
    return n;
  }
  int var(const char* name) const {
    int v = -1;
    check(nc_inq_varid(id, name, &v), std::string("no variable ") + name + " (not a forecast database?)");
    return v;
  }
  std::vector<double> doubles(const char* name, std::size_t n) const {
    std::vector<double> v(n);
    if (n) check(nc_get_var_double(id, var(name), v.data()), name);
    return v;
  }
  std::vector<std::string> names(const char* name, std::size_t n) const {
    std::vector<char> block(n * name_len);
    if (n) check(nc_get_var_text(id, var(name), block.data()), name);
    std::vector<std::string> out;
    for (std::size_t k = 0; k < n; ++k) out.emplace_back(block.data() + k * name_len, strnlen(block.data() + k * name_len, name_len));
    return out;
  }
  int global_int(const char* name) const {
    int v = 0;
    check(nc_get_att_int(id, NC_GLOBAL, name, &v), name);
    return v;
  }
  double global_double(const std::string& name) const {
    double v = 0;
    check(nc_get_att_double(id, NC_GLOBAL, name.c_str(), &v), name);
    return v;
  }
  // A global attribute of `n` whole numbers.
  std::vector<int> global_ints(const char* name, std::size_t n) const {
    std::size_t len = 0;
    check(nc_inq_attlen(id, NC_GLOBAL, name, &len), name);
    if (len != n) throw std::runtime_error(file + ": " + name + ": " + std::to_string(len) + " values, not " + std::to_string(n));
    std::vector<int> v(n);
    check(nc_get_att_int(id, NC_GLOBAL, name, v.data()), name);
    return v;
  }
  bool has_global(const char* name) const { return nc_inq_attid(id, NC_GLOBAL, name, nullptr) == NC_NOERR; }
};

}  // namespace

std::vector<base::subfault> database::unit_subfaults(std::size_t unit) const {
  std::vector<base::subfault> out;
  for (std::size_t k = 0; k < subfaults.size(); ++k)
    if (subfault_unit[k] == int(unit)) out.push_back(subfaults[k]);
  return out;
}

std::size_t database::point_index(const std::string& name) const {
  for (std::size_t k = 0; k < points.size(); ++k)
    if (points[k] == name) return k;
  return points.size();
}

double moment(const std::vector<base::subfault>& s, double rigidity) {
  double m = 0;
  for (const auto& f : s) m += rigidity * f.length * f.width * f.slip;
  return m;
}

double moment_magnitude(double m0) { return m0 > 0 ? (std::log10(m0) - 9.1) / 1.5 : -INFINITY; }

namespace {

// The columns of the subfault and point variables: name, long name, units
// (and the points' standard name).
const char* subfault_columns[10][3] = {
    {"subfault_lat", "latitude of the reference point (start of the upper edge)", "degrees_north"},
    {"subfault_lon", "longitude of the reference point", "degrees_east"},
    {"subfault_depth", "depth of the upper edge", "m"},
    {"subfault_strike", "strike, clockwise from north", "degree"},
    {"subfault_dip", "dip", "degree"},
    {"subfault_rake", "rake", "degree"},
    {"subfault_length", "length along strike", "m"},
    {"subfault_width", "width down dip", "m"},
    {"subfault_slip", "slip", "m"},
    {"subfault_start", "start of the slip after origin", "s"}};
const char* point_columns[5][4] = {
    {"point_lat", "latitude", "latitude of the point as listed", "degrees_north"},
    {"point_lon", "longitude", "longitude of the point as listed", "degrees_east"},
    {"cell_lat", "latitude", "latitude of the centre of the sea cell read", "degrees_north"},
    {"cell_lon", "longitude", "longitude of the centre of the sea cell read", "degrees_east"},
    {"cell_depth", "sea_floor_depth_below_sea_surface", "still-water depth of the cell read", "m"}};

struct variables {
  int time, unit_name, unit_moment, subfault_unit, subfault[10], point_name, point[5], eta;
};

variables define_variables(netcdf_cf::file& f, const database& db) {
  const int du = f.dim("unit", db.units.size()), dp = f.dim("point", db.points.size()), dt = f.dim("time", db.nt()),
            ds = f.dim("subfault", db.subfaults.size()), dn = f.dim("name_len", name_len);
  variables v{};
  v.time = f.var("time", NC_DOUBLE, {dt});
  f.text(v.time, "standard_name", "time");
  f.text(v.time, "long_name", "time after origin");
  f.text(v.time, "units", "s");
  f.text(v.time, "axis", "T");
  v.unit_name = f.var("unit_name", NC_CHAR, {du, dn});
  f.text(v.unit_name, "long_name", "unit source name (the units table's)");
  v.unit_moment = f.var("unit_moment", NC_DOUBLE, {du});
  f.text(v.unit_moment, "long_name", "seismic moment of the unit: rigidity x length x width x slip");
  f.text(v.unit_moment, "units", "N m");
  v.subfault_unit = f.var("subfault_unit", NC_INT, {ds});
  f.text(v.subfault_unit, "long_name", "index of the unit (from 0) this subfault belongs to");
  for (int c = 0; c < 10; ++c) {
    v.subfault[c] = f.var(subfault_columns[c][0], NC_DOUBLE, {ds});
    f.text(v.subfault[c], "long_name", subfault_columns[c][1]);
    f.text(v.subfault[c], "units", subfault_columns[c][2]);
  }
  v.point_name = f.var("point_name", NC_CHAR, {dp, dn});
  f.text(v.point_name, "long_name", "point name (the points list's)");
  for (int c = 0; c < 5; ++c) {
    v.point[c] = f.var(point_columns[c][0], NC_DOUBLE, {dp});
    f.text(v.point[c], "standard_name", point_columns[c][1]);
    f.text(v.point[c], "long_name", point_columns[c][2]);
    f.text(v.point[c], "units", point_columns[c][3]);
  }
  v.eta = f.var("eta", NC_FLOAT, {du, dp, dt});
  f.text(v.eta, "standard_name", "sea_surface_height_above_mean_sea_level");
  f.text(v.eta, "long_name", "sea-surface height at the point's cell for the unit source alone");
  f.text(v.eta, "units", "m");
  f.text(v.eta, "coordinates", "time point_lat point_lon");
  f.fill(v.eta, netcdf_cf::fill_value);
  if (!db.units.empty() && !db.points.empty() && db.nt()) {
    const std::size_t chunk[3] = {1, db.points.size(), db.nt()};
    f.check(nc_def_var_chunking(f.id(), v.eta, NC_CHUNKED, chunk), "chunking eta");
    f.deflate(v.eta);
  }
  return v;
}

void define_globals(netcdf_cf::file& f, const database& db) {
  f.text(NC_GLOBAL, "Conventions", "CF-1.8");
  f.text(NC_GLOBAL, "title", "Unit-source database: sea-surface series of each unit source at each point");
  f.text(NC_GLOBAL, "source", "forecast build: one simulator run per unit source (points.csv of each run)");
  f.text(NC_GLOBAL, "comment",
         "eta is the simulator's sea-surface height after the step at each whole multiple of the sampling "
         "interval, rounded from double to single precision (relative rounding 6e-8)");
  const int ints[5] = {db.south, db.north, db.west, db.east, sample_interval_s};
  const char* int_names[5] = {"window_south", "window_north", "window_west", "window_east", "sampling_interval_s"};
  for (int k = 0; k < 5; ++k) f.check(nc_put_att_int(f.id(), NC_GLOBAL, int_names[k], NC_INT, 1, &ints[k]), int_names[k]);
  f.check(nc_put_att_double(f.id(), NC_GLOBAL, "rigidity_Pa", NC_DOUBLE, 1, &db.rigidity), "rigidity");
  if (!db.any_grid) return;
  const base::grid_axis* axes[2] = {&db.grid_lon, &db.grid_lat};
  const char* axis_names[2] = {"grid_lon", "grid_lat"};
  for (int a = 0; a < 2; ++a) {
    const std::string n = axis_names[a];
    const double first = axes[a]->first(), spacing = axes[a]->spacing;
    const int cells = axes[a]->cells;
    f.check(nc_put_att_double(f.id(), NC_GLOBAL, (n + "_first").c_str(), NC_DOUBLE, 1, &first), n + "_first");
    f.check(nc_put_att_double(f.id(), NC_GLOBAL, (n + "_spacing").c_str(), NC_DOUBLE, 1, &spacing), n + "_spacing");
    f.check(nc_put_att_int(f.id(), NC_GLOBAL, (n + "_cells").c_str(), NC_INT, 1, &cells), n + "_cells");
  }
  const int columns[2] = {db.iw, db.ie}, rows[2] = {db.js, db.jn};
  f.check(nc_put_att_int(f.id(), NC_GLOBAL, "window_columns", NC_INT, 2, columns), "window_columns");
  f.check(nc_put_att_int(f.id(), NC_GLOBAL, "window_rows", NC_INT, 2, rows), "window_rows");
}

void put_values(netcdf_cf::file& f, const variables& v, const database& db, const std::string& name) {
  const int id = f.id();
  if (db.nt()) f.check(nc_put_var_double(id, v.time, db.time.data()), "writing time");
  if (!db.units.empty()) {
    f.check(nc_put_var_text(id, v.unit_name, names_block(db.units, name).data()), "writing unit_name");
    f.check(nc_put_var_double(id, v.unit_moment, db.unit_moment.data()), "writing unit_moment");
  }
  if (!db.subfaults.empty()) {
    f.check(nc_put_var_int(id, v.subfault_unit, db.subfault_unit.data()), "writing subfault_unit");
    for (int c = 0; c < 10; ++c) {
      std::vector<double> col;
      for (const auto& s : db.subfaults)
        col.push_back(std::array<double, 10>{s.lat, s.lon, s.depth, s.strike, s.dip, s.rake, s.length, s.width, s.slip,
                                             s.start}[std::size_t(c)]);
      f.check(nc_put_var_double(id, v.subfault[c], col.data()), subfault_columns[c][0]);
    }
  }
  if (!db.points.empty()) {
    f.check(nc_put_var_text(id, v.point_name, names_block(db.points, name).data()), "writing point_name");
    const std::vector<double>* pv[5] = {&db.point_lat, &db.point_lon, &db.cell_lat, &db.cell_lon, &db.cell_depth};
    for (int c = 0; c < 5; ++c) f.check(nc_put_var_double(id, v.point[c], pv[c]->data()), point_columns[c][0]);
  }
  if (!db.eta.empty()) f.check(nc_put_var_float(id, v.eta, db.eta.data()), "writing eta");
}

// The grid of a database built from a run file, and the window on it.
void read_grid(const reader& r, database& db) {
  db.any_grid = true;
  base::grid_axis* axes[2] = {&db.grid_lon, &db.grid_lat};
  const std::string names[2] = {"grid_lon", "grid_lat"};
  for (int a = 0; a < 2; ++a) {
    const double first = r.global_double(names[a] + "_first"), spacing = r.global_double(names[a] + "_spacing");
    const int cells = r.global_int((names[a] + "_cells").c_str());
    if (!std::isfinite(first) || !(spacing > 0) || cells < 1)
      throw std::runtime_error(r.file + ": " + names[a] + "_first, _spacing, _cells: not an axis of cells");
    *axes[a] = base::make_axis(first, spacing, cells);
  }
  const std::vector<int> columns = r.global_ints("window_columns", 2), rows = r.global_ints("window_rows", 2);
  db.iw = columns[0], db.ie = columns[1], db.js = rows[0], db.jn = rows[1];
  if (db.iw < 1 || db.iw > db.ie || db.ie > db.grid_lon.cells || db.js < 1 || db.js > db.jn ||
      db.jn > db.grid_lat.cells)
    throw std::runtime_error(r.file + ": window_columns, window_rows: not a window of the grid's cells");
}

}  // namespace

runfolder::window database::window() const {
  if (!any_grid) return runfolder::window_of(south, north, west, east, "database", 0);
  base::grid g;
  g.lon = grid_lon;
  g.lat = grid_lat;
  // The bounds of the window's edge cells' centres give back those cells;
  // the sponge is of no account here.
  const runfolder::window_bounds b{grid_lat.centre(js), grid_lat.centre(jn), grid_lon.centre(iw), grid_lon.centre(ie)};
  return runfolder::window_in(g, b, true, 0, "database", "window");
}

void write_database(const std::filesystem::path& path, const database& db) {
  netcdf_cf::file f(path);
  const variables v = define_variables(f, db);
  define_globals(f, db);
  f.end_definitions();
  put_values(f, v, db, path.filename().string());
  f.commit();
}

database read_database(const std::filesystem::path& path) {
  reader r{path.string()};
  r.check(nc_open(r.file.c_str(), NC_NOWRITE, &r.id), "cannot open");
  database db;
  const std::size_t nu = r.dim("unit"), np = r.dim("point"), nt = r.dim("time"), ns = r.dim("subfault");
  db.time = r.doubles("time", nt);
  db.units = r.names("unit_name", nu);
  db.unit_moment = r.doubles("unit_moment", nu);
  db.subfault_unit.resize(ns);
  if (ns) r.check(nc_get_var_int(r.id, r.var("subfault_unit"), db.subfault_unit.data()), "subfault_unit");
  const char* cols[10] = {"subfault_lat", "subfault_lon", "subfault_depth", "subfault_strike", "subfault_dip",
                          "subfault_rake", "subfault_length", "subfault_width", "subfault_slip", "subfault_start"};
  std::vector<std::vector<double>> c;
  for (const char* n : cols) c.push_back(r.doubles(n, ns));
  for (std::size_t k = 0; k < ns; ++k)
    db.subfaults.push_back({c[0][k], c[1][k], c[2][k], c[3][k], c[4][k], c[5][k], c[6][k], c[7][k], c[8][k], c[9][k]});
  db.points = r.names("point_name", np);
  db.point_lat = r.doubles("point_lat", np);
  db.point_lon = r.doubles("point_lon", np);
  db.cell_lat = r.doubles("cell_lat", np);
  db.cell_lon = r.doubles("cell_lon", np);
  db.cell_depth = r.doubles("cell_depth", np);
  db.south = r.global_int("window_south");
  db.north = r.global_int("window_north");
  db.west = r.global_int("window_west");
  db.east = r.global_int("window_east");
  if (r.has_global("grid_lon_first")) read_grid(r, db);
  if (r.global_int("sampling_interval_s") != sample_interval_s)
    throw std::runtime_error(r.file + ": sampled at another interval than " + std::to_string(sample_interval_s) + " s");
  r.check(nc_get_att_double(r.id, NC_GLOBAL, "rigidity_Pa", &db.rigidity), "rigidity_Pa");
  db.eta.resize(nu * np * nt);
  if (!db.eta.empty()) r.check(nc_get_var_float(r.id, r.var("eta"), db.eta.data()), "eta");
  for (int u : db.subfault_unit)
    if (u < 0 || std::size_t(u) >= nu) throw std::runtime_error(r.file + ": subfault_unit out of range");
  return db;
}

}  // namespace forecast
