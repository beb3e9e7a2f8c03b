#include "ensemble/summary/summary_netcdf.h"

#include <algorithm>

#include "tools/convert/netcdf_cf.h"

namespace ensemble {

namespace fs = std::filesystem;

namespace {

using netcdf_cf::fill_value;

struct var_ids {
  int lat, lon, threshold, name, weight, max, which, prob;
};

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

var_ids define(const netcdf_cf::file& f, const hazard_grid& h, const runfolder::window& w, const summary_meta& meta) {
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
  f.lat_lon_attributes(v.lat, v.lon);
  f.text(v.threshold, "long_name", "threshold of the maximum sea surface height");
  f.text(v.threshold, "units", "m");
  f.text(v.name, "long_name", "scenario name (scenario k is number k + 1 in which_scenario)");
  f.text(v.weight, "long_name", "weight of the scenario in the exceedance probabilities");
  f.text(v.weight, "units", "1");

  const std::size_t nr = std::size_t(h.nrow), nc = std::size_t(h.ncol);
  v.max = f.grid_var("max_height", NC_FLOAT, {dlat, dlon}, nr, nc);
  f.fill(v.max, fill_value);
  f.text(v.max, "standard_name", "sea_surface_height_above_mean_sea_level");
  f.text(v.max, "long_name", "maximum sea surface height over the run, largest over all scenarios");
  f.text(v.max, "units", "m");
  f.text(v.max, "cell_methods", "time: maximum");
  f.text(v.max, "comment", "NaN (the fill value) on land that no scenario flooded, and where a run held NaN");
  v.which = f.grid_var("which_scenario", NC_INT, {dlat, dlon}, nr, nc);
  f.fill(v.which, 0);
  f.text(v.which, "long_name", "number of the scenario giving max_height (1 = the first; the first on ties)");
  f.text(v.which, "units", "1");
  f.text(v.which, "comment", "0 (the fill value) on land that no scenario flooded");
  v.prob = f.grid_var("exceedance_probability", NC_FLOAT, {dthr, dlat, dlon}, nr, nc);
  f.fill(v.prob, fill_value);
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
  f.end_definitions();
  return v;
}

void write_data(const netcdf_cf::file& f, const var_ids& v, const hazard_grid& h, const runfolder::window& w,
                const summary_meta& meta) {
  f.put_lat_lon(v.lat, v.lon, w);
  f.check(nc_put_var_double(f.id(), v.threshold, h.thresholds.data()), "writing threshold");
  f.check(nc_put_var_double(f.id(), v.weight, meta.weights.data()), "writing weight");
  for (std::size_t k = 0; k < meta.names.size(); ++k) {
    const std::size_t start[2] = {k, 0}, count[2] = {1, meta.names[k].size()};
    if (count[1] > 0)
      f.check(nc_put_vara_text(f.id(), v.name, start, count, meta.names[k].data()), "writing scenario_name");
  }
  const auto max = netcdf_cf::south_up<float>(h.nrow, h.ncol, [&](std::size_t c) {
    return h.which[c] == 0 ? fill_value : float(runfolder::to_value(h.max[c]));
  });
  f.check(nc_put_var_float(f.id(), v.max, max.data()), "writing max_height");
  const auto which = netcdf_cf::south_up<int>(h.nrow, h.ncol, [&](std::size_t c) { return h.which[c]; });
  f.check(nc_put_var_int(f.id(), v.which, which.data()), "writing which_scenario");
  for (std::size_t k = 0; k < h.thresholds.size(); ++k) {
    const auto p = netcdf_cf::south_up<float>(h.nrow, h.ncol, [&](std::size_t c) { return float(probability(h, k, c)); });
    const std::size_t start[3] = {k, 0, 0}, count[3] = {1, std::size_t(h.nrow), std::size_t(h.ncol)};
    f.check(nc_put_vara_float(f.id(), v.prob, start, count, p.data()), "writing exceedance_probability");
  }
}

}  // namespace

void write_summary_netcdf(const fs::path& file, const hazard_grid& h, const runfolder::window& w,
                          const summary_meta& meta) {
  netcdf_cf::file f(file);
  const var_ids v = define(f, h, w, meta);
  write_data(f, v, h, w, meta);
  f.commit();
}

}  // namespace ensemble
