// Reading a relief grid from NetCDF (classic or netCDF-4) through the NetCDF
// C library: COARDS/CF and GMT grids with 1-D longitude and latitude
// coordinate variables and a 2-D elevation variable, possibly packed
// (scale_factor, add_offset), with fill values, given as depth (positive
// down) or pixel-registered as their attributes say.
#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "netcdf/error.h"
#include "netcdf/relief.h"

namespace convert {

namespace {

struct open_file {
  int id = -1;
  ~open_file() {
    if (id >= 0) nc_close(id);
  }
};

void check(int status, const std::string& file, const std::string& what) {
  if (status != NC_NOERR) fail(file, what + ": " + nc_strerror(status));
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct variable {
  int id = 0;
  std::string name;
  nc_type type = NC_NAT;
  std::vector<int> dims;
};

std::optional<std::string> text_attribute(int nc, int var, const char* name) {
  nc_type type;
  std::size_t len;
  if (nc_inq_att(nc, var, name, &type, &len) != NC_NOERR || type != NC_CHAR) return std::nullopt;
  std::string s(len, '\0');
  if (len > 0 && nc_get_att_text(nc, var, name, s.data()) != NC_NOERR) return std::nullopt;
  while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
  return s;
}

// All values of a numeric attribute, converted to double.
std::vector<double> number_attribute(int nc, int var, const char* name, const std::string& file,
                                     const std::string& var_name) {
  nc_type type;
  std::size_t len;
  if (nc_inq_att(nc, var, name, &type, &len) != NC_NOERR) return {};
  if (type == NC_CHAR || type == NC_STRING)
    fail(file, "attribute " + var_name + ":" + name + " is text, a number was expected");
  std::vector<double> v(len);
  check(nc_get_att_double(nc, var, name, v.data()), file, "reading attribute " + var_name + ":" + name);
  return v;
}

// The fill value the library gives unwritten values of a type when the
// variable has no _FillValue attribute.
std::optional<double> default_fill(nc_type t) {
  switch (t) {
    case NC_SHORT:
      return NC_FILL_SHORT;
    case NC_USHORT:
      return NC_FILL_USHORT;
    case NC_INT:
      return NC_FILL_INT;
    case NC_UINT:
      return NC_FILL_UINT;
    case NC_FLOAT:
      return double(NC_FILL_FLOAT);
    case NC_DOUBLE:
      return NC_FILL_DOUBLE;
    default:
      return std::nullopt;  // bytes: every value is meaningful
  }
}

bool is_one_of(const std::string& name, std::initializer_list<const char*> names) {
  const std::string l = lower(name);
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return l == n; });
}

// The coordinate variable of one direction: a 1-D variable with one of the
// usual names, else one marked by its units or standard_name.
const variable* find_coordinate(int nc, const std::vector<variable>& vars, bool lon) {
  static const char* const lon_names[] = {"lon", "longitude", "x"};
  static const char* const lat_names[] = {"lat", "latitude", "y"};
  static const char* const lon_units[] = {"degrees_east", "degree_east", "degrees_e"};
  static const char* const lat_units[] = {"degrees_north", "degree_north", "degrees_n"};
  for (const char* n : lon ? lon_names : lat_names)
    for (const auto& v : vars)
      if (v.dims.size() == 1 && lower(v.name) == n) return &v;
  for (const auto& v : vars) {
    if (v.dims.size() != 1) continue;
    const auto units = text_attribute(nc, v.id, "units");
    const auto standard = text_attribute(nc, v.id, "standard_name");
    if (standard && *standard == (lon ? "longitude" : "latitude")) return &v;
    if (units) {
      const std::string u = lower(*units);
      for (const char* n : lon ? lon_units : lat_units)
        if (u == n) return &v;
    }
  }
  return nullptr;
}

// Every variable of the file with its type and dimensions.
std::vector<variable> list_variables(int nc, const std::string& path) {
  int nvars = 0;
  check(nc_inq_nvars(nc, &nvars), path, "reading the variables");
  std::vector<variable> vars;
  for (int id = 0; id < nvars; ++id) {
    char name[NC_MAX_NAME + 1];
    int ndims = 0;
    variable v;
    v.id = id;
    check(nc_inq_varname(nc, id, name), path, "reading the variables");
    check(nc_inq_varndims(nc, id, &ndims), path, "reading the variables");
    check(nc_inq_vartype(nc, id, &v.type), path, "reading the variables");
    v.name = name;
    v.dims.resize(std::size_t(ndims));
    if (ndims > 0) check(nc_inq_vardimid(nc, id, v.dims.data()), path, "reading the variables");
    vars.push_back(std::move(v));
  }
  return vars;
}

// The grid's schema: its longitude, latitude and elevation variables, and
// where the two directions sit among the elevation's dimensions.
struct relief_schema {
  const variable *lon = nullptr, *lat = nullptr, *z = nullptr;
  std::size_t plon = 0, plat = 0;  // positions of the lon/lat dimensions in z's
};

// The elevation: the variable named `wanted`, else a variable over both
// coordinate dimensions, by name first.
const variable* find_elevation(const std::vector<variable>& vars, const relief_schema& s, const std::string& path,
                               const std::string& wanted) {
  std::vector<const variable*> over;
  for (const auto& v : vars) {
    if (v.dims.size() < 2 || &v == s.lon || &v == s.lat) continue;
    const bool has_lon = std::find(v.dims.begin(), v.dims.end(), s.lon->dims[0]) != v.dims.end();
    const bool has_lat = std::find(v.dims.begin(), v.dims.end(), s.lat->dims[0]) != v.dims.end();
    if (has_lon && has_lat) over.push_back(&v);
  }
  const variable* vz = nullptr;
  if (!wanted.empty()) {
    for (const variable* v : over)
      if (v->name == wanted) vz = v;
    if (!vz) {
      const bool exists = std::any_of(vars.begin(), vars.end(), [&](const variable& v) { return v.name == wanted; });
      std::string names;
      for (const variable* v : over) names += (names.empty() ? "" : ", ") + v->name;
      fail(path, "the relief variable '" + printable(wanted) + "' " +
                     (exists ? "does not lie over " : "is not in the file; the variables over ") + s.lon->name +
                     " and " + s.lat->name + (exists ? "" : " are: " + (names.empty() ? "none" : names)));
    }
  }
  for (const char* n : {"z", "elevation", "band1"})
    for (const variable* v : over)
      if (!vz && lower(v->name) == n) vz = v;
  if (!vz && over.size() == 1) vz = over[0];
  if (!vz) {
    if (over.empty()) fail(path, "no variable over the dimensions of " + s.lon->name + " and " + s.lat->name);
    std::string names;
    for (const variable* v : over) names += (names.empty() ? "" : ", ") + v->name;
    fail(path, "several gridded variables (" + names + ") and none named z, elevation or Band1");
  }
  if (vz->type == NC_CHAR || vz->type == NC_STRING) fail(path, "the variable " + vz->name + " is not numeric");
  return vz;
}

relief_schema find_schema(int nc, const std::vector<variable>& vars, const std::string& path,
                          const std::string& wanted) {
  relief_schema s;
  s.lon = find_coordinate(nc, vars, true);
  s.lat = find_coordinate(nc, vars, false);
  if (!s.lon || !s.lat)
    fail(path, std::string("no 1-D ") + (s.lon ? "latitude (lat, latitude or y)" : "longitude (lon, longitude or x)") +
                   " coordinate variable: a longitude/latitude grid is needed");
  if (s.lon->dims[0] == s.lat->dims[0]) fail(path, "the longitude and latitude share one dimension: not a regular grid");
  for (const variable* c : {s.lon, s.lat}) {
    const auto units = text_attribute(nc, c->id, "units");
    if (units && is_one_of(*units, {"m", "meter", "meters", "metre", "metres", "km", "kilometers", "kilometres"}))
      fail(path, "the coordinate " + c->name + " is in " + *units +
                     " (a projected grid): a longitude/latitude grid in degrees is needed");
  }
  s.z = find_elevation(vars, s, path, wanted);
  // Other dimensions (a time or band of length 1) are read at index 0.
  for (std::size_t d = 0; d < s.z->dims.size(); ++d) {
    if (s.z->dims[d] == s.lon->dims[0]) {
      s.plon = d;
    } else if (s.z->dims[d] == s.lat->dims[0]) {
      s.plat = d;
    } else {
      std::size_t len = 0;
      char dname[NC_MAX_NAME + 1];
      check(nc_inq_dim(nc, s.z->dims[d], dname, &len), path, "reading the dimensions");
      if (len != 1)
        fail(path, "the variable " + s.z->name + " has a further dimension " + dname + " of length " +
                       std::to_string(len) + "; only a single layer can be imported");
    }
  }
  return s;
}

// A coordinate variable's values, unpacked.
void read_axis(int nc, const variable& c, axis& a, const std::string& path) {
  std::size_t len = 0;
  check(nc_inq_dimlen(nc, c.dims[0], &len), path, "reading the dimensions");
  a.nodes.resize(len);
  if (len > 0) check(nc_get_var_double(nc, c.id, a.nodes.data()), path, "reading " + c.name);
  const auto scale = number_attribute(nc, c.id, "scale_factor", path, c.name);
  const auto offset = number_attribute(nc, c.id, "add_offset", path, c.name);
  for (double& x : a.nodes) x = x * (scale.empty() ? 1.0 : scale[0]) + (offset.empty() ? 0.0 : offset[0]);
}

// Whether the variable holds depth (positive down) rather than elevation:
// its `positive` attribute, else a standard_name, else a long_name that says
// depth and not height.  A variable named depth that no attribute explains
// is refused: its sign cannot be told.
bool holds_depth(int nc, const variable& vz, const std::string& path) {
  if (const auto p = text_attribute(nc, vz.id, "positive")) {
    if (is_one_of(*p, {"down"})) return true;
    if (is_one_of(*p, {"up"})) return false;
    fail(path, "the attribute " + vz.name + ":positive is '" + printable(*p) + "', neither up nor down");
  }
  for (const char* att : {"standard_name", "long_name"}) {
    const auto t = text_attribute(nc, vz.id, att);
    if (!t) continue;
    const std::string l = lower(*t);
    const bool depth = l.find("depth") != std::string::npos;
    const bool up = l.find("elevation") != std::string::npos || l.find("height") != std::string::npos ||
                    l.find("altitude") != std::string::npos || l.find("topograph") != std::string::npos;
    if (depth != up) return depth;
  }
  if (lower(vz.name) == "depth")
    fail(path, "the variable " + vz.name + " has no attribute that says whether it is depth or elevation (positive, "
                   "standard_name or long_name): give it positive = \"down\" (depth) or \"up\" (elevation)");
  return false;
}

// How stored elevation values become metres, and which stored values mean
// "no data".
struct unpacking {
  double factor = 1, shift = 0;
  std::vector<double> missing;
  std::optional<double> default_fill;  // the library's fill for the type

