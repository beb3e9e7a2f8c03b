#include "viz/netcdf_run.h"

#include <netcdf.h>

#include <cmath>
#include <optional>

#include "base/grid.h"
#include "base/state.h"
#include "runfolder/field.h"

namespace viz {

namespace fs = std::filesystem;

netcdf_input::netcdf_input(const fs::path& file) : name_(file.string()) {
  check(nc_open(name_.c_str(), NC_NOWRITE, &id_), "cannot open");
}

netcdf_input::~netcdf_input() {
  if (id_ >= 0) nc_close(id_);
}

void netcdf_input::check(int status, const std::string& what) const {
  if (status != NC_NOERR) throw input_error(name_ + ": " + what + ": " + nc_strerror(status));
}

std::size_t netcdf_input::dimension(const char* dim) const {
  int d = -1;
  std::size_t len = 0;
  check(nc_inq_dimid(id_, dim, &d), std::string("the dimension ") + dim);
  check(nc_inq_dimlen(id_, d, &len), std::string("the dimension ") + dim);
  if (len > 100000000) throw input_error(name_ + ": the dimension " + dim + " holds " + std::to_string(len) + " cells");
  return len;
}

int netcdf_input::variable(const char* var, const std::vector<const char*>& dims) const {
  const std::string what = std::string("the variable ") + var;
  int v = -1, ndims = 0;
  check(nc_inq_varid(id_, var, &v), what);
  check(nc_inq_varndims(id_, v, &ndims), what);
  std::vector<int> ids(std::size_t(std::max(ndims, 1)));
  check(nc_inq_vardimid(id_, v, ids.data()), what);
  bool same = std::size_t(ndims) == dims.size();
  for (std::size_t k = 0; same && k < dims.size(); ++k) {
    char name[NC_MAX_NAME + 1] = {};
    check(nc_inq_dimname(id_, ids[k], name), what);
    same = std::string(name) == dims[k];
  }
  if (!same) {
    std::string want;
    for (const char* d : dims) want += (want.empty() ? "" : ", ") + std::string(d);
    throw input_error(name_ + ": " + what + " does not have the dimensions (" + want + ")");
  }
  return v;
}

std::vector<double> netcdf_input::values(const char* var, const std::vector<const char*>& dims) const {
  const int v = variable(var, dims);
  std::size_t n = 1;
  for (const char* d : dims) n *= dimension(d);
  std::vector<double> out(n);
  check(nc_get_var_double(id_, v, out.data()), std::string("reading ") + var);
  return out;
}

std::vector<float> netcdf_input::layer(const char* var, std::size_t k, std::size_t nrow, std::size_t ncol) const {
  const int v = variable(var, {"time", "lat", "lon"});
  std::vector<float> out(nrow * ncol);
  const std::size_t start[3] = {k, 0, 0}, count[3] = {1, nrow, ncol};
  check(nc_get_vara_float(id_, v, start, count, out.data()), std::string("reading ") + var);
  return out;
}

std::int32_t field_of(double v) {
  char text[runfolder::field_width];
  runfolder::format_f93(text, v);
  std::int32_t m = runfolder::milli_nan;
  runfolder::parse_field(std::string_view(text, runfolder::field_width), m);
  return m;
}

namespace {

// An axis of the grid from the ascending, evenly spaced centres of its
// cells; a single cell takes the spacing `alone`.
base::grid_axis axis_of(const std::vector<double>& c, double alone, const std::string& file, const char* name) {
  if (c.empty()) throw input_error(file + ": " + name + " holds no cell");
  for (double x : c)
    if (!std::isfinite(x)) throw input_error(file + ": " + name + " holds a value that is not a number");
  const double spacing = c.size() > 1 ? (c.back() - c.front()) / double(c.size() - 1) : alone;
  for (std::size_t k = 1; k < c.size(); ++k)
    if (!(c[k] > c[k - 1]) || std::fabs(c[k] - c[k - 1] - spacing) > 1e-6 * spacing)
      throw input_error(file + ": " + name + " does not ascend in even steps (at index " + std::to_string(k) + ")");
  return base::make_axis(c.front(), spacing, int(c.size()));
}

}  // namespace

netcdf_maximum read_netcdf_maximum(const fs::path& file) {
  const netcdf_input in(file);
  const std::vector<double> lat = in.values("lat", {"lat"}), lon = in.values("lon", {"lon"});
  const std::vector<double> height = in.values("max_height", {"lat", "lon"});
  const std::vector<double> elevation = in.values("elevation", {"lat", "lon"});
  auto spread = [](const std::vector<double>& c) { return c.size() > 1 ? (c.back() - c.front()) / double(c.size() - 1) : 0.0; };
  const double alone = spread(lon) > 0 ? spread(lon) : spread(lat) > 0 ? spread(lat) : base::spacing;
  base::grid g;
  g.lat = axis_of(lat, alone, in.name(), "lat");
  g.lon = axis_of(lon, alone, in.name(), "lon");
  netcdf_maximum r;
  try {
    r.w = runfolder::window_in(g, std::nullopt, false, 0, in.name(), "lat x lon");
  } catch (const std::exception& e) {
    throw input_error(e.what());
  }
  // Cell (r, c) of the text grids is element (nrow - 1 - r, c) of the
  // file's rows of ascending latitude.  The elevation is the still-water
  // depth negated, in single precision, so the depth comes back exactly.
  const std::size_t ncol = lon.size(), nrow = lat.size();
  r.topo.ncol = r.max.ncol = int(ncol);
  r.topo.nrow = r.max.nrow = int(nrow);
  r.topo.milli.resize(nrow * ncol);
  r.max.milli.resize(nrow * ncol);
  for (std::size_t row = 0; row < nrow; ++row)
    for (std::size_t c = 0; c < ncol; ++c) {
      const std::size_t k = row * ncol + c, at = (nrow - 1 - row) * ncol + c;
      const float depth = -float(elevation[at]);
      std::int32_t topo = field_of(double(base::elevation_km(depth)));
      if (!(depth > 0.0f) && topo == 0) topo = 1;  // land to the simulator, land here
      r.topo.milli[k] = topo;
      r.max.milli[k] = field_of(height[at]);
    }
  return r;
}

netcdf_snapshots::netcdf_snapshots(const fs::path& file, const window& w)
    : in_(std::make_unique<netcdf_input>(file)), w_(w) {
  const std::vector<double> lat = in_->values("lat", {"lat"}), lon = in_->values("lon", {"lon"});
  bool same = lat.size() == std::size_t(w.nrow) && lon.size() == std::size_t(w.ncol);
  for (std::size_t k = 0; same && k < lon.size(); ++k) same = std::fabs(lon[k] - w.lon(int(k))) < 1e-6;
  for (std::size_t k = 0; same && k < lat.size(); ++k) same = std::fabs(lat[k] - w.lat(int(lat.size() - 1 - k))) < 1e-6;
  if (!same) throw input_error(in_->name() + ": lat and lon are not those of " + max_netcdf + " (" + runfolder::describe(w) + ")");
  times_ = in_->values("time", {"time"});
  for (std::size_t k = 0; k < times_.size(); ++k)
    if (!std::isfinite(times_[k]) || (k > 0 && !(times_[k] > times_[k - 1])))
      throw input_error(in_->name() + ": time does not increase (at index " + std::to_string(k) + ")");
  // The library reads a variable's attributes when it is first read, asking
  // HDF5 for some that are not there; HDF5 reports that on standard error
  // from any thread but the one that opened the file.  So the first read is
  // done here, and it checks the shape of eta at once.
  if (!times_.empty()) in_->layer("eta", 0, std::size_t(w.nrow), std::size_t(w.ncol));
}

grid netcdf_snapshots::layer(std::size_t k) const {
  std::vector<float> eta;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    eta = in_->layer("eta", k, std::size_t(w_.nrow), std::size_t(w_.ncol));
  }
  grid g;
  g.ncol = w_.ncol;
  g.nrow = w_.nrow;
  g.milli.resize(eta.size());
  const std::size_t nc = std::size_t(w_.ncol), nr = std::size_t(w_.nrow);
  for (std::size_t r = 0; r < nr; ++r)
    for (std::size_t c = 0; c < nc; ++c) g.milli[r * nc + c] = field_of(double(eta[(nr - 1 - r) * nc + c]));
  return g;
}

}  // namespace viz
