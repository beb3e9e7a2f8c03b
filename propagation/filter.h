// Sponge bands and the time filter.  Between the window and the domain edge
// the future level is scaled down linearly toward the edge, absorbing the
// outgoing waves; the Robert-Asselin filter damps the computational mode of
// the leapfrog by nudging the present level toward the mean of its
// neighbours in time.
#pragma once

#include "propagation/constants.h"
#include "propagation/select.h"

namespace propagation {

// Scales x by n / width (n a whole number as a double, exact): multiply
// first, then divide, so that a factor of width/width changes the value by
// one rounding at most.
template <class V, class N, class E = scalar<V>>
[[gnu::always_inline]] inline V band_scale(V x, N n, E width) {
  return (x * n) / width;
}

// Filtered present level from the future, present and previous ones.
template <class V>
[[gnu::always_inline]] inline V asselin(V f, V p, V b) {
  return ((f - (p + p)) + b) * scalar<V>(filter_c) + p;
}

}  // namespace propagation
