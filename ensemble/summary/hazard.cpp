#include "ensemble/summary/hazard.h"

#include <algorithm>
#include <cmath>

namespace ensemble {

hazard_grid make_hazard(const runfolder::grid& topo, std::vector<double> thresholds) {
  hazard_grid h;
  h.ncol = topo.ncol;
  h.nrow = topo.nrow;
  std::sort(thresholds.begin(), thresholds.end());
  h.thresholds = std::move(thresholds);
  h.topo = topo.milli;
  h.max = topo.milli;
  h.which.assign(h.cells(), 0);
  h.exceed.assign(h.thresholds.size() * h.cells(), 0.0);
  return h;
}

void add_scenario(hazard_grid& h, const runfolder::grid& max, double weight) {
  const int number = ++h.scenarios;
  h.total_weight += weight;
  const std::size_t n = h.cells(), nt = h.thresholds.size();
  for (std::size_t c = 0; c < n; ++c) {
    const std::int32_t v = max.milli[c];
    if (!reached(h.topo[c], v)) continue;
    if (h.which[c] != 0 && std::isnan(runfolder::to_value(h.max[c]))) continue;  // an earlier run blew up here
    const double metres = runfolder::to_value(v);
    if (std::isnan(metres)) {  // NaN, or a value too large for the field
      h.max[c] = v;
      h.which[c] = number;
      for (std::size_t k = 0; k < nt; ++k) h.exceed[k * n + c] = NAN;
      continue;
    }
    if (h.which[c] == 0 || v > h.max[c]) {
      h.max[c] = v;
      h.which[c] = number;
    }
    // The fields and the thresholds are short decimals; their nearest
    // doubles compare as the decimals do.
    for (std::size_t k = 0; k < nt && metres >= h.thresholds[k]; ++k) h.exceed[k * n + c] += weight;
  }
}

}  // namespace ensemble
