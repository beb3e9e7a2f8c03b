#include "propagation/wet.h"

#include "propagation/constants.h"

namespace propagation {

void refresh_wet_row(const base::model_config& cfg, base::model_state& s, int j, const double* zp) {
  wet_flags_of_row(cfg, s.wet.data(), j, zp);
}

void refresh_wet_row(const base::model_config& cfg, base::model_state& s, int j, const float* zp) {
  wet_flags_of_row(cfg, s.wet.data(), j, zp);
}

void refresh_wet(const base::model_config& cfg, base::model_state& s) {
  const auto& w = cfg.window;
  // Rows of the window shared out among the threads; each cell is written
  // by one thread only.
#pragma omp parallel for schedule(static)
  for (int j = w.js; j <= w.jn; ++j) {
    if (s.is_single())
      refresh_wet_row(cfg, s, j, s.single.zp.data());
    else
      refresh_wet_row(cfg, s, j, s.zp.data());
  }
}

}  // namespace propagation
