#include "ensemble/summary/run_maximum.h"

#include <netcdf.h>

#include <cmath>
#include <string>

#include "base/grid.h"
#include "base/state.h"
#include "ensemble/error.h"

namespace ensemble {

namespace fs = std::filesystem;

namespace {

// A NetCDF file open for reading, closed when it goes.
class nc_input {
 public:
  explicit nc_input(const fs::path& file) : name_(file.string()) {
    check(nc_open(name_.c_str(), NC_NOWRITE, &id_), "cannot open");
  }
  nc_input(const nc_input&) = delete;
  nc_input& operator=(const nc_input&) = delete;
  ~nc_input() {
    if (id_ >= 0) nc_close(id_);
  }

  void check(int status, const std::string& what) const {
    if (status != NC_NOERR) throw error(name_ + ": " + what + ": " + nc_strerror(status));
  }

  // The values of a variable of `shape` (the lengths of its dimensions).
  std::vector<double> values(const char* var, const std::vector<std::size_t>& shape) const {
    int v = -1, ndims = 0;
    check(nc_inq_varid(id_, var, &v), std::string("the variable ") + var);
    check(nc_inq_varndims(id_, v, &ndims), std::string("the variable ") + var);
    std::vector<int> dims(std::size_t(ndims > 0 ? ndims : 1));
    check(nc_inq_vardimid(id_, v, dims.data()), std::string("the variable ") + var);
    std::size_t n = 1;
    bool same = std::size_t(ndims) == shape.size();
    for (int k = 0; same && k < ndims; ++k) {
      std::size_t len = 0;
      check(nc_inq_dimlen(id_, dims[std::size_t(k)], &len), std::string("the variable ") + var);
      same = len == shape[std::size_t(k)];
      n *= len;
    }
    if (!same) throw error(name_ + ": the variable " + var + " is not on the file's lat x lon grid");
    std::vector<double> out(n);
    check(nc_get_var_double(id_, v, out.data()), std::string("reading ") + var);
    return out;
  }

  std::size_t dimension(const char* dim) const {
    int d = -1;
    std::size_t len = 0;
    check(nc_inq_dimid(id_, dim, &d), std::string("the dimension ") + dim);
    check(nc_inq_dimlen(id_, d, &len), std::string("the dimension ") + dim);
    if (len == 0 || len > 100000000) throw error(name_ + ": the dimension " + dim + " holds " + std::to_string(len) + " cells");
    return len;
  }

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  int id_ = -1;
};

// An axis of a grid from the ascending centres of its cells.
base::grid_axis axis_of(const std::vector<double>& c, const std::string& file, const char* name) {
  for (std::size_t k = 1; k < c.size(); ++k)
    if (!(c[k] > c[k - 1])) throw error(file + ": " + name + " does not ascend");
  if (!std::isfinite(c.front()) || !std::isfinite(c.back())) throw error(file + ": " + name + " is not finite");
  const double spacing = c.size() > 1 ? (c.back() - c.front()) / double(c.size() - 1) : 1.0;
  return base::make_axis(c.front(), spacing, int(c.size()));
}

}  // namespace

run_maximum read_run_maximum(const fs::path& file) {
  const nc_input in(file);
  const std::size_t nlat = in.dimension("lat"), nlon = in.dimension("lon");
  run_maximum r;
  r.lat = in.values("lat", {nlat});
  r.lon = in.values("lon", {nlon});
  const std::vector<double> height = in.values("max_height", {nlat, nlon});
  const std::vector<double> elevation = in.values("elevation", {nlat, nlon});
  base::grid g;
  g.lat = axis_of(r.lat, in.name(), "lat");
  g.lon = axis_of(r.lon, in.name(), "lon");
  try {
    r.window = runfolder::window_in(g, std::nullopt, false, 0, in.name(), "lat x lon");
  } catch (const std::exception& e) {
    throw error(e.what());
  }
  // Cell (i, j) of the window is element (j - 1, i - 1) of the file's rows
  // of ascending latitude.  The elevation is the still-water depth negated,
  // in single precision, so the depth comes back exactly.
  auto at = [&](int i, int j) { return std::size_t(j - 1) * nlon + std::size_t(i - 1); };
  auto topo_km = [&](int i, int j) { return base::elevation_km(-float(elevation[at(i, j)])); };
  r.topo = runfolder::grid_of(r.window, topo_km);
  r.max = runfolder::grid_of(r.window, [&](int i, int j) {
    const double h = height[at(i, j)];
    return std::isnan(h) ? double(topo_km(i, j)) : h;
  });
  r.peak_m = NAN;
  for (const double h : height)
    if (std::isfinite(h) && !(h <= r.peak_m)) r.peak_m = h;
  return r;
}

}  // namespace ensemble
