// Wet-flag stage: at the start of each step the window's cells are judged
// wet or dry from the present water column, before the source stage lifts
// the surface and the sweep moves the water.
#pragma once

#include "base/state.h"
#include "propagation/constants.h"

namespace propagation {

// The rule itself: a cell is dry where its water column, the still-water
// depth plus the present surface formed in the level's precision R, is at
// most wet_threshold, and wet where it exceeds it.  T: R for one cell, or a
// vector of R for several (a vector of lane masks then).
template <class R, class T>
[[gnu::always_inline]] inline auto dry_column(T depth, T z) {
  return depth + z <= R(wet_threshold);
}

// The flag of one cell by that rule: 0 dry, 1 wet.
template <class R>
[[gnu::always_inline]] inline float wet_flag(float depth, R z) {
  return dry_column<R>(R(depth), z) ? 0.0f : 1.0f;
}

// The rule for the window cells of row j with the present level zp of
// either precision.  Always inlined, so that each copy of the sweep's
// kernel has its own, vectorised for its instruction set.
template <class R>
[[gnu::always_inline]] inline void wet_flags_of_row(const base::model_config& cfg, float* wet, int j, const R* zp) {
  const auto& w = cfg.window;
  if (j < w.js || j > w.jn) return;
  const std::size_t o = cfg.grid.at(0, j);
  const float* depth = cfg.depth.data() + o;
  const R* z = zp + o;
  float* flag = wet + o;
  for (int i = w.iw; i <= w.ie; ++i) flag[i] = wet_flag(depth[i], z[i]);
}

// Sets wet = 1 on every window cell whose water column depth + zp exceeds
// wet_threshold (0.1 m, single) and wet = 0 on the others.  A cell dry for
// the step also misses the step's uplift.  Cells outside the window keep
// their flags.
void refresh_wet(const base::model_config& cfg, base::model_state& s);

// The same for the window cells of row j alone, with the present level in
// zp (which of the two level arrays holds it depends on the step).
void refresh_wet_row(const base::model_config& cfg, base::model_state& s, int j, const double* zp);
// In single precision: the column depth + zp formed in float.
void refresh_wet_row(const base::model_config& cfg, base::model_state& s, int j, const float* zp);

}  // namespace propagation
