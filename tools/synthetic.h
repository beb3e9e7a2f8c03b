// Small synthetic scenarios for tests and quick experiments: a coast running
// north-south with land to the west, a shelf, a slope, a trench and an ocean
// floor, on the fixed 800 x 800 grid.  The files are written by the run-folder
// library, like every other program's.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "runfolder/control.h"
#include "runfolder/seafloor.h"
#include "runfolder/window.h"

namespace tools {

// Depth (m, positive below sea level) of cell (i, j), i and j from 1.  Only
// basic arithmetic, so the grid is the same on every IEEE machine.
inline float synthetic_depth(int i, int j) {
  const double lon = 120.0 + 0.05 * i, lat = 20.0 + 0.05 * j;
  const double coast = 141.0 + 0.04 * std::fabs(lat - 40.0);  // coastline longitude: a shallow bay
  const double d = lon - coast;                                // degrees east of the coast
  if (d < 0.0) return float(std::round(-2000.0 * std::min(1.0, -d / 3.0)));  // land up to 2000 m
  if (d < 0.05) return 0.0f;                                          // a strip of exact shoreline
  if (d < 0.1) return 0.05f;                                          // a very shallow strip
  if (d < 0.6) return float(20.0 + 180.0 * (d - 0.1) / 0.5);           // shelf to 200 m
  if (d < 1.5) return float(200.0 + 3800.0 * (d - 0.6) / 0.9);         // slope to 4000 m
  const double x = (d - 2.0) / 0.4;
  const double trench = x * x < 1.0 ? 7000.0 * (1.0 - x * x) : 0.0;
  return float(std::max(4000.0 + 1000.0 * std::min(1.0, (d - 1.5) / 2.0), trench));
}

// The synthetic grid in the order of seafloor.topo.
inline std::vector<float> synthetic_grid() {
  std::vector<float> g(640000);
  for (int i = 1; i <= 800; ++i)
    for (int j = 1; j <= 800; ++j) g[runfolder::seafloor_index(i, j)] = synthetic_depth(i, j);
  return g;
}

// The heading lines of the synthetic control files.
inline const std::array<std::string, 6> synthetic_heading = {
    "Synthetic scenario", "", "", "", "",
    "-----------------------------------------------------------------"};

// A control file with the window S N W E and the given subfault lines.
inline std::string control_text(const runfolder::window& w, const std::vector<std::string>& rows) {
  return runfolder::control_text(synthetic_heading, w, rows);
}

}  // namespace tools
