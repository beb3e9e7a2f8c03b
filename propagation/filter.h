// Sponge bands and the time filter.  Between the window and the domain edge
// the future level is scaled down linearly toward the edge, absorbing the
// outgoing waves; the Robert-Asselin filter damps the computational mode of
// the leapfrog by nudging the present level toward the mean of its
// neighbours in time.
#pragma once

#include "propagation/constants.h"

namespace propagation {

// Scales x by n / width: multiply first, then divide, so that a factor of
// width/width changes the value by one rounding at most.
inline double band_scale(double x, int n, int width) { return (x * double(n)) / double(width); }

// Filtered present level from the future, present and previous ones.
inline double asselin(double f, double p, double b) { return ((f - (p + p)) + b) * filter_c + p; }

}  // namespace propagation
