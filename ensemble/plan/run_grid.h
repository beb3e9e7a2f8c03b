// An ensemble on a run file's grid (ensemble plan --run-file RUN.toml): the
// run file gives the grid, the time, the physics and the outputs of every
// scenario, the table's rows their sources.  Each scenario folder gets a run
// file of its own, RUN.toml's keys with its [source] subfaults the
// scenario's cntl.txt and its [output] dir the scenario folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/grid.h"
#include "ensemble/plan/table.h"
#include "runfolder/run_file.h"
#include "runfolder/window.h"

namespace ensemble {

// Reads RUN.toml for an ensemble: the run file's own checks (an error names
// the file, the key and the value), then the ensemble's.  Its [source] may be
// left out (the rows give the sources; a subfault file it names is not
// used); an initial surface is refused (it would add to every scenario), and
// so is netcdf = false (the summary reads each scenario's max.nc).
runfolder::run_file read_ensemble_run_file(const std::filesystem::path& file);

// The cells of the run file's grid and the window on it.
struct run_grid {
  runfolder::run_file keys;
  base::grid grid;          // the cells' axes
  std::vector<float> depth; // m, positive below sea level, row by row from the south, west to east
  runfolder::window window; // the output window
  std::string relief_hash;  // SHA-256 of the relief file
  std::string text_hash;    // SHA-256 of the run file as read

  float depth_at(int i, int j) const {
    return depth[std::size_t(j - 1) * std::size_t(grid.ncol()) + std::size_t(i - 1)];
  }
  // "120-200 E, 10-60 N": the span of the cells' centres.
  std::string extent() const;
  // A longitude moved by whole turns next to the grid (a source at -170 lies
  // at 190 on a grid of 120-200 E), as the simulator moves subfaults.
  double onto_grid(double lon) const;
  // True when (lat, lon) lies within the cells (their outer edges).
  bool covers(double lat, double lon) const;
};

// Samples the run file's relief onto its cells as the simulator does (its
// own nodes inside the crop, or cells of spacing_arcmin; the fixed grid from
// a seafloor.topo) and places the window: the run file's [output] window,
// else the table's window columns, else the whole grid.  A table window that
// differs from the run file's is an error naming both.
run_grid read_run_grid(const runfolder::run_file& rf, const scenario_table& t);

// The scenario's run file: every key of the given one, its subfaults
// `cntl`, its points `points` (empty: none) and its outputs in `dir`, the
// window that of the grid (so that it is the same for every scenario), and
// NetCDF outputs on.
std::string scenario_run_file(const run_grid& g, const std::filesystem::path& cntl,
                              const std::filesystem::path& points, const std::filesystem::path& dir);

}  // namespace ensemble
