// A parametric rupture turned into the subfaults of a control file: the
// fault plane centred on the given point, cut into subfaults of at most
// 20 km a side, each starting to slip when a rupture front spreading from
// the hypocentre at the rupture velocity reaches it.
#pragma once

#include <vector>

#include "ensemble/scaling.h"
#include "runfolder/window.h"

namespace ensemble {

// One record of cntl.txt: the reference point is the end of the subfault's
// upper edge from which it extends along strike; it dips to the right of the
// strike direction.
struct subfault_record {
  double lat = 0, lon = 0, depth_m = 0;
  double strike = 0, dip = 0, rake = 0;
  double length_m = 0, width_m = 0, slip_m = 0, start_s = 0;
};

struct rupture {
  double mw = 0;
  double lat = 0, lon = 0, depth_km = 0;  // the centroid of the fault plane
  double strike = 0, dip = 0, rake = 0;   // degrees
  double vr_kms = 2.5;                    // rupture velocity
  double hypo_strike = 0.5, hypo_dip = 0.5;  // hypocentre as fractions of length (from the start) and width (from the top)
  fault_type type = fault_type::interface;
  double rigidity = default_rigidity;
};

inline constexpr double max_subfault_km = 20.0;

struct placed_fault {
  fault_size size;
  int n_along = 0, n_down = 0;
  double top_depth_km = 0;  // depth of the upper edge
  std::vector<subfault_record> subfaults;  // along strike fastest, from the top row down
};

// Horizontal distances become degrees on a sphere of radius 6371 km
// (runfolder::km_per_degree), the longitude scaled by the cosine of the mean
// latitude of the move.
using runfolder::km_per_degree;

placed_fault place_fault(const rupture& r);

}  // namespace ensemble
