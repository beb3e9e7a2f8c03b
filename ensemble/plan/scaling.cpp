#include "ensemble/plan/scaling.h"

#include <cmath>

namespace ensemble {

namespace {

// Regression coefficients of log10(length / km) and log10(width / km)
// against Mw.  Strasser et al. (2010), interface events; Blaser et al.
// (2010), orthogonal regressions by faulting type.
constexpr scaling_relation strasser_interface{"Strasser et al. (2010), subduction interface", -2.477, 0.585,
                                              -0.882, 0.351};
constexpr scaling_relation blaser_reverse{"Blaser et al. (2010), reverse faulting", -2.37, 0.57, -1.86, 0.46};
constexpr scaling_relation blaser_normal{"Blaser et al. (2010), normal faulting", -1.91, 0.52, -1.20, 0.36};
constexpr scaling_relation blaser_strike_slip{"Blaser et al. (2010), strike-slip faulting", -2.69, 0.64, -1.12,
                                              0.33};

}  // namespace

const char* type_name(fault_type t) {
  switch (t) {
    case fault_type::interface: return "interface";
    case fault_type::reverse: return "reverse";
    case fault_type::normal: return "normal";
    case fault_type::strike_slip: return "strike-slip";
  }
  return "";
}

bool parse_fault_type(const std::string& text, fault_type& t) {
  for (fault_type c : {fault_type::interface, fault_type::reverse, fault_type::normal, fault_type::strike_slip})
    if (text == type_name(c)) {
      t = c;
      return true;
    }
  return false;
}

fault_type default_type(double rake_deg, double dip_deg) {
  // Rake into (-180, 180].
  double r = std::fmod(rake_deg, 360.0);
  if (r > 180) r -= 360;
  if (r <= -180) r += 360;
  if (r > 45 && r < 135) return dip_deg <= 30 ? fault_type::interface : fault_type::reverse;
  if (r < -45 && r > -135) return fault_type::normal;
  return fault_type::strike_slip;
}

const scaling_relation& relation_for(fault_type t) {
  switch (t) {
    case fault_type::interface: return strasser_interface;
    case fault_type::reverse: return blaser_reverse;
    case fault_type::normal: return blaser_normal;
    case fault_type::strike_slip: break;
  }
  return blaser_strike_slip;
}

double seismic_moment(double mw) { return std::pow(10.0, 1.5 * mw + 9.1); }

fault_size fault_size_for(double mw, fault_type t, double rigidity) {
  const scaling_relation& r = relation_for(t);
  fault_size f;
  f.moment = seismic_moment(mw);
  f.length_km = std::pow(10.0, r.a_length + r.b_length * mw);
  f.width_km = std::pow(10.0, r.a_width + r.b_width * mw);
  f.slip_m = f.moment / (rigidity * (f.length_km * 1e3) * (f.width_km * 1e3));
  return f;
}

}  // namespace ensemble
