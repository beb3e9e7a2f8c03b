// Finite-fault models in the SRCMOD .fsp text format, and their subfaults as
// records of the simulator's cntl.txt.
#pragma once

#include <string>
#include <vector>

#include "tools/convert/common.h"

namespace convert {

// One subfault as the model gives it: its centre and the geometry in force
// for its segment.
struct fsp_subfault {
  int line = 0;                 // line of the model file
  double lat = 0, lon = 0;      // centre, degrees
  double z_km = 0;              // depth of the centre, km
  double strike = 0, dip = 0;   // degrees
  double rake = 0;              // degrees (the RAKE column, else the header's)
  double dx_km = 0, dz_km = 0;  // size along strike and down dip, km
  double slip_m = 0;            // m
  double start_s = 0;           // rupture time (TRUP), else 0
};

struct fsp_model {
  std::string file;
  std::string mw;           // as written in the header, empty if absent
  bool slip_in_cm = false;  // the header gave SLIP in cm
  bool has_trup = false, has_rake = false;
  int segments = 0;  // '% SEGMENT' blocks (0: a single-segment file)
  std::vector<fsp_subfault> subfaults;
};

// Reads a model; every malformed or missing piece is an error naming the
// file and line.
fsp_model read_fsp(const std::string& path);

// The reference point of a subfault given by its centre: the end of the upper
// edge from which it extends along strike (the subfault dips to the right of
// the strike direction).  From the centre: up dip by half the width
// (horizontally (Dz/2) cos(dip) to the left of the strike direction and up by
// (Dz/2) sin(dip)), then back along strike by half the length.  Horizontal
// moves are turned into degrees on a sphere of radius 6371 km, the longitude
// scaled by the cosine of the centre's latitude.
struct reference_point {
  double lat = 0, lon = 0;  // degrees
  double depth_m = 0;       // below the sea floor; negative: above it
};
reference_point reference_of(const fsp_subfault& s);

// The whole cntl.txt text: six heading lines (the first names the model and
// its Mw), the window line, two heading lines, the count and one record per
// subfault.  A subfault whose reference point lies above the sea floor is an
// error naming the file and line.
std::string cntl_text(const fsp_model& m, const window& w);

}  // namespace convert
