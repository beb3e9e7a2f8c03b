// The NetCDF outputs of a run file's run, CF conventions (xarray, GMT and
// ncview read them as they are), written through netcdf_cf: built beside
// their names and renamed into place when whole.
//
//   max.nc        max_height, time_of_max_height, arrival_time and
//                 elevation of every window cell (lat x lon)
//   snapshots.nc  eta (time x lat x lon), deflated, one chunk per snapshot,
//                 the initial surface (time 0) first
//
// Latitude ascends, longitude runs west to east (past 180 on a grid across
// the date line).  Land (still-water depth <= 0) and cells never wet hold
// the fill value NaN.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/state.h"
#include "output/maxima.h"
#include "runfolder/names.h"

namespace netcdf_cf {
class file;
}

namespace output {

using runfolder::maxima_netcdf;
using runfolder::snapshots_netcdf;

void write_max_netcdf(const std::filesystem::path& file, const base::model_config& cfg, const maxima& m);

// snapshots.nc, `count` snapshots, written one by one as they come.
class snapshot_netcdf {
 public:
  snapshot_netcdf(const std::filesystem::path& file, const base::model_config& cfg, std::size_t count);
  ~snapshot_netcdf();
  // The window's snapshot surface at model time `seconds`, in the order of
  // the snapshot buffer (rows north to south).
  void add(double seconds, const double* values);
  // Closes the file and renames it into place (every snapshot written).
  void commit();

 private:
  const base::model_config& cfg_;
  std::unique_ptr<netcdf_cf::file> file_;
  int time_var_ = -1, eta_var_ = -1;
  std::size_t count_, next_ = 0;
  std::vector<float> layer_;
};

}  // namespace output
