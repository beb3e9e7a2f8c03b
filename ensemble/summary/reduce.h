// The reduction of an ensemble: one hazard summary from many scenario runs
// over the same window.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "ensemble/error.h"

namespace ensemble {

struct scenario_result { std::string name; std::filesystem::path run_dir; double weight = 1.0; };

struct reduce_options {
  std::vector<double> thresholds = {0.5, 1.0, 2.0, 5.0};   // metres
  bool partial = false;                                      // summary of an incomplete set, marked as such
  std::vector<std::string> missing;                          // names of missing/failed scenarios when partial
  // A gauge's arrival time is the first sample whose |height| reaches this (m).
  double arrival_threshold = 0.01;
  // topo.dat of the window (land, coastline); empty: the first scenario
  // folder that holds one.
  std::filesystem::path topo;
  std::ostream* log = nullptr;  // one line per scenario and a closing line, if given
  // The scenarios ran from run files (ensemble plan --run-file): each one's
  // max.nc gives its cells, elevation and maximum, its points.csv the series
  // of these gauges (by column name), and `topo` is not used.
  bool run_files = false;
  std::vector<std::string> gauges;
};

// Streams the scenarios one at a time (memory independent of their number) and writes
// out_dir/height-max.dat, exceedance-<threshold>.dat, which-max.dat (scenario index of the max),
// gauges.csv, summary.nc, maps/*.png and index.html.  Per-scenario inputs read from run_dir:
// height-max.dat, cntl.txt (window), gauges/<NAME>.csv (series written by the gauges tool), stdout.txt,
// and index.html if present (linked); with run_files max.nc and points.csv instead of the first four.
// Throws ensemble::error (what() names the file) on bad input.
void reduce(const std::vector<scenario_result>& scenarios, const std::filesystem::path& out_dir,
            const reduce_options& opt);

}  // namespace ensemble
