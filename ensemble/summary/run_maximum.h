// A run file's max.nc read back for the summary (output/run_netcdf.h writes
// it): its cells, and its maximum and elevation as the text grids of a run
// would hold them, so that the reduction treats both kinds of run alike.
#pragma once

#include "runfolder/names.h"

#include <filesystem>
#include <vector>

#include "runfolder/gridfile.h"
#include "runfolder/window.h"

namespace ensemble {

// Its name in a scenario's folder.
inline constexpr const char* run_maximum_file = runfolder::maxima_netcdf;

struct run_maximum {
  std::vector<double> lat, lon;  // the file's axes (latitude ascending)
  runfolder::window window;      // a window of all its cells, on axes made from lat and lon
  // Rows north to south, thousandths: topo as topo.dat holds it (-depth /
  // 1000 km); max the largest height in m, rounded as height-max.dat rounds
  // it, and where the cell was never wet (max_height is NaN) its topo field,
  // as a run's height-max.dat has it.
  runfolder::grid topo, max;
  double peak_m = 0;  // the largest finite max_height (NaN if none)
};

// Reads max_height, elevation, lat and lon; throws ensemble::error naming the
// file (and the variable) when one is missing, of another shape or unreadable.
run_maximum read_run_maximum(const std::filesystem::path& file);

}  // namespace ensemble
