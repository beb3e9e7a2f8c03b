// Which cells of a snapshot hold water: the one rule for every program that
// shows or converts a run, so that one run has one dry mask.
//
// Sea and land: a cell is sea when its topo.dat field is a finite number
// <= 0 (the sea floor at or below sea level), land otherwise.  (topo.dat
// holds -depth/1000 in km with three decimals, so cells of the simulator
// whose depth lies within half a metre of zero all read as 0.000 or -0.000
// and count as sea.)
//
// Dry cells: the simulator writes -depth/1000 (the same number and text as in
// topo.dat) on every cell whose water column is under 0.1 m deep.  The mask
// holds every land cell (the programs show sea heights only, over land they
// show relief) and every sea cell that fell dry: a sea cell is dry when
//   1. its field equals its topo.dat field exactly, and
//   2. no wet neighbour (4-neighbourhood: a sea cell not taken as dry, or a
//      land cell whose field differs from topo.dat) has its surface more
//      than 0.1 m above this cell's sea floor.
// The second test removes coincidences: a wet cell whose height in metres
// happens to equal -depth/1000 (-0.013 m over 13 m of water, common on
// shelves where the wave is a few millimetres) has wet neighbours standing far
// above its floor, while a cell that really fell dry lies in a drawdown whose
// water is near its floor.  Cells cleared by the test count as wet for their
// own neighbours in turn.
#pragma once

#include <cstdint>
#include <vector>

#include "runfolder/field.h"
#include "runfolder/gridfile.h"

namespace runfolder {

inline bool is_sea(std::int32_t topo) { return is_finite(topo) && topo <= 0; }

// Test 1 alone, for one cell: a sea cell showing its floor.
inline bool matches_topo(std::int32_t topo, std::int32_t value) { return is_sea(topo) && value == topo; }

// The dry mask of a snapshot (1 = dry) by the rule above.  `unit` converts
// the snapshot's values to metres (1000 for the initial surface, in km).
std::vector<std::uint8_t> dry_cells(const grid& topo, const grid& values, double unit);

}  // namespace runfolder
