#include "source/coordinates.h"

#include <cmath>

namespace source {

namespace {

// The ellipsoid and angle constants are single-precision values that enter
// double-precision arithmetic; widening them explicitly keeps their exact
// binary values (0.017453292f is 0.01745329238474369, not pi/180).
constexpr double rad = static_cast<double>(0.017453292f);   // radians per degree
constexpr double rho = static_cast<double>(57.29578f);      // degrees per radian
constexpr double a = static_cast<double>(6378.16f);         // semi-major axis, km
constexpr double e2 = static_cast<double>(0.006694605f);    // first eccentricity^2
constexpr double ep2 = static_cast<double>(0.006739725f);   // second eccentricity^2
// Products formed in double from the widened values.
constexpr double am = a * (1.0 - e2);                       // a(1 - e^2), km
constexpr double k6 = 6.0 * rho * rho;                      // 6 rho^2

}  // namespace

latitude_terms latitude_terms_of(double lat) {
  const double p = lat * rad;
  return {lat, std::sin(p), std::cos(p), std::cos(p + p)};
}

void prtoxy(double lat, double lon, double lat0, double lon0, float& x, float& y) {
  prtoxy(latitude_terms_of(lat), lon, lat0, lon0, x, y);
}

void prtoxy(const latitude_terms& t, double lon, double lat0, double lon0, float& x, float& y) {
  const double lat = t.lat, s = t.s, c = t.c;
  const double dlon = lon - lon0;  // degrees, deliberately not wrapped

  // Foot latitude on the reference meridian: the second-order correction
  // (1 + e'^2 cos^2 phi)/2 * dlon^2 * sin phi cos phi, in degrees of latitude.
  const double b = ep2 * c * c + 1.0;
  const double foot = b * 0.5 * dlon * dlon * s * c * rad + lat;

  // Meridian radius of curvature M = a(1 - e^2)/W^3 at the mean latitude of
  // the reference point and the foot point; y is the arc (foot - lat0) * M.
  const double sm = std::sin((lat0 + foot) * 0.5 * rad);
  const double wm = std::sqrt(1.0 - e2 * sm * sm);
  const double mrad = am / (wm * wm * wm);
  y = static_cast<float>((foot - lat0) / (rho / mrad));

  // Prime-vertical radius N = a/W at the foot latitude; x is the parallel arc
  // N cos(phi) dlon with the second-order term dlon^2 cos(2 phi)/(6 rho^2).
  const double sb = std::sin(foot * rad);
  const double wb = std::sqrt(1.0 - e2 * sb * sb);
  const double nrad = a / wb;
  x = static_cast<float>((1.0 + dlon * dlon * t.c2 / k6) * (c * dlon / (rho / nrad)));
}

double north_spacing_m(const base::grid& g) { return double(111111.76f) * g.lat.spacing; }

double east_spacing_m(const base::grid& g, int j) {
  return double(111111.76f) * g.lon.spacing * std::cos(g.lat.centre(j) * (3.14159265358979323846 / 180.0));
}

}  // namespace source