  bool absent(double raw) const {
    return std::isnan(raw) || std::find(missing.begin(), missing.end(), raw) != missing.end();
  }
};

unpacking read_unpacking(int nc, const variable& vz, const std::string& path) {
  unpacking u;
  const auto scale = number_attribute(nc, vz.id, "scale_factor", path, vz.name);
  const auto offset = number_attribute(nc, vz.id, "add_offset", path, vz.name);
  u.default_fill = default_fill(vz.type);
  u.missing = number_attribute(nc, vz.id, "_FillValue", path, vz.name);
  if (u.missing.empty() && u.default_fill) u.missing.push_back(*u.default_fill);
  for (double m : number_attribute(nc, vz.id, "missing_value", path, vz.name)) u.missing.push_back(m);
  u.factor = scale.empty() ? 1.0 : scale[0];
  u.shift = offset.empty() ? 0.0 : offset[0];
  if (const auto units = text_attribute(nc, vz.id, "units");
      units && is_one_of(*units, {"km", "kilometers", "kilometres"})) {
    u.factor *= 1000.0;
    u.shift *= 1000.0;
  }
  if (holds_depth(nc, vz, path)) {  // depth = -elevation, exactly
    u.factor = -u.factor;
    u.shift = -u.shift;
  }
  return u;
}

// Whether a pixel-registered file's values are cell means around their
// nodes: GMT's node_offset = 1, an attribute of the variable or of the file.
// (The coordinates hold the cells' centres either way.)
bool pixel_registered(int nc, const variable& vz, const std::string& path) {
  for (const int var : {vz.id, NC_GLOBAL}) {
    const auto v = number_attribute(nc, var, "node_offset", path, var == NC_GLOBAL ? "" : vz.name);
    if (v.empty()) continue;
    if (v[0] == 0 || v[0] == 1) return v[0] == 1;
    fail(path, "the attribute " + (var == NC_GLOBAL ? std::string() : vz.name) + ":node_offset is " + show(v[0]) +
                   ", neither 0 (node values) nor 1 (pixel registration)");
  }
  return false;
}

// Reads, for each needed row, the span of columns between the first and the
// last needed one.  A variable whose every needed value is the library's
// default fill was never written (or lies in a part of the file that is
// missing), and one without any value has nothing to import: both are errors.
void read_elevation(int nc, const relief_schema& s, const unpacking& u, relief_grid& g) {
  std::size_t c0 = g.lon.nodes.size(), c1 = 0;
  for (std::size_t c = 0; c < g.lon.nodes.size(); ++c)
    if (g.lon_slot[c] >= 0) c0 = std::min(c0, c), c1 = c;
  if (c0 > c1) return;  // nothing needed: every cell is outside the grid
  std::vector<double> row(c1 - c0 + 1);
  std::vector<std::size_t> start(s.z->dims.size(), 0), count(s.z->dims.size(), 1);
  start[s.plon] = c0;
  count[s.plon] = row.size();
  std::size_t read = 0, absent = 0, default_fill = 0;
  for (std::size_t r = 0; r < g.lat.nodes.size(); ++r) {
    if (g.lat_slot[r] < 0) continue;
    start[s.plat] = r;
    check(nc_get_vara_double(nc, s.z->id, start.data(), count.data(), row.data()), g.file, "reading " + s.z->name);
    double* out = &g.z[std::size_t(g.lat_slot[r]) * g.kept_cols];
    for (std::size_t c = c0; c <= c1; ++c) {
      if (g.lon_slot[c] < 0) continue;
      const double raw = row[c - c0];
      ++read;
      default_fill += u.default_fill && raw == *u.default_fill;
      const bool no_data = u.absent(raw);
      absent += no_data;
      out[g.lon_slot[c]] = no_data ? std::numeric_limits<double>::quiet_NaN() : raw * u.factor + u.shift;
    }
  }
  if (read > 0 && default_fill == read)
    fail(g.file, "every value of " + s.z->name + " over the domain is the NetCDF library's default fill value " +
                     show(*u.default_fill) + ": the variable was never written, or the file is incomplete");
  if (read > 0 && absent == read)
    fail(g.file, "every value of " + s.z->name + " over the domain is missing (fill value, missing_value or NaN): " +
                     "the grid holds no data there");
}

}  // namespace

