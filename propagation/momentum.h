// Momentum: the linear long-wave equations without advection or friction,
// leapfrogged over 2 dt:  u(t+1) = u(t-1) - 2 dt g dz/dx, and with the
// Coriolis force  + 2 dt f v  (v: - 2 dt f u).
#pragma once

#include "propagation/constants.h"
#include "propagation/select.h"

namespace propagation {

// A face between a wet and a dry cell opens only when the water stands
// strictly higher on the wet side, so water runs onto dry ground downhill
// and never out of a dry cell; a face between two dry cells stays shut.
// `slope` is the surface gradient from the low-index to the high-index cell;
// the wet flags as doubles (exact).  A bool for a double, a mask for a
// vector (lanes.h).
template <class V>
[[gnu::always_inline]] inline auto face_open(V wlow, V whigh, V slope) {
  // Wet flags are only ever exactly 0.0 or 1.0, so the table reduces to:
  // both wet, or the wet side higher.
  using E = scalar<V>;
  const auto l = wlow == E(1), h = whigh == E(1);
  return (l & h) | (l & (slope < E(0))) | (h & (slope > E(0)));
}

// Future velocity on the face from cell `low` to cell `high`, spacing d,
// two_dt = 2 dt (2.0 for steps of one second: the same bits as 2 g dz/dx);
// the numbers in the precision of V (g of a float state the single 9.8f).
template <class V, class E = scalar<V>>
[[gnu::always_inline]] inline V face_velocity(V vprev, V zlow, V zhigh, V wlow, V whigh, E d, E two_dt) {
  const V grad = ((zhigh - zlow) * E(g)) / d;
  // The new velocity is formed on every face and a shut face's masked to
  // +0.0 bit by bit, for a whole vector of faces at once.
  const V moved = vprev - two_dt * grad;
  return keep(face_open(wlow, whigh, grad), moved);
}

// The same with the turn of the Earth's rotation over 2 dt on the face:
// 2 dt f times the present velocity across it, averaged from the four
// faces around (the staggered grid holds u and v on different faces), with
// its sign (+ for u, - for v).  Leapfrogged at the present level, the
// rotation neither gains nor loses energy.
template <class V, class E = scalar<V>>
[[gnu::always_inline]] inline V face_velocity(V vprev, V zlow, V zhigh, V wlow, V whigh, E d, E two_dt, V turn) {
  const V grad = ((zhigh - zlow) * E(g)) / d;
  const V moved = (vprev - two_dt * grad) + turn;
  return keep(face_open(wlow, whigh, grad), moved);
}

// Mean of the present velocities on the four faces around a face of the
// other kind: the two of its own row first.
template <class V>
[[gnu::always_inline]] inline V four_face_mean(V a, V b, V c, V d) {
  return ((a + b) + (c + d)) * scalar<V>(0.25);
}

}  // namespace propagation
