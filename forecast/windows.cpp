#include "forecast/windows.h"

#include <algorithm>
#include <cmath>

namespace forecast {

namespace {

bool used(const std::vector<bool>& use, std::size_t u) { return use.empty() || use[u]; }

// The largest height of any unit taking part at the point.
double largest_height(const database& db, std::size_t p, const std::vector<bool>& use) {
  double top = 0;
  for (std::size_t u = 0; u < db.units.size(); ++u) {
    if (!used(use, u)) continue;
    const float* g = db.series(u, p);
    for (std::size_t i = 0; i < db.nt(); ++i)
      if (std::isfinite(g[i])) top = std::max(top, std::fabs(double(g[i])));
  }
  return top;
}

// The first sample after the unit's slip has ended (its static uplift in place).
std::size_t after_slip(const database& db, std::size_t u) {
  double end = 0;
  for (const base::subfault& f : db.unit_subfaults(u)) end = std::max(end, f.start + 0.5 + base::slip_steps);
  std::size_t i0 = 0;
  while (i0 < db.nt() && db.time[i0] < end) ++i0;
  return i0;
}

}  // namespace

double unit_arrival(const database& db, std::size_t u, std::size_t p, double threshold) {
  // The sea floor's static uplift lifts the surface everywhere while the
  // unit slips, far from the source too (a few tenths of a millimetre at
  // 500 km for 1 m of slip): that is no wave.  The wave arrives when the
  // surface leaves the level it had when the slip ended.
  std::size_t i0 = after_slip(db, u);
  const float* g = db.series(u, p);
  while (i0 < db.nt() && !std::isfinite(g[i0])) ++i0;
  if (i0 == db.nt()) return NAN;
  const double level = g[i0];
  for (std::size_t i = i0; i < db.nt(); ++i)
    if (std::isfinite(g[i]) && std::fabs(double(g[i]) - level) >= threshold) return db.time[i];
  return NAN;
}

double earliest_arrival(const database& db, std::size_t p, const std::vector<bool>& use) {
  // The threshold: 1 % of the largest height of any of the units at the
  // point, so that a unit whose wave hardly reaches it (behind a coast, or
  // beyond the end of the series) does not set the arrival with a fraction of
  // its own few micrometres.
  const double top = largest_height(db, p, use);
  if (!(top > 0)) return NAN;
  const double threshold = 0.01 * top;
  double first = NAN;
  for (std::size_t u = 0; u < db.units.size(); ++u) {
    if (!used(use, u)) continue;
    const double t = unit_arrival(db, u, p, threshold);
    if (!std::isnan(t) && !(t >= first)) first = t;
  }
  return first;
}

time_window leading_wave(const database& db, std::size_t p, const std::vector<bool>& use) {
  const double ta = earliest_arrival(db, p, use);
  if (std::isnan(ta)) return {NAN, NAN};
  std::vector<double> ref(db.nt(), 0.0);
  for (std::size_t u = 0; u < db.units.size(); ++u) {
    if (!used(use, u)) continue;
    const float* g = db.series(u, p);
    for (std::size_t i = 0; i < db.nt(); ++i)
      if (std::isfinite(g[i])) ref[i] += g[i];
  }
  std::size_t i = 0;
  while (i < db.nt() && db.time[i] < ta) ++i;
  // Heights within 5 % of the reference's largest are no excursion: they
  // keep the static level and the noise of the tail from counting as the
  // wave's turns.
  double top = 0;
  for (std::size_t k = i; k < db.nt(); ++k) top = std::max(top, std::fabs(ref[k]));
  const double small = 0.05 * top;
  while (i < db.nt() && std::fabs(ref[i]) < small) ++i;
  if (i == db.nt()) return {ta, db.time.back()};
  const double sign = ref[i] > 0 ? 1 : -1;
  // Through the first excursion, the opposite one, and back to zero.
  int turns = 0;
  for (; i < db.nt(); ++i) {
    const double s = sign * ref[i];
    if (turns == 0 && s < -small) turns = 1;
    else if (turns == 1 && s >= 0) return {ta, db.time[i]};
  }
  return {ta, db.time.back()};
}

}  // namespace forecast
