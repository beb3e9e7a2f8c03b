// The propagation stages of one time step of the linear long-wave equations
// on the staggered leapfrog grid.  Each stage works on a band of rows
// [j0, j1] so that the time loop can share the rows out among threads; every
// cell's result depends only on the previous stages' arrays, so any split of
// the rows gives the same bits.
#pragma once

#include <array>

#include "driver/state.h"

namespace propagation {

// Gravity and the north-south spacing: single-precision values used in
// double-precision arithmetic.
inline constexpr double g = double(9.8f);         // 9.800000190734863 m/s^2
inline constexpr double dy = double(5555.588f);   // 5555.587890625 m
inline constexpr double cy = 2.0 / dy;             // 2 dt / dy, dt = 1 s
inline constexpr double filter_c = double(0.01f);  // Robert-Asselin coefficient
inline constexpr double wet_threshold = double(0.1f);

// Per-row east-west spacing dx(j) and its leapfrog coefficient cx(j) = 2/dx(j).
struct metrics {
  std::array<double, driver::nx> dx{};
  std::array<double, driver::nx> cx{};
};

// dx(j) of a row at latitude lat (deg): the length of 0.05 degree of
// longitude on a sphere of 111111.76 m per degree, all in single precision.
double row_spacing(float lat);

metrics make_metrics(const driver::model_state& s);

// Future velocities uf, vf from the slope of zp, with the wet/dry face rules.
void momentum(driver::model_state& s, const metrics& m, int j0, int j1);

// Future surface zf on the interior cells from the upwind volume fluxes.
void continuity(driver::model_state& s, const metrics& m, int j0, int j1);

// Edge damping of the future level, time filter of the present level, the
// output copy z2 and the per-cell maxima; returns the largest filtered wet
// surface of the band (or -infinity), for the running maximum.
double damp_filter_maxima(driver::model_state& s, int j0, int j1);

// Level rotation by copying: b <- p, p <- f.
void rotate(driver::model_state& s, int j0, int j1);

}  // namespace propagation
