// Geographic position -> local plane about a reference point.
//
// A short series about the reference meridian on the ellipsoid (a = 6378.16 km,
// e^2 = 0.006694605): the point is carried to a foot latitude on the reference
// meridian; y is the meridian arc from the reference latitude to that foot
// latitude and x the distance from the meridian along the perpendicular.
#pragma once

#include "base/grid.h"

namespace source {

// lat, lon: the point; lat0, lon0: the reference point; all in degrees (north,
// east).  Writes x (km east of the reference meridian) and y (km north of the
// reference point), both rounded once to single precision.  No wrapping of the
// longitude difference at +-180 degrees; no failure for latitudes 20..60 N.
void prtoxy(double lat, double lon, double lat0, double lon0, float& x, float& y);

// The terms of prtoxy that depend on the point's latitude alone: the sine
// and cosine of it and the cosine of twice it, formed once for a row of
// points; prtoxy(latitude_terms_of(lat), lon, ...) is prtoxy(lat, lon, ...).
struct latitude_terms {
  double lat, s, c, c2;
};
latitude_terms latitude_terms_of(double lat);
void prtoxy(const latitude_terms& t, double lon, double lat0, double lon0, float& x, float& y);

// The cells' spacings in metres on the model's sphere of 111111.76 m per
// degree of latitude, in double precision: north-south, and east-west along
// row j (at the latitude of its centres).  For the sea floor's slope and the
// surface filter of the opt-in source terms.
double north_spacing_m(const base::grid& g);
double east_spacing_m(const base::grid& g, int j);

}  // namespace source
