#include "ensemble/plan/fault.h"

#include <algorithm>
#include <cmath>

namespace ensemble {

namespace {

constexpr double deg = 3.14159265358979323846 / 180.0;

struct point {
  double lat, lon;
};

// The point `east` and `north` km away from p.
point move(point p, double east, double north) {
  const double lat = p.lat + north / km_per_degree;
  const double mean = 0.5 * (p.lat + lat) * deg;
  return {lat, p.lon + east / (km_per_degree * std::cos(mean))};
}

// Distance in the fault plane from (hs, hd) to the nearest point of the
// rectangle [s0, s1] x [d0, d1] (km along strike and down dip).
double distance_to_rectangle(double hs, double hd, double s0, double s1, double d0, double d1) {
  const double ds = std::max({s0 - hs, 0.0, hs - s1});
  const double dd = std::max({d0 - hd, 0.0, hd - d1});
  return std::hypot(ds, dd);
}

}  // namespace

placed_fault place_fault(const rupture& r) {
  placed_fault f;
  f.size = fault_size_for(r.mw, r.type, r.rigidity);
  const double L = f.size.length_km, W = f.size.width_km;
  f.n_along = std::max(1, static_cast<int>(std::ceil(L / max_subfault_km - 1e-9)));
  f.n_down = std::max(1, static_cast<int>(std::ceil(W / max_subfault_km - 1e-9)));
  const double dl = L / f.n_along, dw = W / f.n_down;

  // Unit vectors (east, north) along strike and horizontally down dip (to
  // the right of the strike direction).
  const double st = r.strike * deg, dp = r.dip * deg;
  const double se = std::sin(st), sn = std::cos(st);
  const double de = std::cos(st), dn = -std::sin(st);
  const double hcos = std::cos(dp), vsin = std::sin(dp);
  f.top_depth_km = r.depth_km - 0.5 * W * vsin;

  const double hs = r.hypo_strike * L, hd = r.hypo_dip * W;
  const point centroid{r.lat, r.lon};
  for (int b = 0; b < f.n_down; ++b)
    for (int a = 0; a < f.n_along; ++a) {
      // Offsets of this subfault's reference point from the centroid.
      const double along = a * dl - 0.5 * L, down = b * dw - 0.5 * W;
      const point p = move(centroid, along * se + down * hcos * de, along * sn + down * hcos * dn);
      control_subfault s;
      s.lat = p.lat;
      s.lon = p.lon;
      s.depth = (r.depth_km + down * vsin) * 1e3;
      s.strike = r.strike;
      s.dip = r.dip;
      s.rake = r.rake;
      s.length = dl * 1e3;
      s.width = dw * 1e3;
      s.slip = f.size.slip_m;
      // The subfault starts when the front first touches it.
      const double d = distance_to_rectangle(hs, hd, a * dl, (a + 1) * dl, b * dw, (b + 1) * dw);
      s.start = std::round(d / r.vr_kms);
      f.subfaults.push_back(s);
    }
  return f;
}

}  // namespace ensemble
