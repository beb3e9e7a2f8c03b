// A parametric rupture turned into the subfaults of a control file: the
// fault plane centred on the given point, cut into subfaults of at most
// 20 km a side, each starting to slip when a rupture front spreading from
// the hypocentre at the rupture velocity reaches it.
#pragma once

#include <vector>

#include "ensemble/plan/scaling.h"
#include "runfolder/control.h"
#include "runfolder/window.h"

namespace ensemble {

// A subfault is one record of cntl.txt (depth, length, width and slip in m,
// start in s): the reference point is the end of the subfault's upper edge
// from which it extends along strike; it dips to the right of the strike
// direction.
using runfolder::control_subfault;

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
  std::vector<control_subfault> subfaults;  // along strike fastest, from the top row down
};

// Horizontal distances become degrees on a sphere of radius 6371 km
// (runfolder::km_per_degree), the longitude scaled by the cosine of the mean
// latitude of the move.
using runfolder::km_per_degree;

placed_fault place_fault(const rupture& r);

}  // namespace ensemble
