// The hazard summary as one CF-1.8 NetCDF file (summary.nc).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ensemble/summary/hazard.h"
#include "runfolder/window.h"

namespace ensemble {

struct summary_meta {
  std::vector<std::string> names;  // scenarios in the order of their numbers
  std::vector<double> weights;
  bool partial = false;
  std::vector<std::string> missing;
};

// Writes lat, lon, threshold, scenario_name, weight, max_height(lat, lon),
// which_scenario(lat, lon) and exceedance_probability(threshold, lat, lon),
// compressed, with no time stamp: the same inputs give the same bytes.  The
// file is built beside its final name and renamed.
void write_summary_netcdf(const std::filesystem::path& file, const hazard_grid& h, const runfolder::window& w,
                          const summary_meta& meta);

}  // namespace ensemble
