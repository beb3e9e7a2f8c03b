#include "ensemble/summary_netcdf.h"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "ensemble/error.h"
#include "ensemble/output_file.h"

namespace ensemble {

namespace fs = std::filesystem;

namespace {

constexpr float fill_value = std::numeric_limits<float>::quiet_NaN();

// An open NetCDF file that is removed unless it was closed cleanly.
class nc_file {
 public:
  nc_file(const fs::path& part, const fs::path& name) : part_(part), name_(name.string()) {
    check(nc_create(part.c_str(), NC_NETCDF4 | NC_CLASSIC_MODEL | NC_CLOBBER, &id_), "cannot create");
  }
  ~nc_file() {
    if (id_ >= 0) {
      nc_close(id_);
      std::remove(part_.c_str());
    }
  }
  nc_file(const nc_file&) = delete;
  nc_file& operator=(const nc_file&) = delete;

  int id() const { return id_; }
  void check(int status, const std::string& what) const {
    if (status != NC_NOERR) throw error(name_ + ": " + what + ": " + nc_strerror(status));
  }
  void text(int var, const char* att, const std::string& value) const {
    check(nc_put_att_text(id_, var, att, value.size(), value.c_str()), std::string("writing attribute ") + att);
  }
  int dim(const char* n, std::size_t len) const {
    int d;
    check(nc_def_dim(id_, n, len, &d), std::string("defining ") + n);
    return d;
  }
  int var(const char* n, nc_type type, std::vector<int> dims) const {
    int v;
    check(nc_def_var(id_, n, type, int(dims.size()), dims.data(), &v), std::string("defining ") + n);
    return v;
  }
  // A compressed grid variable, one chunk per 2-D layer.
  int grid_var(const char* n, nc_type type, std::vector<int> dims, std::size_t nrow, std::size_t ncol) const {
    const int v = var(n, type, dims);
    std::vector<std::size_t> chunk(dims.size(), 1);
    chunk[dims.size() - 2] = nrow;
    chunk[dims.size() - 1] = ncol;
    check(nc_def_var_chunking(id_, v, NC_CHUNKED, chunk.data()), "chunking");
    check(nc_def_var_deflate(id_, v, 1, 1, 4), "compression");
    return v;
  }
  void close() {
    const int id = id_;
    id_ = -1;
    if (const int status = nc_close(id); status != NC_NOERR) {
      std::remove(part_.c_str());
      throw error(name_ + ": closing: " + nc_strerror(status));
    }
  }

