#include "ensemble/max_netcdf.h"

#include <netcdf.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ensemble/error.h"
#include "runfolder/field.h"
#include "runfolder/gridfile.h"
#include "runfolder/window.h"

namespace ensemble {

namespace fs = std::filesystem;

namespace {

void check(int status, const fs::path& file, const char* what) {
  if (status != NC_NOERR) throw error(file.string() + ": " + what + ": " + nc_strerror(status));
}

void text_att(int nc, int var, const char* name, const std::string& value, const fs::path& file) {
  check(nc_put_att_text(nc, var, name, value.size(), value.c_str()), file, "writing an attribute");
}

// Rows south to north, as CF readers expect a rising latitude axis; values
// in metres (unit converts the file's unit), NaN for unreadable fields.
std::vector<float> south_up(const runfolder::grid& g, double unit) {
  std::vector<float> v(g.milli.size());
  for (int r = 0; r < g.nrow; ++r)
    for (int c = 0; c < g.ncol; ++c) {
      const std::int32_t m = g.at(g.nrow - 1 - r, c);
      v[std::size_t(r) * g.ncol + c] =
          runfolder::is_finite(m) ? static_cast<float>(runfolder::to_value(m) * unit) : std::numeric_limits<float>::quiet_NaN();
    }
  return v;
}

struct nc_file {
  int id = -1;
  ~nc_file() {
    if (id >= 0) nc_close(id);
  }
};

int define_grid_var(int nc, const char* name, const int dims[2], const char* long_name, const fs::path& out) {
  int var = 0;
  check(nc_def_var(nc, name, NC_FLOAT, 2, dims, &var), out, "defining a variable");
  check(nc_def_var_deflate(nc, var, 1, 1, 4), out, "compression");
  const float fill = std::numeric_limits<float>::quiet_NaN();
  check(nc_put_att_float(nc, var, "_FillValue", NC_FLOAT, 1, &fill), out, "writing _FillValue");
  text_att(nc, var, "long_name", long_name, out);
  text_att(nc, var, "units", "m", out);
  return var;
}

}  // namespace

void write_max_netcdf(const fs::path& run, const fs::path& out) {
  runfolder::window w;
  runfolder::grid max, topo;
  try {
    w = runfolder::read_window(run / "cntl.txt");
    max = runfolder::read_grid(run / "height-max.dat", w);
    topo = runfolder::read_grid(run / "topo.dat", w);
  } catch (const std::exception& e) {
    throw error(e.what());
  }
  const fs::path part = out.string() + ".part";
  nc_file nc;
  check(nc_create(part.c_str(), NC_NETCDF4 | NC_CLASSIC_MODEL | NC_CLOBBER, &nc.id), part, "cannot create");
  int dlat = 0, dlon = 0, vlat = 0, vlon = 0;
  check(nc_def_dim(nc.id, "lat", w.nrow, &dlat), out, "defining lat");
  check(nc_def_dim(nc.id, "lon", w.ncol, &dlon), out, "defining lon");
  check(nc_def_var(nc.id, "lat", NC_DOUBLE, 1, &dlat, &vlat), out, "defining lat");
  check(nc_def_var(nc.id, "lon", NC_DOUBLE, 1, &dlon, &vlon), out, "defining lon");
  text_att(nc.id, vlat, "standard_name", "latitude", out);
  text_att(nc.id, vlat, "units", "degrees_north", out);
  text_att(nc.id, vlon, "standard_name", "longitude", out);
  text_att(nc.id, vlon, "units", "degrees_east", out);
  const int dims[2] = {dlat, dlon};
  const int vmax = define_grid_var(nc.id, "max_height", dims, "maximum sea surface height over the run", out);
  const int velev = define_grid_var(nc.id, "elevation", dims, "elevation of the ground (negative: sea floor)", out);
  text_att(nc.id, NC_GLOBAL, "Conventions", "CF-1.8", out);
  text_att(nc.id, NC_GLOBAL, "title", "Maximum sea surface height of " + run.filename().string(), out);
  text_att(nc.id, NC_GLOBAL, "source", "height-max.dat and topo.dat of the run folder", out);
  check(nc_enddef(nc.id), out, "ending the definitions");

  std::vector<double> lat(w.nrow), lon(w.ncol);
  for (int r = 0; r < w.nrow; ++r) lat[r] = w.lat(w.nrow - 1 - r);  // south to north
  for (int c = 0; c < w.ncol; ++c) lon[c] = w.lon(c);
  check(nc_put_var_double(nc.id, vlat, lat.data()), out, "writing lat");
  check(nc_put_var_double(nc.id, vlon, lon.data()), out, "writing lon");
  check(nc_put_var_float(nc.id, vmax, south_up(max, 1.0).data()), out, "writing max_height");
  check(nc_put_var_float(nc.id, velev, south_up(topo, 1000.0).data()), out, "writing elevation");
  const int status = nc_close(nc.id);
  nc.id = -1;
  check(status, out, "closing");
  std::error_code ec;
  fs::rename(part, out, ec);
  if (ec) throw error(out.string() + ": cannot rename into place: " + ec.message());
}

}  // namespace ensemble
