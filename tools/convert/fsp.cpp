#include "tools/convert/fsp.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "runfolder/control.h"

namespace convert {

namespace {

std::string span(const std::vector<double>& v) {
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return show(std::round(*lo * 100) / 100) + " to " + show(std::round(*hi * 100) / 100);
}

}  // namespace

std::vector<std::string> check_placement(const fsp_model& m, const window& w) {
  std::vector<double> lats, lons;
  std::size_t in_domain = 0, in_window = 0;
  for (const auto& s : m.subfaults) {
    const geo_point c = centre_of(s);
    lats.push_back(c.lat);
    lons.push_back(c.lon);
    in_domain += c.lon >= 120 && c.lon <= 160 && c.lat >= 20 && c.lat <= 60;
    in_window += c.lon >= w.west && c.lon <= w.east && c.lat >= w.south && c.lat <= w.north;
  }
  const std::string where = "the subfault centres lie at lat " + span(lats) + ", lon " + span(lons);
  if (in_domain == 0)
    fail(m.file, "no subfault lies inside the simulation domain 120-160 E, 20-60 N: " + where +
                     ". The simulator would run without any uplift");
  if (in_window == 0) {
    auto clamp = [](double v, int lo, int hi) { return std::clamp(int(v), lo, hi); };
    const auto [s0, n0] = std::minmax_element(lats.begin(), lats.end());
    const auto [w0, e0] = std::minmax_element(lons.begin(), lons.end());
    // The source's extent with a degree around it, where its uplift spreads.
    const int hint[4] = {clamp(std::floor(*s0) - 1, 21, 60), clamp(std::ceil(*n0) + 1, 21, 60),
                         clamp(std::floor(*w0) - 1, 121, 160), clamp(std::ceil(*e0) + 1, 121, 160)};
    fail(m.file, "no subfault lies inside the window " + describe(w) + " (the source lifts only the window's cells): " +
                     where + ". Choose a window that holds them, such as " + std::to_string(hint[0]) + " " +
                     std::to_string(hint[1]) + " " + std::to_string(hint[2]) + " " + std::to_string(hint[3]) +
                     " (S N W E)");
  }
  std::vector<std::string> warnings;
  const std::size_t n = m.subfaults.size();
  if (in_window < n)
    warnings.push_back(m.file + ": " + std::to_string(n - in_window) + " of " + std::to_string(n) +
                       " subfault centres lie outside the window " + describe(w) +
                       (in_domain < n ? " (" + std::to_string(n - in_domain) + " outside the domain 120-160 E, 20-60 N)"
                                      : std::string()) +
                       ": the simulator lifts only the window's cells, so their uplift beyond it is lost");
  return warnings;
}

std::string cntl_text(const fsp_model& m, const window& w) {
  check_placement(m, w);
  bool centres = false, tops = false;
  for (const auto& s : m.subfaults) (s.position == fsp_position::centre ? centres : tops) = true;
  const std::string mw = m.mw.empty() ? "Mw not given" : "Mw " + m.mw;
  const std::array<std::string, 6> heading = {
      "Finite-fault model " + m.file + " (" + mw + "), " + std::to_string(m.subfaults.size()) +
          " subfaults, converted by tools/convert/fsp_to_cntl",
      std::string("Reference points from ") +
          (centres && tops ? "subfault centres and upper-edge middles" : centres ? "subfault centres" : "upper-edge middles") +
          ", moved " + (centres ? "up dip by Dz/2 and back along strike by Dx/2" : "back along strike by Dx/2") +
          " (positions as " + (m.position_from.empty() ? "the header" : m.position_from) + " says).",
      std::string("Slip from the SLIP column (") + (m.slip_in_cm ? "cm, converted to m" : "m") + "), start times from " +
          (m.has_trup ? "the TRUP column (s)" : "0 s (no TRUP column)") + ", rake from " +
          (m.has_rake ? "the RAKE column" : "the header") + ".",
      "Domain 120-160 E, 20-60 N at 0.05 degree.",
      "Window below: south north west east (degrees).",
      "------------------------------------------------------------------------------------"};
  std::vector<runfolder::control_subfault> faults;
  for (std::size_t k = 0; k < m.subfaults.size(); ++k) faults.push_back(runfolder::fsp_record(m, k));
  return runfolder::control_text(heading, w, faults, runfolder::fsp_decimals);
}

}  // namespace convert
