// The sea surface that a sea-floor displacement raises (Kajiura 1963).
//
// A displacement of the floor under water of depth h does not lift the
// surface above it one for one: in the linear potential-flow problem the
// surface's Fourier transform is the floor's divided by cosh(k h), so that
// features narrower than the depth are smoothed away while broad ones pass
// unchanged.  In space the filter is a convolution with its Green's function
//
//   G(r; h) = g(r / h) / h^2,   g(rho) = (1 / 2 pi) int_0^inf k J0(k rho) / cosh(k) dk,
//
// whose integral over the plane is 1 / cosh(0) = 1, so the displaced volume
// is kept.
#pragma once

#include "base/state.h"

namespace source {

// g(rho) of a unit depth, 1/m^2 per unit volume: from the two expansions of
// 1 / cosh,
//   g(rho) = (1 / pi) sum_n (-1)^n (2n + 1) / ((2n + 1)^2 + rho^2)^(3/2)   (rho < 1/2),
//   g(rho) = (1 / 2) sum_n (-1)^n (2n + 1) K0((2n + 1) pi rho / 2)           (rho >= 1/2),
// the first from sech(k) = 2 sum (-1)^n exp(-(2n + 1) k), the second from
// the poles of sech at k = i (n + 1/2) pi.  g(0) is Catalan's constant over
// pi; g falls off as exp(-pi rho / 2).
double kajiura_green(double rho);

// Distances beyond which the filter is cut, in depths: 4e-4 of g's volume
// lies beyond 6 depths, and the weights are normalised to what is kept.
inline constexpr double kajiura_reach = 6.0;

// Filters a field of floor displacements on the cells i0..i1, j0..j1 of
// cfg's grid (`field` row by row from the south-west, i fastest) in place
// into the sea surface they raise.  Each sea cell (depth > 0) spreads its
// displaced volume over the sea cells of the box within kajiura_reach of its
// own depth, in proportion to g(r / h) times the receiving cell's area
// (r in metres on the cell's local plane), the weights normalised so that
// the volume it sends is the volume it displaced: the sum of field x cell
// area over the box's sea cells is kept to rounding.  A land cell
// (depth <= 0) neither sends nor receives and keeps its value.  A cell
// much deeper than its spacing spreads over about (2 x 6 h / dx)^2 cells;
// one shallower than a sixth of its spacing keeps its own value.  Rows are
// shared among the OpenMP threads; the result does not depend on their
// number.
void kajiura_filter(const base::model_config& cfg, int i0, int i1, int j0, int j1, float* field);

}  // namespace source
