// Constants of the propagation: single-precision values used in
// double-precision arithmetic, as the model has them.  The spacings and the
// step come from the grid record (propagation::metrics).
#pragma once

namespace propagation {

inline constexpr double g = double(9.8f);          // gravity, 9.800000190734863 m/s^2
inline constexpr double filter_c = double(0.01f);  // Robert-Asselin coefficient
inline constexpr double wet_threshold = double(0.1f);  // water column of a wet cell, m
inline constexpr double earth_rotation = 7.2921159e-5;  // Omega, rad/s (one turn per sidereal day)

}  // namespace propagation
