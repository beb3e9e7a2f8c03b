// Fault size and slip of an earthquake of moment magnitude Mw from published
// empirical scaling relations.
//
//   M0 = 10^(1.5 Mw + 9.1) N m             (seismic moment)
//   log10 L = a_L + b_L Mw,  log10 W = a_W + b_W Mw   (L, W in km)
//   D = M0 / (mu L W)                       (mean slip, with L, W in m)
//
// Subduction interface events follow Strasser et al. (2010, Seismol. Res.
// Lett. 81, 941-950); crustal events follow Blaser et al. (2010, Bull.
// Seismol. Soc. Am. 100, 2914-2926) for their faulting type.
#pragma once

#include <string>

namespace ensemble {

enum class fault_type { interface, reverse, normal, strike_slip };

// "interface", "reverse", "normal", "strike-slip"; empty for an unknown name.
const char* type_name(fault_type t);
bool parse_fault_type(const std::string& text, fault_type& t);

// The faulting type a mechanism implies when the table gives none: a thrust
// (rake within 45 deg of 90) on a plane dipping at most 30 deg is taken as a
// subduction interface event; otherwise the rake decides (within 45 deg of
// +-90: reverse or normal; else strike-slip).
fault_type default_type(double rake_deg, double dip_deg);

struct scaling_relation {
  const char* reference;  // the paper, for the record
  double a_length, b_length, a_width, b_width;
};
const scaling_relation& relation_for(fault_type t);

inline constexpr double default_rigidity = 4e10;  // Pa

struct fault_size {
  double moment = 0;     // N m
  double length_km = 0;  // along strike
  double width_km = 0;   // down dip
  double slip_m = 0;     // mean slip
};

double seismic_moment(double mw);
fault_size fault_size_for(double mw, fault_type t, double rigidity = default_rigidity);

}  // namespace ensemble
