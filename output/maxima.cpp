#include "output/maxima.h"

namespace output {

maxima::maxima(const base::model_config& cfg, double arrival_threshold_m)
    : cfg_(cfg),
      threshold_(arrival_threshold_m),
      height_(cfg.window.cells(), NAN),
      tmax_(cfg.window.cells(), NAN),
      arrival_(cfg.window.cells(), NAN),
      waiting_(std::size_t(cfg.window.nrow), cfg.window.ncol) {}

namespace {

// The n window cells of one row from its first window column: wet flags,
// filtered surface, and the row's largest heights, their times and, while
// `waiting` of its cells have not seen the wave, the arrival times.  A NaN
// height never counts (the comparisons fail).
template <class R>
void update_row(const float* wet, const R* fz, double* height, double* tmax, double* arrival, int n, double t,
                double threshold, int& waiting) {
  for (int k = 0; k < n; ++k) {
    if (!(wet[k] >= 0.5f)) continue;
    const double z = double(fz[k]);
    if (!(z <= height[k]) && !std::isnan(z)) {
      height[k] = z;
      tmax[k] = t;
    }
    if (waiting > 0 && std::isnan(arrival[k]) && std::fabs(z) >= threshold) {
      arrival[k] = t;
      --waiting;
    }
  }
}

}  // namespace

void maxima::row_done(const base::model_state& s, int step, int j, base::row_surface fz) {
  const base::window& w = cfg_.window;
  const double t = cfg_.grid.time_of(it0_ + step);
  const std::size_t row = w.file_offset(w.iw, j);
  const float* wet = s.wet.data() + cfg_.grid.at(w.iw, j);
  const int n = w.ie - w.iw + 1;
  double *h = height_.data() + row, *tm = tmax_.data() + row, *a = arrival_.data() + row;
  int& waiting = waiting_[std::size_t(w.jn - j)];
  if (fz.d)
    update_row(wet, fz.d + w.iw, h, tm, a, n, t, threshold_, waiting);
  else
    update_row(wet, fz.f + w.iw, h, tm, a, n, t, threshold_, waiting);
}

}  // namespace output
