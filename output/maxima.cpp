#include "output/maxima.h"

#include <cfloat>
#include <cmath>

namespace output {

namespace {

// The smallest float not below t (t > 0): for every float x, x >= t exactly
// when x >= at_least(t).
float at_least(double t) {
  if (t > double(FLT_MAX)) return INFINITY;
  const float f = float(t);
  return double(f) < t ? std::nextafter(f, INFINITY) : f;
}

}  // namespace

maxima::maxima(const base::model_config& cfg, bool single, double arrival_threshold_m)
    : cfg_(cfg),
      single_(single),
      threshold_(arrival_threshold_m),
      threshold_f_(at_least(arrival_threshold_m)),
      height_f_(single ? cfg.window.cells() : 0, NAN),
      height_d_(single ? 0 : cfg.window.cells(), NAN),
      tmax_(cfg.window.cells(), never),
      arrival_(cfg.window.cells(), never),
      waiting_(std::size_t(cfg.window.nrow), cfg.window.ncol) {}

namespace {

// Whether a cell takes the step's surface z over the height h kept: where
// it is wet and z is above h (or h is still NaN, never wet) and not NaN
// itself.
template <class R>
[[gnu::always_inline]] inline bool higher(float wet, R z, R h) {
  return (wet >= 0.5f) & !(z <= h) & (z == z);
}

// A wet cell not reached before whose surface departs from rest by the
// threshold (a NaN surface never does).
template <class R>
[[gnu::always_inline]] inline bool arrives(float wet, R z, std::int32_t arrival, R threshold) {
  return (wet >= 0.5f) & (arrival < 0) & (std::fabs(z) >= threshold);
}

// How a loop below keeps a cell's new values: `masked`, where the
// processor has masked vector stores (AVX2 and AVX-512), stores only the
// cells that change (at most steps a vector of cells has none, and its
// values are only read); `select` stores every cell, its new value or the
// one it had, a blend even the oldest vector instructions do.
enum class store { select, masked };

template <store S, class T>
[[gnu::always_inline]] inline void keep(bool change, T& kept, T value) {
  if constexpr (S == store::masked) {
    if (change) kept = value;
  } else {
    kept = change ? value : kept;
  }
}

// The n window cells of one row from its first window column: wet flags,
// filtered surface, and the row's largest heights and their steps.
// Compares and selects only, no arithmetic, so the compiler is free to do
// them a vector at a time: the values kept are bits of the surface.
template <store S, class R>
[[gnu::always_inline]] inline void keep_heights(const float* wet, const R* fz, R* height, std::int32_t* step_of,
                                                int n, std::int32_t step) {
  for (int k = 0; k < n; ++k) {
    const bool up = higher(wet[k], fz[k], height[k]);
    keep<S>(up, height[k], fz[k]);
    keep<S>(up, step_of[k], step);
  }
}

// Both at once, while cells of the row wait for the wave: the largest
// heights as above, and the arrival test, where a cell that arrives takes
// the step.  Returns how many did.
template <store S, class R>
[[gnu::always_inline]] inline int keep_both(const float* wet, const R* fz, R* height, std::int32_t* step_of,
                                            std::int32_t* arrival, int n, std::int32_t step, R threshold) {
  int count = 0;
  for (int k = 0; k < n; ++k) {
    const bool up = higher(wet[k], fz[k], height[k]);
    keep<S>(up, height[k], fz[k]);
    keep<S>(up, step_of[k], step);
    const bool now = arrives(wet[k], fz[k], arrival[k], threshold);
    keep<S>(now, arrival[k], step);
    count += now;
  }
  return count;
}

// The loops of either precision, once for each instruction set: x86-64-v2
// (SSE4.2, the build's baseline), v3 (AVX2) and v4 (AVX-512), of which a
// call takes the widest the processor has (GCC's function multiversioning).
// Restrict: the rows of the five arrays never overlap, which the compiler
// could not otherwise know.
#define MAXIMA_LOOPS(TARGET, S)                                                                                   \
  TARGET void heights(const float* __restrict wet, const float* __restrict fz, float* __restrict h,            \
                      std::int32_t* __restrict t, int n, std::int32_t step) {                                   \
    keep_heights<S>(wet, fz, h, t, n, step);                                                                    \
  }                                                                                                             \
  TARGET void heights(const float* __restrict wet, const double* __restrict fz, double* __restrict h,          \
                      std::int32_t* __restrict t, int n, std::int32_t step) {                                   \
    keep_heights<S>(wet, fz, h, t, n, step);                                                                    \
  }                                                                                                             \
  TARGET int both(const float* __restrict wet, const float* __restrict fz, float* __restrict h,                \
                  std::int32_t* __restrict t, std::int32_t* __restrict a, int n, std::int32_t step, float thr) { \
    return keep_both<S>(wet, fz, h, t, a, n, step, thr);                                                        \
  }                                                                                                             \
  TARGET int both(const float* __restrict wet, const double* __restrict fz, double* __restrict h,              \
                  std::int32_t* __restrict t, std::int32_t* __restrict a, int n, std::int32_t step,             \
                  double thr) {                                                                                 \
    return keep_both<S>(wet, fz, h, t, a, n, step, thr);                                                        \
  }

#if defined(__x86_64__) && !defined(__AVX2__) && !defined(__clang__)  // Clang lacks the levels by name
MAXIMA_LOOPS(__attribute__((target("default"))), store::select)
MAXIMA_LOOPS(__attribute__((target("arch=x86-64-v3"))), store::masked)
MAXIMA_LOOPS(__attribute__((target("arch=x86-64-v4"))), store::masked)
#elif defined(__AVX2__)
MAXIMA_LOOPS(, store::masked)
#else
MAXIMA_LOOPS(, store::select)
#endif
#undef MAXIMA_LOOPS

}  // namespace

void maxima::row_done(const base::model_state& s, int step, int j, base::row_surface fz) {
  const base::window& w = cfg_.window;
  const std::int32_t it = it0_ + step;
  const std::size_t row = w.file_offset(w.iw, j);
  const float* wet = s.wet.data() + cfg_.grid.at(w.iw, j);
  const int n = w.ie - w.iw + 1;
  std::int32_t *tm = tmax_.data() + row, *a = arrival_.data() + row;
  int& waiting = waiting_[std::size_t(w.jn - j)];
  if (single_) {
    float* h = height_f_.data() + row;
    if (waiting > 0)
      waiting -= both(wet, fz.f + w.iw, h, tm, a, n, it, threshold_f_);
    else
      heights(wet, fz.f + w.iw, h, tm, n, it);
  } else {
    double* h = height_d_.data() + row;
    if (waiting > 0)
      waiting -= both(wet, fz.d + w.iw, h, tm, a, n, it, threshold_);
    else
      heights(wet, fz.d + w.iw, h, tm, n, it);
  }
}

std::vector<double> maxima::height() const {
  if (!single_) return height_d_;
  return std::vector<double>(height_f_.begin(), height_f_.end());
}

std::vector<double> maxima::seconds(const std::vector<std::int32_t>& steps) const {
  std::vector<double> t(steps.size());
  for (std::size_t k = 0; k < steps.size(); ++k) t[k] = steps[k] == never ? NAN : cfg_.grid.time_of(steps[k]);
  return t;
}

std::vector<double> maxima::time_of_max() const { return seconds(tmax_); }
std::vector<double> maxima::arrival() const { return seconds(arrival_); }

}  // namespace output