 private:
  fs::path part_;
  std::string name_;
  int id_ = -1;
};

struct var_ids {
  int lat, lon, threshold, name, weight, max, which, prob;
};

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

var_ids define(const nc_file& f, const hazard_grid& h, const runfolder::window& w, const summary_meta& meta) {
  std::size_t name_len = 1;
  for (const auto& n : meta.names) name_len = std::max(name_len, n.size());
  const int dlat = f.dim("lat", std::size_t(h.nrow)), dlon = f.dim("lon", std::size_t(h.ncol));
  const int dthr = f.dim("threshold", h.thresholds.size()), dsc = f.dim("scenario", meta.names.size());
  const int dlen = f.dim("name_strlen", name_len);
  var_ids v{};
  v.lat = f.var("lat", NC_DOUBLE, {dlat});
  v.lon = f.var("lon", NC_DOUBLE, {dlon});
  v.threshold = f.var("threshold", NC_DOUBLE, {dthr});
  v.name = f.var("scenario_name", NC_CHAR, {dsc, dlen});
  v.weight = f.var("weight", NC_DOUBLE, {dsc});
  for (auto [var, axis, name, units] : {std::tuple{v.lat, "Y", "latitude", "degrees_north"},
                                        std::tuple{v.lon, "X", "longitude", "degrees_east"}}) {
    f.text(var, "standard_name", name);
    f.text(var, "long_name", name);
    f.text(var, "units", units);
    f.text(var, "axis", axis);
  }
  f.text(v.threshold, "long_name", "threshold of the maximum sea surface height");
  f.text(v.threshold, "units", "m");
  f.text(v.name, "long_name", "scenario name (scenario k is number k + 1 in which_scenario)");
  f.text(v.weight, "long_name", "weight of the scenario in the exceedance probabilities");
  f.text(v.weight, "units", "1");

  const std::size_t nr = std::size_t(h.nrow), nc = std::size_t(h.ncol);
  v.max = f.grid_var("max_height", NC_FLOAT, {dlat, dlon}, nr, nc);
  f.check(nc_put_att_float(f.id(), v.max, "_FillValue", NC_FLOAT, 1, &fill_value), "writing _FillValue");
  f.text(v.max, "standard_name", "sea_surface_height_above_mean_sea_level");
  f.text(v.max, "long_name", "maximum sea surface height over the run, largest over all scenarios");
  f.text(v.max, "units", "m");
  f.text(v.max, "cell_methods", "time: maximum");
  f.text(v.max, "comment", "NaN (the fill value) on land that no scenario flooded, and where a run held NaN");
  v.which = f.grid_var("which_scenario", NC_INT, {dlat, dlon}, nr, nc);
  const int none = 0;
  f.check(nc_put_att_int(f.id(), v.which, "_FillValue", NC_INT, 1, &none), "writing _FillValue");
  f.text(v.which, "long_name", "number of the scenario giving max_height (1 = the first; the first on ties)");
  f.text(v.which, "units", "1");
  f.text(v.which, "comment", "0 (the fill value) on land that no scenario flooded");
  v.prob = f.grid_var("exceedance_probability", NC_FLOAT, {dthr, dlat, dlon}, nr, nc);
  f.check(nc_put_att_float(f.id(), v.prob, "_FillValue", NC_FLOAT, 1, &fill_value), "writing _FillValue");
  f.text(v.prob, "long_name", "probability that the maximum sea surface height reaches the threshold");
  f.text(v.prob, "units", "1");
  f.text(v.prob, "comment", "summed weight of the scenarios whose maximum reaches the threshold over the total "
                            "weight; NaN where a run held NaN");

  f.text(NC_GLOBAL, "Conventions", "CF-1.8");
  f.text(NC_GLOBAL, "title", std::string(meta.partial ? "PARTIAL " : "") + "tsunami ensemble hazard summary of " +
                                 std::to_string(meta.names.size()) + " scenarios");
  f.text(NC_GLOBAL, "source", "tsunami: linear long-wave tsunami simulator, 0.05 degree grid, output window " +
                                  runfolder::describe(w) + "; ensemble reduction");
  f.text(NC_GLOBAL, "partial", meta.partial ? "yes" : "no");
  if (meta.partial) f.text(NC_GLOBAL, "missing_scenarios", joined(meta.missing));
  f.check(nc_enddef(f.id()), "writing the header");
  return v;
}

// Rows of the grids run north to south; the file's latitude ascends.
template <class T, class F>
std::vector<T> flipped(const hazard_grid& h, F value) {
  std::vector<T> out(h.cells());
  const std::size_t nc = std::size_t(h.ncol);
  for (std::size_t r = 0; r < std::size_t(h.nrow); ++r)
    for (std::size_t c = 0; c < nc; ++c) out[(std::size_t(h.nrow) - 1 - r) * nc + c] = value(r * nc + c);
  return out;
}

void write_data(const nc_file& f, const var_ids& v, const hazard_grid& h, const runfolder::window& w,
                const summary_meta& meta) {
  std::vector<double> lat(std::size_t(h.nrow)), lon(std::size_t(h.ncol));
  for (int r = 0; r < h.nrow; ++r) lat[std::size_t(r)] = w.lat(h.nrow - 1 - r);
  for (int c = 0; c < h.ncol; ++c) lon[std::size_t(c)] = w.lon(c);
  f.check(nc_put_var_double(f.id(), v.lat, lat.data()), "writing lat");
  f.check(nc_put_var_double(f.id(), v.lon, lon.data()), "writing lon");
  f.check(nc_put_var_double(f.id(), v.threshold, h.thresholds.data()), "writing threshold");
  f.check(nc_put_var_double(f.id(), v.weight, meta.weights.data()), "writing weight");
  for (std::size_t k = 0; k < meta.names.size(); ++k) {
    const std::size_t start[2] = {k, 0}, count[2] = {1, meta.names[k].size()};
    if (count[1] > 0)
      f.check(nc_put_vara_text(f.id(), v.name, start, count, meta.names[k].data()), "writing scenario_name");
  }
  const auto max = flipped<float>(h, [&](std::size_t c) {
    return h.which[c] == 0 ? fill_value : float(runfolder::to_value(h.max[c]));
  });
  f.check(nc_put_var_float(f.id(), v.max, max.data()), "writing max_height");
  const auto which = flipped<int>(h, [&](std::size_t c) { return h.which[c]; });
  f.check(nc_put_var_int(f.id(), v.which, which.data()), "writing which_scenario");
  for (std::size_t k = 0; k < h.thresholds.size(); ++k) {
    const auto p = flipped<float>(h, [&](std::size_t c) { return float(probability(h, k, c)); });
    const std::size_t start[3] = {k, 0, 0}, count[3] = {1, std::size_t(h.nrow), std::size_t(h.ncol)};
    f.check(nc_put_vara_float(f.id(), v.prob, start, count, p.data()), "writing exceedance_probability");
  }
}

}  // namespace

void write_summary_netcdf(const fs::path& file, const hazard_grid& h, const runfolder::window& w,
                          const summary_meta& meta) {
  nc_file f(part_of(file), file);
  const var_ids v = define(f, h, w, meta);
  write_data(f, v, h, w, meta);
  f.close();
  commit_part(file);
}

}  // namespace ensemble
