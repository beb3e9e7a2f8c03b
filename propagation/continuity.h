// Continuity: dz/dt = -div(D u), leapfrogged over 2 dt, with first-order
// upwind fluxes.  Each flux takes the total depth D = depth + z of the cell
// the flow comes from, weighted by that cell's wet flag, so a dry cell never
// gives water away.  D is not clamped: a wet cell below its sea floor gives a
// flux against the velocity.
#pragma once

#include "propagation/constants.h"

namespace propagation {

// Upwind weight of a cell: (depth + z) x wet, in this order.
inline double upwind_weight(float depth, double z, float wet) {
  return (double(depth) + z) * double(wet);
}

// Flux through a face with velocity u (positive toward the high-index cell);
// a velocity of exactly zero counts as non-negative.
inline double face_flux(double u, double wlow, double whigh) { return (u >= 0.0 ? wlow : whigh) * u; }

// Future surface from the previous one and the four face fluxes; the
// east-west divergence is subtracted first.
inline double future_surface(double zprev, double fe, double fw, double fn, double fs, double cx) {
  return (zprev - (fe - fw) * cx) - (fn - fs) * cy;
}

}  // namespace propagation
