#include "output/run_netcdf.h"

#include <cmath>

#include "netcdf/netcdf_cf.h"

namespace output {

namespace {

struct axes {
  int lat, lon;
};

axes define_axes(const netcdf_cf::file& f, const base::window& w, int& dlat, int& dlon) {
  dlat = f.dim("lat", std::size_t(w.nrow));
  dlon = f.dim("lon", std::size_t(w.ncol));
  axes a{f.var("lat", NC_DOUBLE, {dlat}), f.var("lon", NC_DOUBLE, {dlon})};
  f.lat_lon_attributes(a.lat, a.lon);
  return a;
}

int grid_variable(const netcdf_cf::file& f, const base::window& w, const char* name, const std::vector<int>& dims,
                  const char* long_name, const char* units) {
  const int v = f.grid_var(name, NC_FLOAT, dims, std::size_t(w.nrow), std::size_t(w.ncol));
  f.fill(v, netcdf_cf::fill_value);
  f.text(v, "long_name", long_name);
  f.text(v, "units", units);
  return v;
}

// A window grid in the order of the snapshot buffer (rows north to south)
// turned to ascending latitude, single precision, NaN on land.
std::vector<float> south_up(const base::model_config& cfg, const double* values) {
  const base::window& w = cfg.window;
  return netcdf_cf::south_up<float>(w.nrow, w.ncol, [&](std::size_t k) {
    const int r = int(k / std::size_t(w.ncol)), c = int(k % std::size_t(w.ncol));
    const float depth = cfg.depth[cfg.grid.at(w.iw + c, w.jn - r)];
    return depth > 0.0f ? float(values[k]) : netcdf_cf::fill_value;
  });
}

void global_attributes(const netcdf_cf::file& f, const char* title) {
  f.check(nc_put_att_text(f.id(), NC_GLOBAL, "Conventions", 6, "CF-1.8"), "writing Conventions");
  const std::string t = title;
  f.check(nc_put_att_text(f.id(), NC_GLOBAL, "title", t.size(), t.c_str()), "writing title");
}

}  // namespace

void write_max_netcdf(const std::filesystem::path& file, const base::model_config& cfg, const maxima& m) {
  const base::window& w = cfg.window;
  netcdf_cf::file f(file);
  global_attributes(f, "Largest sea-surface height and arrival time of a tsunami simulation");
  int dlat = 0, dlon = 0;
  const axes a = define_axes(f, w, dlat, dlon);
  const int h = grid_variable(f, w, "max_height", {dlat, dlon}, "largest sea-surface height above still water", "m");
  f.text(h, "standard_name", "sea_surface_height_above_mean_sea_level");
  const int t = grid_variable(f, w, "time_of_max_height", {dlat, dlon}, "model time of the largest height", "s");
  const int arr = grid_variable(f, w, "arrival_time", {dlat, dlon}, "model time the surface first departed from rest by the arrival threshold", "s");
  const int e = grid_variable(f, w, "elevation", {dlat, dlon}, "elevation of the sea floor and land (positive up)", "m");
  f.text(e, "positive", "up");
  f.end_definitions();
  f.put_lat_lon(a.lat, a.lon, w);
  auto put = [&](int var, const std::vector<double>& v) {
    const auto layer = netcdf_cf::south_up<float>(w.nrow, w.ncol, [&](std::size_t k) { return float(v[k]); });
    f.check(nc_put_var_float(f.id(), var, layer.data()), "writing a grid");
  };
  put(h, m.height());
  put(t, m.time_of_max());
  put(arr, m.arrival());
  std::vector<double> elevation(w.cells());
  for (int j = w.js; j <= w.jn; ++j)
    for (int i = w.iw; i <= w.ie; ++i) elevation[w.file_offset(i, j)] = -double(cfg.depth[cfg.grid.at(i, j)]);
  put(e, elevation);
  f.commit();
}

snapshot_netcdf::snapshot_netcdf(const std::filesystem::path& file, const base::model_config& cfg, std::size_t count)
    : cfg_(cfg), file_(std::make_unique<netcdf_cf::file>(file)), count_(count) {
  const base::window& w = cfg.window;
  netcdf_cf::file& f = *file_;
  global_attributes(f, "Sea-surface height of a tsunami simulation");
  const int dtime = f.dim("time", count);
  int dlat = 0, dlon = 0;
  const axes a = define_axes(f, w, dlat, dlon);
  time_var_ = f.var("time", NC_DOUBLE, {dtime});
  f.text(time_var_, "standard_name", "time");
  f.text(time_var_, "long_name", "model time since the start of the rupture");
  f.text(time_var_, "units", "s");
  f.text(time_var_, "axis", "T");
  eta_var_ = grid_variable(f, w, "eta", {dtime, dlat, dlon}, "sea-surface height above still water", "m");
  f.text(eta_var_, "standard_name", "sea_surface_height_above_mean_sea_level");
  f.end_definitions();
  f.put_lat_lon(a.lat, a.lon, w);
}

snapshot_netcdf::~snapshot_netcdf() = default;

void snapshot_netcdf::add(double seconds, const double* values) {
  if (next_ >= count_) return;
  const base::window& w = cfg_.window;
  layer_ = south_up(cfg_, values);
  const std::size_t start[3] = {next_, 0, 0}, extent[3] = {1, std::size_t(w.nrow), std::size_t(w.ncol)};
  file_->check(nc_put_vara_float(file_->id(), eta_var_, start, extent, layer_.data()), "writing a snapshot");
  file_->check(nc_put_var1_double(file_->id(), time_var_, &next_, &seconds), "writing a snapshot's time");
  ++next_;
}

void snapshot_netcdf::commit() { file_->commit(); }

}  // namespace output
