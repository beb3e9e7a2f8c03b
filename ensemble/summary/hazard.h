// Per-cell hazard statistics over an ensemble, built one scenario at a time.
//
// The state is a few arrays of the window's size, whatever the number of
// scenarios: the largest maximum height seen so far at each cell, the
// scenario that gave it, and for each threshold the summed weight of the
// scenarios whose maximum reached it.  Values are kept as the grid files'
// whole thousandths, so the summary's maximum is exactly one of the input
// fields and comparisons are exact.
#pragma once

#include <cstdint>
#include <vector>

#include "runfolder/dry.h"
#include "runfolder/gridfile.h"

namespace ensemble {

struct hazard_grid {
  int ncol = 0, nrow = 0;
  std::vector<double> thresholds;   // metres, ascending
  std::vector<std::int32_t> topo;   // topo.dat, thousandths of km, row 0 = north
  std::vector<std::int32_t> max;    // thousandths of m; the topo.dat value where no scenario reached the cell
  std::vector<std::int32_t> which;  // 1-based scenario number of the maximum (the first on ties), 0 for none
  std::vector<double> exceed;       // [threshold][cell]: weight of the scenarios reaching it; NaN if one was NaN
  double total_weight = 0;
  int scenarios = 0;

  std::size_t cells() const { return max.size(); }
};

hazard_grid make_hazard(const runfolder::grid& topo, std::vector<double> thresholds);

// Whether a scenario's maximum field at a cell is a water height.  On land
// the simulator writes the elevation in km while the cell stays dry, so a
// land cell (topo.dat > 0) whose maximum is its topo.dat field exactly was
// never flooded and holds no height; sea cells always hold one (at least 0).
inline bool reached(std::int32_t topo, std::int32_t max) { return runfolder::is_sea(topo) || max != topo; }

// Folds in the next scenario's height-max.dat (same window).  A NaN or
// overflowed field makes the cell's maximum NaN and its probabilities NaN:
// a run that blew up there says nothing about the hazard.
void add_scenario(hazard_grid& h, const runfolder::grid& max, double weight);

// Exceedance probability of threshold k at a cell: the weight of the
// scenarios whose maximum there reached the threshold over the total weight.
inline double probability(const hazard_grid& h, std::size_t k, std::size_t cell) {
  return h.exceed[k * h.cells() + cell] / h.total_weight;
}

}  // namespace ensemble
