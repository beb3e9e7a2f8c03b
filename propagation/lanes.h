// Vectors of doubles as wide as the instruction set of this copy of the
// kernel: 2 lanes at x86-64-v2 (SSE), 4 at -v3 (AVX2), 8 at -v4 (AVX-512),
// in the compiler's vector extensions.  The physics of a cell (momentum.h,
// continuity.h, filter.h) is written once, as templates over the value type,
// and runs on a double for one cell or on a vector `vd` for `lanes` cells
// with the same operations in the same order: every lane gets the bits the
// double would.  A comparison of vectors gives a mask, -1 (all bits) or 0 in
// each lane, as the comparison of doubles gives a bool; `pick` and `keep`
// (select.h) take either.  Only included by sweep_row.h, inside the
// kernel's copy: the width follows the instruction set it is compiled for.
#pragma once

#ifndef SWEEP_KERNEL
#error "SWEEP_KERNEL names the namespace of this copy of the kernel"
#endif

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "propagation/select.h"

namespace propagation::SWEEP_KERNEL {

namespace {

#if defined(__AVX512F__)
constexpr int lanes = 8;
#elif defined(__AVX__)
constexpr int lanes = 4;
#else
constexpr int lanes = 2;
#endif

typedef double vd __attribute__((vector_size(8 * lanes)));
typedef std::int64_t vmask __attribute__((vector_size(8 * lanes)));

template <class V>
constexpr bool is_vector = std::is_same_v<V, vd>;

// Lanes i .. i + lanes - 1 (or element i) of a row, converted to double.
template <class V>
[[gnu::always_inline]] inline V load(const double* p) {
  if constexpr (is_vector<V>) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    return *p;
  }
}
template <class V>
[[gnu::always_inline]] inline V load(const float* p) {
  if constexpr (is_vector<V>) {
    // The widening in one instruction (the compiler's own conversion of a
    // vector splits it at some widths); at AVX-512 in its masked form with
    // every lane kept, which the compiler's headers define without an
    // undefined operand (the plain form draws a false warning).
#if defined(__AVX512F__)
    return _mm512_maskz_cvtps_pd(__mmask8(0xff), _mm256_loadu_ps(p));
#elif defined(__AVX__)
    return _mm256_cvtps_pd(_mm_loadu_ps(p));
#else
    return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))));
#endif
  } else {
    return double(*p);
  }
}
template <class V>
[[gnu::always_inline]] inline void store(double* p, V v) {
  if constexpr (is_vector<V>)
    std::memcpy(p, &v, sizeof v);
  else
    *p = v;
}

// The lanes of `cur` moved up by one, the last lane of `prev` in the first:
// what the cells west of cells i .. i + lanes - 1 hold.
[[gnu::always_inline]] inline vd shift_in(vd prev, vd cur) {
#if defined(__AVX512F__)
  return __builtin_shufflevector(prev, cur, 7, 8, 9, 10, 11, 12, 13, 14);
#elif defined(__AVX__)
  return __builtin_shufflevector(prev, cur, 3, 4, 5, 6);
#else
  return __builtin_shufflevector(prev, cur, 1, 2);
#endif
}

// The column numbers i, i + 1, ... as doubles (exact).
template <class V>
[[gnu::always_inline]] inline V columns(int i) {
  if constexpr (is_vector<V>) {
    vd v;
    for (int k = 0; k < lanes; ++k) v[k] = double(k);
    return v + double(i);
  } else {
    return double(i);
  }
}

}  // namespace

}  // namespace propagation::SWEEP_KERNEL
