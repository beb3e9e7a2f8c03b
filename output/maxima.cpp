#include "output/maxima.h"

namespace output {

maxima::maxima(const base::model_config& cfg, double arrival_threshold_m)
    : cfg_(cfg),
      threshold_(arrival_threshold_m),
      height_(cfg.window.cells(), NAN),
      tmax_(cfg.window.cells(), NAN),
      arrival_(cfg.window.cells(), NAN) {}

void maxima::row_done(const base::model_state& s, int step, int j, base::row_surface fz) {
  const base::window& w = cfg_.window;
  const double t = cfg_.grid.time_of(it0_ + step);
  const float* wet = s.wet.data() + cfg_.grid.at(0, j);
  const std::size_t row = w.file_offset(w.iw, j);
  for (int i = w.iw; i <= w.ie; ++i) {
    if (!(wet[i] >= 0.5f)) continue;
    const std::size_t c = row + std::size_t(i - w.iw);
    const double z = fz[i];
    // A NaN height never counts (the comparisons fail).
    if (!(z <= height_[c])) {
      if (!std::isnan(z)) {
        height_[c] = z;
        tmax_[c] = t;
      }
    }
    if (std::isnan(arrival_[c]) && std::fabs(z) >= threshold_) arrival_[c] = t;
  }
}

}  // namespace output
