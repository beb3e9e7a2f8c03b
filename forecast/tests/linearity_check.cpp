// Linearity of the simulator: the series of a run with two unit sources of
// slips a and b against a G1 + b G2 from the runs of each unit alone.
//   forecast_linearity COMBINED.csv UNIT1.csv UNIT2.csv A B DEEP_M LEAD_S TOL
// For every point: the largest |combined - (a G1 + b G2)| over the leading
// wave (from t = 0 to LEAD_S seconds after the point's arrival, the first
// time |combined| reaches 1 % of its peak) and over the whole run, both
// relative to the point's peak |combined|.  Points whose cell is deeper than
// DEEP_M metres are the deep-water points of the check: exit status 1 when
// one of them exceeds TOL (relative to its peak) over its leading wave.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "runfolder/points.h"

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: forecast_linearity COMBINED.csv UNIT1.csv UNIT2.csv A B DEEP_M LEAD_S TOL\n");
    return 2;
  }
  try {
    const auto c = runfolder::read_point_series(argv[1]);
    const auto g1 = runfolder::read_point_series(argv[2]);
    const auto g2 = runfolder::read_point_series(argv[3]);
    const double a = std::atof(argv[4]), b = std::atof(argv[5]), deep = std::atof(argv[6]), lead = std::atof(argv[7]),
                 tol = std::atof(argv[8]);
    if (c.names != g1.names || c.names != g2.names || c.t != g1.t || c.t != g2.t) {
      std::fprintf(stderr, "forecast_linearity: the three series files differ in points or times\n");
      return 2;
    }
    double worst_deep = 0;
    std::printf("%-10s %8s %10s %12s %14s %12s %8s\n", "point", "depth_m", "peak_m", "lead_rel", "whole_rel", "at_s", "dry");
    for (std::size_t p = 0; p < c.names.size(); ++p) {
      double peak = 0;
      for (double v : c.h[p])
        if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
      double arrival = NAN;
      for (std::size_t i = 0; i < c.t.size() && std::isnan(arrival); ++i)
        if (std::fabs(c.h[p][i]) >= 0.01 * peak) arrival = c.t[i];
      double lead_dev = 0, whole_dev = 0, at = NAN;
      int dry = 0;
      for (std::size_t i = 0; i < c.t.size(); ++i) {
        const double x = c.h[p][i], y = a * g1.h[p][i] + b * g2.h[p][i];
        if (std::isnan(x) || std::isnan(y)) {
          dry += std::isnan(x) != std::isnan(y);
          continue;
        }
        const double d = std::fabs(x - y);
        if (c.t[i] <= arrival + lead) lead_dev = std::max(lead_dev, d);
        if (d > whole_dev) whole_dev = d, at = c.t[i];
      }
      const double lr = peak > 0 ? lead_dev / peak : 0, wr = peak > 0 ? whole_dev / peak : 0;
      std::printf("%-10s %8.0f %10.4f %12.3e %14.3e %12.0f %8d\n", c.names[p].c_str(), c.cells[p].depth_m, peak, lr, wr,
                  at, dry);
      if (c.cells[p].depth_m > deep) worst_deep = std::max(worst_deep, lr);
    }
    std::printf("largest deviation over the leading wave at points deeper than %.0f m: %.3e of the peak\n", deep,
                worst_deep);
    return worst_deep <= tol ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "forecast_linearity: %s\n", e.what());
    return 2;
  }
}
