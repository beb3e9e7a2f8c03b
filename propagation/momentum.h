// Momentum: the linear long-wave equations without advection, Coriolis or
// friction, leapfrogged over 2 dt:  u(t+1) = u(t-1) - 2 dt g dz/dx.
#pragma once

#include <cstdint>
#include <cstring>

#include "propagation/constants.h"

namespace propagation {

// A face between a wet and a dry cell opens only when the water stands
// strictly higher on the wet side, so water runs onto dry ground downhill
// and never out of a dry cell; a face between two dry cells stays shut.
// `slope` is the surface gradient from the low-index to the high-index cell.
inline bool face_open(float wlow, float whigh, double slope) {
  // Wet flags are only ever exactly 0.0 or 1.0, so the table reduces to:
  // both wet, or the wet side higher.
  const bool l = wlow == 1.0f, h = whigh == 1.0f;
  return (l & h) | (l & (slope < 0.0)) | (h & (slope > 0.0));
}

// Future velocity on the face from cell `low` to cell `high`, spacing d,
// two_dt = 2 dt (2.0 for steps of one second: the same bits as 2 g dz/dx).
inline double face_velocity(double vprev, double zlow, double zhigh, float wlow, float whigh,
                            double d, double two_dt) {
  const double grad = ((zhigh - zlow) * g) / d;
  // The new velocity is formed on every face and a shut face's masked to
  // +0.0 bit by bit: with a branch, compilers would form it only on open
  // faces, one face at a time, instead of for a whole vector of faces.
  const double moved = vprev - two_dt * grad;
  std::uint64_t bits;
  std::memcpy(&bits, &moved, sizeof bits);
  bits &= -std::uint64_t(face_open(wlow, whigh, grad));
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace propagation
