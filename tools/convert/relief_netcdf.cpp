// Reading a relief grid from NetCDF (classic or netCDF-4) through the NetCDF
// C library: COARDS/CF grids with 1-D longitude and latitude coordinate
// variables and a 2-D elevation variable, possibly packed (scale_factor,
// add_offset) and with fill values.
#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/convert/common.h"
#include "tools/convert/relief.h"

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

}  // namespace

relief_grid read_netcdf_relief(const std::string& path) {
  open_file f;
  check(nc_open(path.c_str(), NC_NOWRITE, &f.id), path, "cannot open as NetCDF");
  const int nc = f.id;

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

  const variable* vlon = find_coordinate(nc, vars, true);
  const variable* vlat = find_coordinate(nc, vars, false);
  if (!vlon || !vlat)
    fail(path, std::string("no 1-D ") + (vlon ? "latitude (lat, latitude or y)" : "longitude (lon, longitude or x)") +
                   " coordinate variable: a longitude/latitude grid is needed");
  if (vlon->dims[0] == vlat->dims[0]) fail(path, "the longitude and latitude share one dimension: not a regular grid");
  for (const variable* c : {vlon, vlat}) {
    const auto units = text_attribute(nc, c->id, "units");
    if (units && is_one_of(*units, {"m", "meter", "meters", "metre", "metres", "km", "kilometers", "kilometres"}))
      fail(path, "the coordinate " + c->name + " is in " + *units +
                     " (a projected grid): a longitude/latitude grid in degrees is needed");
  }

  // The elevation: a variable over both coordinate dimensions, by name first.
  std::vector<const variable*> over;
  for (const auto& v : vars) {
    if (v.dims.size() < 2 || &v == vlon || &v == vlat) continue;
    const bool has_lon = std::find(v.dims.begin(), v.dims.end(), vlon->dims[0]) != v.dims.end();
    const bool has_lat = std::find(v.dims.begin(), v.dims.end(), vlat->dims[0]) != v.dims.end();
    if (has_lon && has_lat) over.push_back(&v);
  }
  const variable* vz = nullptr;
  for (const char* n : {"z", "elevation", "band1"})
    for (const variable* v : over)
      if (!vz && lower(v->name) == n) vz = v;
  if (!vz && over.size() == 1) vz = over[0];
  if (!vz) {
    if (over.empty()) fail(path, "no variable over the dimensions of " + vlon->name + " and " + vlat->name);
    std::string names;
    for (const variable* v : over) names += (names.empty() ? "" : ", ") + v->name;
    fail(path, "several gridded variables (" + names + ") and none named z, elevation or Band1");
  }
  if (vz->type == NC_CHAR || vz->type == NC_STRING) fail(path, "the variable " + vz->name + " is not numeric");

  // Other dimensions (a time or band of length 1) are read at index 0.
  const std::size_t nd = vz->dims.size();
  std::size_t plon = 0, plat = 0;
  for (std::size_t d = 0; d < nd; ++d) {
    if (vz->dims[d] == vlon->dims[0]) {
      plon = d;
    } else if (vz->dims[d] == vlat->dims[0]) {
      plat = d;
    } else {
      std::size_t len = 0;
      char dname[NC_MAX_NAME + 1];
      check(nc_inq_dim(nc, vz->dims[d], dname, &len), path, "reading the dimensions");
      if (len != 1)
        fail(path, "the variable " + vz->name + " has a further dimension " + dname + " of length " +
                       std::to_string(len) + "; only a single layer can be imported");
    }
  }

  relief_grid g;
  g.file = path;
  g.format = "NetCDF";
  g.lon.longitude = true;
  for (auto [c, a] : {std::pair{vlon, &g.lon}, std::pair{vlat, &g.lat}}) {
    std::size_t len = 0;
    check(nc_inq_dimlen(nc, c->dims[0], &len), path, "reading the dimensions");
    a->nodes.resize(len);
    if (len > 0) check(nc_get_var_double(nc, c->id, a->nodes.data()), path, "reading " + c->name);
    const auto scale = number_attribute(nc, c->id, "scale_factor", path, c->name);
    const auto offset = number_attribute(nc, c->id, "add_offset", path, c->name);
    for (double& x : a->nodes) x = x * (scale.empty() ? 1.0 : scale[0]) + (offset.empty() ? 0.0 : offset[0]);
  }
  check_axis(g.lon, path, "longitude (" + vlon->name + ")");
  check_axis(g.lat, path, "latitude (" + vlat->name + ")");

  // Packing and missing data of the elevation.
  const auto scale = number_attribute(nc, vz->id, "scale_factor", path, vz->name);
  const auto offset = number_attribute(nc, vz->id, "add_offset", path, vz->name);
  std::vector<double> missing = number_attribute(nc, vz->id, "_FillValue", path, vz->name);
  if (missing.empty())
    if (const auto d = default_fill(vz->type)) missing.push_back(*d);
  for (double m : number_attribute(nc, vz->id, "missing_value", path, vz->name)) missing.push_back(m);
  double factor = scale.empty() ? 1.0 : scale[0];
  double shift = offset.empty() ? 0.0 : offset[0];
  if (const auto units = text_attribute(nc, vz->id, "units");
      units && is_one_of(*units, {"km", "kilometers", "kilometres"})) {
    factor *= 1000.0;
    shift *= 1000.0;
  }

  g.keep(needed_nodes(g.lon, domain_lons()), needed_nodes(g.lat, domain_lats()));
  // Read, for each needed row, the span of columns between the first and the
  // last needed one.
  std::size_t c0 = g.lon.nodes.size(), c1 = 0;
  for (std::size_t c = 0; c < g.lon.nodes.size(); ++c)
    if (g.lon_slot[c] >= 0) c0 = std::min(c0, c), c1 = c;
  if (c0 > c1) return g;  // nothing needed: every cell is outside the grid
  std::vector<double> row(c1 - c0 + 1);
  std::vector<std::size_t> start(nd, 0), count(nd, 1);
  start[plon] = c0;
  count[plon] = row.size();
  for (std::size_t r = 0; r < g.lat.nodes.size(); ++r) {
    if (g.lat_slot[r] < 0) continue;
    start[plat] = r;
    check(nc_get_vara_double(nc, vz->id, start.data(), count.data(), row.data()), path, "reading " + vz->name);
    double* out = &g.z[std::size_t(g.lat_slot[r]) * g.kept_cols];
    for (std::size_t c = c0; c <= c1; ++c) {
      if (g.lon_slot[c] < 0) continue;
      const double raw = row[c - c0];
      const bool absent = std::isnan(raw) || std::find(missing.begin(), missing.end(), raw) != missing.end();
      out[g.lon_slot[c]] = absent ? std::numeric_limits<double>::quiet_NaN() : raw * factor + shift;
    }
  }
  return g;
}

}  // namespace convert
