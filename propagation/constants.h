// Constants of the propagation: single-precision values used in
// double-precision arithmetic, as the model has them.
#pragma once

namespace propagation {

inline constexpr double g = double(9.8f);          // gravity, 9.800000190734863 m/s^2
inline constexpr double dy = double(5555.588f);    // north-south spacing, 5555.587890625 m
inline constexpr double cy = 2.0 / dy;             // 2 dt / dy, dt = 1 s
inline constexpr double filter_c = double(0.01f);  // Robert-Asselin coefficient
inline constexpr double wet_threshold = double(0.1f);  // water column of a wet cell, m

}  // namespace propagation