namespace {

// A NetCDF relief opened, its schema found and its axes read: where every
// reading of one starts.
struct opened_relief {
  open_file f;
  std::vector<variable> vars;
  relief_schema s;
  unpacking u;
};

void open_relief(const std::string& path, const std::string& wanted, opened_relief& o, relief_grid& g) {
  // The library reads the missing part of a classic file cut short as
  // zeros: measure the file against its header first.
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) fail(path, "cannot read: " + ec.message());
  if (is_classic_netcdf(path)) check_classic_length(path, size);

  check(nc_open(path.c_str(), NC_NOWRITE, &o.f.id), path, "cannot open as NetCDF");
  o.vars = list_variables(o.f.id, path);
  o.s = find_schema(o.f.id, o.vars, path, wanted);

  g.file = path;
  g.format = "NetCDF";
  g.lon.longitude = true;
  read_axis(o.f.id, *o.s.lon, g.lon, path);
  read_axis(o.f.id, *o.s.lat, g.lat, path);
  check_axis(g.lon, path, "longitude (" + o.s.lon->name + ")");
  check_axis(g.lat, path, "latitude (" + o.s.lat->name + ")");
  o.u = read_unpacking(o.f.id, *o.s.z, path);
  if (pixel_registered(o.f.id, *o.s.z, path))
    for (axis* a : {&g.lon, &g.lat})
      a->reach = 0.5 * std::fabs(a->nodes.back() - a->nodes.front()) / double(a->nodes.size() - 1);
}

}  // namespace

relief_grid read_netcdf_relief(const std::string& path) {
  const base::grid grid = base::fixed_grid();
  return read_netcdf_relief(path, grid.lon, grid.lat);
}

relief_grid read_netcdf_relief(const std::string& path, const base::grid_axis& lon, const base::grid_axis& lat,
                               const std::string& variable) {
  opened_relief o;
  relief_grid g;
  open_relief(path, variable, o, g);
  g.keep(needed_nodes(g.lon, centres(lon), lon.spacing), needed_nodes(g.lat, centres(lat), lat.spacing));
  read_elevation(o.f.id, o.s, o.u, g);
  return g;
}

relief_grid read_netcdf_axes(const std::string& path, const std::string& variable) {
  opened_relief o;
  relief_grid g;
  open_relief(path, variable, o, g);
  return g;
}

}  // namespace convert
