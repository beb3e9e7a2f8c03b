// Colour scales of the maps, the land tint, and tick choice for axes and
// colour bars.
#pragma once

#include <string>
#include <vector>

#include "viz/image.h"

namespace viz {

// Cells whose value is NaN or overflowed the field ("*********").
inline constexpr rgb invalid_colour = hex(0xff00ff);

// Piecewise-linear colour scale from lo to hi through evenly spaced stops;
// values outside are clamped to the end colours.
class colour_scale {
 public:
  colour_scale(std::vector<rgb> stops, double lo, double hi);
  rgb operator()(double v) const;
  double lo() const { return lo_; }
  double hi() const { return hi_; }

 private:
  std::vector<rgb> lut_;  // 1024 entries across [lo, hi]
  double lo_, hi_;
};

// Blue (down) - white (at rest) - red (up), symmetric about zero.
colour_scale diverging_scale(double limit);
// White-yellow-orange-red-dark red from zero up to top.
colour_scale sequential_scale(double top);

// Land tint by elevation (km), from a pale warm grey at the shore to a
// darker one at `top` km.
rgb land_colour(double elevation_km, double top_km);

// The smallest "round" number (1, 1.5, 2, 2.5, 3, 4, 5, 6, 8 times a power
// of ten) not below v (> 0).
double nice_ceil(double v);

// Tick values in [lo, hi] at a round step (1, 2, 2.5 or 5 times a power of
// ten) giving at most max_ticks ticks; the step is returned in *step.
std::vector<double> nice_ticks(double lo, double hi, int max_ticks, double* step = nullptr);

// A tick label with as many decimals as the step needs ("-0.5", "2", "0.25"),
// with a real minus sign.
std::string tick_label(double v, double step);

// The p-th quantile (0..1) of the values (nearest rank); 0 for none.
double quantile(std::vector<double> values, double p);

}  // namespace viz
