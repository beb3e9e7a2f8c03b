/*
 * Turns values into colours and axis ranges into round numbers. A colour_scale blends its stops
 * once, at construction, into a table, and each later lookup only clamps, scales and indexes it;
 * the diverging and sequential scales differ just in stops and limits. The other functions keep no
 * state: nice_ticks picks a step, and tick_label needs that same step to choose its decimals.
 */
#include "viz/colour.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace viz {

colour_scale::colour_scale(std::vector<rgb> stops, double lo, double hi) : lut_(1024), lo_(lo), hi_(hi) {
  const std::size_t n = stops.size();
  for (std::size_t k = 0; k < lut_.size(); ++k) {
    const double t = double(k) / double(lut_.size() - 1) * double(n - 1);
    // The cap at n - 2 keeps stops[a + 1] in range at the last entry. With 11 stops, entry 1023
    // gives t = 10, a = 9 and a weight of 1, the last stop exactly. A scale needs at least two
    // stops.
    const std::size_t a = std::min(std::size_t(t), n - 2);
    lut_[k] = mix(stops[a], stops[a + 1], t - double(a));
  }
}

rgb colour_scale::operator()(double v) const {
  // Tested first, because clamp lets NaN through and it cannot become a table index.
  if (std::isnan(v)) return invalid_colour;
  double t = (v - lo_) / (hi_ - lo_);
  t = std::clamp(t, 0.0, 1.0);
  return lut_[std::size_t(std::lround(t * double(lut_.size() - 1)))];
}

colour_scale diverging_scale(double limit) {
  return colour_scale({hex(0x053061), hex(0x2166ac), hex(0x4393c3), hex(0x92c5de), hex(0xd1e5f0), hex(0xf7f7f7),
                       hex(0xfddbc7), hex(0xf4a582), hex(0xd6604d), hex(0xb2182b), hex(0x67001f)},
                      -limit, limit);
}

colour_scale sequential_scale(double top) {
  return colour_scale({hex(0xf7f7f7), hex(0xffeda0), hex(0xfed976), hex(0xfeb24c), hex(0xfd8d3c), hex(0xfc4e2a),
                       hex(0xe31a1c), hex(0xbd0026), hex(0x800026)},
                      0.0, top);
}

rgb land_colour(double elevation_km, double top_km) {
  const double t = std::clamp(elevation_km / std::max(top_km, 1e-3), 0.0, 1.0);
  return mix(hex(0xe2ded3), hex(0x857f72), std::sqrt(t));
}

double nice_ceil(double v) {
  if (!(v > 0)) return 1;
  const double p = std::pow(10.0, std::floor(std::log10(v)));
  for (double m : {1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0})
    if (m * p >= v * (1 - 1e-12)) return m * p;
  return 10 * p;
}

std::vector<double> nice_ticks(double lo, double hi, int max_ticks, double* step_out) {
  double step = 1;
  if (hi > lo) {
    const double raw = (hi - lo) / std::max(1, max_ticks - 1);
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    step = 10 * p;
    // Counts the multiples of the candidate step in [lo, hi]; the 1e-9 keeps an end that rounding
    // has pushed off its multiple. For 0 to 10 and 6 ticks, step 1 would give 11 ticks, so step 2
    // with 6 is taken.
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
      if (std::floor(hi / (m * p) + 1e-9) - std::ceil(lo / (m * p) - 1e-9) + 1 <= max_ticks) {
        step = m * p;
        break;
      }
  }
  if (step_out) *step_out = step;
  std::vector<double> out;
  for (double k = std::ceil(lo / step - 1e-9); k <= std::floor(hi / step + 1e-9); ++k)
    out.push_back(std::fabs(k) < 1e-12 ? 0.0 : k * step);
  return out;
}

std::string tick_label(double v, double step) {
  int decimals = 0;
  // A step of 0.25 grows to 2.5, then 25, which is whole: two decimals.
  for (double s = step; decimals < 6 && std::fabs(s - std::round(s)) > 1e-9 * std::max(1.0, std::fabs(s));
       s *= 10)
    ++decimals;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(v) < step * 1e-9 ? 0.0 : std::fabs(v));
  return (v < 0 && std::fabs(v) >= step * 1e-9 ? "\u2212" : "") + std::string(buf);
}

double quantile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  const std::size_t k = std::min(values.size() - 1, std::size_t(std::floor(p * double(values.size() - 1) + 0.5)));
  std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
  return values[k];
}

}  // namespace viz
