// Unit sources along a trench: rectangular patches of a given length along
// strike and width down dip, in rows down dip, each with the same slip
// (1 m by default), written as the ensemble's scenario table with one
// cntl.txt per unit.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/state.h"
#include "runfolder/window.h"

namespace forecast {

struct geo_point {
  double lat = 0, lon = 0;
};

// A trench trace: "lat lon" lines ('#' comments), at least two points,
// ordered so that the plate dips to the right of the direction of travel
// (the down-dip side on the right, as the strike convention of cntl.txt).
std::vector<geo_point> read_trace(const std::filesystem::path& file);

// The default rows: a trench row 25 km wide whose upper edge lies 1 km below
// the sea floor at the axis, a second row of 25 km, then two of 50 km, at
// dips steepening from 8 to 18 degrees (about 150 km down dip, to some 36 km
// depth), on patches 50 km along strike.  The dips follow the shape of the
// Pacific plate's interface under north-east Japan in published slab models
// (shallow, 5-10 degrees, under the outer 50 km of the fore-arc, steepening
// to 15-20 degrees at 20-40 km depth); the same rows serve the Kuril and
// Izu-Bonin traces, where the interface is of a like shape at this scale.
struct unit_options {
  double length_km = 50;                           // of each patch, along strike
  std::vector<double> widths_km = {25, 25, 50, 50};  // one per row
  double top_km = 1;                               // depth of the upper edge of the first row below the sea floor
  std::vector<double> dips = {8, 10, 14, 18};      // one dip per row, from the trench down
  double rake = 90, slip = 1;
};

struct unit_source {
  std::string name;
  base::subfault patch;  // reference point: the start of the upper edge
};

// The patches of a trace: segments of length_km along the trace from its
// first point (a last piece shorter than a patch is left out), each with
// one patch per row.  Names: PREFIX then the segment number (01, 02, ...)
// and the row letter (a the shallowest).
std::vector<unit_source> make_units(const std::vector<geo_point>& trace, const unit_options& opt,
                                    const std::string& prefix);

// Writes OUTDIR/units.csv (the ensemble's table: name, the window, source)
// and OUTDIR/sources/NAME.txt (a cntl.txt of one subfault per unit).
void write_units(const std::filesystem::path& outdir, const std::vector<unit_source>& units,
                 const runfolder::window& w, const std::string& heading);

// Great-circle helpers on the sphere of runfolder::km_per_degree.
double distance_km(geo_point a, geo_point b);
double azimuth_deg(geo_point a, geo_point b);  // initial bearing, clockwise from north, 0..360
geo_point move(geo_point a, double azimuth_deg, double km);

// The centre of a subfault's patch: half its length along strike from the
// reference point, then half its width's horizontal extent down dip (to the
// right of the strike).
geo_point patch_centre(const base::subfault& s);

}  // namespace forecast
