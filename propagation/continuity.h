// Continuity: dz/dt = -div(D u), leapfrogged over 2 dt, with first-order
// upwind fluxes.  Each flux takes the total depth D = depth + z of the cell
// the flow comes from, weighted by that cell's wet flag, so a dry cell never
// gives water away.  D is not clamped: a wet cell below its sea floor gives a
// flux against the velocity.
#pragma once

#include "propagation/constants.h"
#include "propagation/select.h"

namespace propagation {

// Upwind weight of a cell: (depth + z) x wet, in this order.
template <class V>
[[gnu::always_inline]] inline V upwind_weight(V depth, V z, V wet) {
  return (depth + z) * wet;
}

// Flux through a face with velocity u (positive toward the high-index cell);
// a velocity of exactly zero counts as non-negative.
template <class V>
[[gnu::always_inline]] inline V face_flux(V u, V wlow, V whigh) {
  return pick(u >= scalar<V>(0), wlow, whigh) * u;
}

// Future surface from the previous one and the four face fluxes; the
// east-west divergence is subtracted first.  cx = 2 dt / dx of the row,
// cy = 2 dt / dy: the plane form, in which the north-south flux carries no
// metric (right for a regional window).
template <class V, class E = scalar<V>>
[[gnu::always_inline]] inline V future_surface(V zprev, V fe, V fw, V fn, V fs, E cx, E cy) {
  return (zprev - (fe - fw) * cx) - (fn - fs) * cy;
}

// The same on the sphere: dz/dt = -1/(R cos phi) [d(D u)/d lambda +
// d(D v cos phi)/d phi].  The north and south faces of row j lie at
// latitudes phi(j) +- dphi/2: cn = cy cos(phi_n) / cos(phi_j), cs = cy
// cos(phi_s) / cos(phi_j), and cx = 2 dt / (R cos phi_j dlambda).  A face's
// flux leaves one cell and enters the next with the same weight cos(phi_face)
// once each cell's change is weighted by its area (proportional to
// cos phi_j), so the area-weighted volume sum z cos phi changes only by
// rounding in a closed basin.
template <class V, class E = scalar<V>>
[[gnu::always_inline]] inline V future_surface_sphere(V zprev, V fe, V fw, V fn, V fs, E cx, E cn, E cs) {
  return (zprev - (fe - fw) * cx) - (fn * cn - fs * cs);
}

// The open boundary.  An outermost cell gives water through its faces on
// the grid's edge as a long wave leaving the grid would carry it: a flux of
// c z outward, c = sqrt(g h) on the cell's still-water depth h (the
// radiation condition of a wave travelling straight out).  Taken at the
// mean of the previous and the future surface, the leapfrog of that term
// stays stable whatever its size: with `rest` the future surface of the
// cell's other fluxes and a = the sum over its edge faces of c times their
// coefficient (cx, or cy on the sphere's cn and cs),
//   z(t+1) = rest - a (z(t+1) + z(t-1)) / 2.
template <class V>
[[gnu::always_inline]] inline V open_edge_surface(V rest, V zprev, V a) {
  using E = scalar<V>;
  const V half = a * E(0.5);
  return (rest - half * zprev) / (E(1) + half);
}

// The outward velocity on an edge face, c z / h at the mean surface.
template <class V>
[[gnu::always_inline]] inline V open_edge_velocity(V zf, V zprev, V c_over_h) {
  return ((zf + zprev) * scalar<V>(0.5)) * c_over_h;
}

}  // namespace propagation
