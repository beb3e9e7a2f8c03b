#include "ensemble/run/max_netcdf.h"

#include <cstdint>
#include <string>
#include <vector>

#include "ensemble/error.h"
#include "runfolder/field.h"
#include "runfolder/gridfile.h"
#include "runfolder/names.h"
#include "runfolder/window.h"
#include "tools/convert/netcdf_cf.h"

namespace ensemble {

namespace fs = std::filesystem;

namespace {

// A grid in metres (unit converts the file's unit), rows south to north as CF
// readers expect a rising latitude axis; NaN for unreadable fields.
std::vector<float> south_up(const runfolder::grid& g, double unit) {
  return netcdf_cf::south_up<float>(g.nrow, g.ncol, [&](std::size_t k) {
    const std::int32_t m = g.milli[k];
    return runfolder::is_finite(m) ? static_cast<float>(runfolder::to_value(m) * unit) : netcdf_cf::fill_value;
  });
}

int define_grid_var(const netcdf_cf::file& f, const char* name, const std::vector<int>& dims, const char* long_name) {
  const int var = f.var(name, NC_FLOAT, dims);
  f.deflate(var);
  f.fill(var, netcdf_cf::fill_value);
  f.text(var, "long_name", long_name);
  f.text(var, "units", "m");
  return var;
}

void write(const fs::path& run, const fs::path& out, const runfolder::window& w, const runfolder::grid& max,
           const runfolder::grid& topo) {
  netcdf_cf::file f(out);
  const int dlat = f.dim("lat", std::size_t(w.nrow)), dlon = f.dim("lon", std::size_t(w.ncol));
  const int vlat = f.var("lat", NC_DOUBLE, {dlat}), vlon = f.var("lon", NC_DOUBLE, {dlon});
  f.text(vlat, "standard_name", "latitude");
  f.text(vlat, "units", "degrees_north");
  f.text(vlon, "standard_name", "longitude");
  f.text(vlon, "units", "degrees_east");
  const int vmax = define_grid_var(f, "max_height", {dlat, dlon}, "maximum sea surface height over the run");
  const int velev = define_grid_var(f, "elevation", {dlat, dlon}, "elevation of the ground (negative: sea floor)");
  f.text(NC_GLOBAL, "Conventions", "CF-1.8");
  f.text(NC_GLOBAL, "title", "Maximum sea surface height of " + run.filename().string());
  f.text(NC_GLOBAL, "source",
         std::string(runfolder::maximum_output) + " and " + runfolder::topo_output + " of the run folder");
  f.end_definitions();

  f.put_lat_lon(vlat, vlon, w);
  f.check(nc_put_var_float(f.id(), vmax, south_up(max, 1.0).data()), "writing max_height");
  f.check(nc_put_var_float(f.id(), velev, south_up(topo, 1000.0).data()), "writing elevation");
  f.commit();
}

}  // namespace

void write_max_netcdf(const fs::path& run, const fs::path& out) {
  // The readers and the writer report faults with their own error types;
  // the message (naming the file) is kept.
  try {
    const runfolder::window w = runfolder::read_window(run / runfolder::control_input);
    write(run, out, w, runfolder::read_grid(run / runfolder::maximum_output, w),
          runfolder::read_grid(run / runfolder::topo_output, w));
  } catch (const std::exception& e) {
    throw error(e.what());
  }
}

}  // namespace ensemble
