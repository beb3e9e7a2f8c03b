#include "propagation/wet.h"

#include "propagation/constants.h"

namespace propagation {

void refresh_wet_row(const base::model_config& cfg, base::model_state& s, int j, const double* zp) {
  const auto& w = cfg.window;
  if (j < w.js || j > w.jn) return;
  for (int i = w.iw; i <= w.ie; ++i) {
    const std::size_t c = cfg.grid.at(i, j);
    // The column of a wet cell exceeds 0.1 m.
    const double h = double(cfg.depth[c]) + zp[c];
    s.wet[c] = h <= wet_threshold ? 0.0f : 1.0f;
  }
}

void refresh_wet_row(const base::model_config& cfg, base::model_state& s, int j, const float* zp) {
  const auto& w = cfg.window;
  if (j < w.js || j > w.jn) return;
  for (int i = w.iw; i <= w.ie; ++i) {
    const std::size_t c = cfg.grid.at(i, j);
    const float h = cfg.depth[c] + zp[c];
    s.wet[c] = h <= float(wet_threshold) ? 0.0f : 1.0f;
  }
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
