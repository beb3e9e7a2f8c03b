// The sea floor of a run file's grid: the grid record and the still-water
// depth of every cell, from a seafloor.topo (the fixed grid) or from a
// NetCDF relief cropped and resampled as the run file says.
#pragma once

#include <cstdio>
#include <vector>

#include "base/state.h"
#include "runfolder/run_file.h"

namespace driver {

struct relief_cells {
  base::grid grid;          // axes of the cells (dt and steps set later)
  bool fixed = false;       // depths in the order of seafloor.topo
  std::vector<float> depth; // m, positive below sea level; else row by row from the south, west to east
};

// Reads the relief the run file names.  The fixed grid's console shows the
// phase "Reading sea floor data..." as the plain run does when `console`.
relief_cells read_relief_cells(const runfolder::run_file& rf, std::FILE* out, bool console);

// The depths into the configuration made on relief.grid.
void use_relief(base::model_config& cfg, const relief_cells& relief);

// The run file's initial surface (a NetCDF grid of the sea-surface height in
// metres, sampled at the cells as a relief is) added to the wet cells of a
// state at rest, with the velocities of the step before it
// (u(-dt) = dt g dz/dx, v likewise) so that the leapfrog starts at second
// order.  Nothing when the run file names none.
void add_initial_surface(const base::model_config& cfg, base::model_state& s, const runfolder::run_file& rf);

}  // namespace driver
