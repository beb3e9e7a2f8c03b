// Vectors of doubles as wide as the instruction set of this copy of the
// kernel: 2 lanes at x86-64-v2 (SSE), 4 at -v3 (AVX2), 8 at -v4 (AVX-512),
// in the compiler's vector extensions; in single precision vectors of
// floats of the same width, twice the lanes.  The physics of a cell (momentum.h,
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
#include <utility>

#include "propagation/select.h"

namespace propagation::SWEEP_KERNEL {

namespace {

// Bytes of a vector register of this copy's instruction set.
#if defined(__AVX512F__)
constexpr int vector_bytes = 64;
#elif defined(__AVX__)
constexpr int vector_bytes = 32;
#else
constexpr int vector_bytes = 16;
#endif

// A register of doubles (the state's precision by default) or of floats
// (single precision, twice the lanes).
constexpr int lanes = vector_bytes / 8;
typedef double vd __attribute__((vector_size(vector_bytes)));
typedef float vs __attribute__((vector_size(vector_bytes)));
typedef std::int64_t vmask __attribute__((vector_size(vector_bytes)));

template <class V>
constexpr bool is_vector = std::is_same_v<V, vd> || std::is_same_v<V, vs>;

// The vector of a precision, and its lanes.
template <class R>
using vec = std::conditional_t<std::is_same_v<R, double>, vd, vs>;
template <class R>
constexpr int lanes_of = vector_bytes / int(sizeof(R));

// The element type of a value type: double of vd, float of vs, itself of a
// scalar.
template <class V>
struct element_of {
  using type = V;
};
template <>
struct element_of<vd> {
  using type = double;
};
template <>
struct element_of<vs> {
  using type = float;
};
template <class V>
using element = typename element_of<V>::type;

// Lanes i .. i + lanes - 1 (or element i) of a row, converted to double
// for a vector or a scalar of doubles.
template <class V>
[[gnu::always_inline]] inline V load(const double* p) {
  if constexpr (is_vector<V>) {
    static_assert(std::is_same_v<V, vd>);
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    return *p;
  }
}
template <class V>
[[gnu::always_inline]] inline V load(const float* p) {
  if constexpr (std::is_same_v<V, vs>) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else if constexpr (std::is_same_v<V, vd>) {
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
    return V(*p);
  }
}
template <class V, class R>
[[gnu::always_inline]] inline void store(R* p, V v) {
  if constexpr (is_vector<V>) {
    static_assert(sizeof(element<V>) == sizeof(R));
    std::memcpy(p, &v, sizeof v);
  } else {
    *p = v;
  }
}

// The first `count` lanes of v (0 < count < lanes) into p .. p + count - 1,
// the memory after them untouched: the last, short vector of a run of cells.
template <class V, class R>
[[gnu::always_inline]] inline void store_first(R* p, V v, int count) {
  static_assert(is_vector<V> && sizeof(element<V>) == sizeof(R));
#if defined(__AVX512F__)
  if constexpr (std::is_same_v<R, double>)
    _mm512_mask_storeu_pd(p, __mmask8((1u << count) - 1u), v);
  else
    _mm512_mask_storeu_ps(p, __mmask16((1u << count) - 1u), v);
#elif defined(__AVX__)
  using M = std::conditional_t<std::is_same_v<R, double>, std::int64_t, std::int32_t>;
  typedef M vm __attribute__((vector_size(vector_bytes)));
  vm lane;
  for (int k = 0; k < lanes_of<R>; ++k) lane[k] = M(k);
  const vm keep = lane < M(count);
  if constexpr (std::is_same_v<R, double>)
    _mm256_maskstore_pd(p, __m256i(keep), v);
  else
    _mm256_maskstore_ps(p, __m256i(keep), v);
#else
  for (int k = 0; k < count; ++k) p[k] = v[k];
#endif
}

// The lanes of v (0.0 or 1.0: wet flags) as floats into p, all of them or
// (Part) the first `count`; exact.
template <bool Part, class V>
[[gnu::always_inline]] inline void store_flags(float* p, V v, int count) {
  if constexpr (!is_vector<V>) {
    *p = float(v);
  } else if constexpr (std::is_same_v<V, vs>) {
    if constexpr (Part)
      store_first(p, v, count);
    else
      store(p, v);
  } else {
    typedef float vh __attribute__((vector_size(vector_bytes / 2)));
    const vh f = __builtin_convertvector(v, vh);
    if constexpr (!Part) {
      std::memcpy(p, &f, sizeof f);
    } else {
#if defined(__AVX512F__)
      _mm256_mask_storeu_ps(p, __mmask8((1u << count) - 1u), f);
#else
      for (int k = 0; k < count; ++k) p[k] = f[k];
#endif
    }
  }
}

// The lanes of `cur` moved up by one, the last lane of `prev` in the first:
// what the cells west of cells i .. i + lanes - 1 hold.
template <class V, std::size_t... K>
[[gnu::always_inline]] inline V shift_in(V prev, V cur, std::index_sequence<K...>) {
  constexpr std::size_t n = sizeof...(K);
  return __builtin_shufflevector(prev, cur, (n - 1 + K)...);
}
template <class V>
[[gnu::always_inline]] inline V shift_in(V prev, V cur) {
  return shift_in(prev, cur, std::make_index_sequence<std::size_t(lanes_of<element<V>>)>{});
}

// x in every lane (V{} + x would turn -0 into +0).
template <class V, class E = element<V>>
[[gnu::always_inline]] inline V splat(E x) {
  if constexpr (is_vector<V>) {
    V v;
    for (int k = 0; k < lanes_of<E>; ++k) v[k] = x;
    return v;
  } else {
    return x;
  }
}

// The column numbers i, i + 1, ... in the value type (exact).
template <class V>
[[gnu::always_inline]] inline V columns(int i) {
  using E = element<V>;
  if constexpr (is_vector<V>) {
    V v;
    for (int k = 0; k < lanes_of<E>; ++k) v[k] = E(k);
    return v + E(i);
  } else {
    return E(i);
  }
}

}  // namespace

}  // namespace propagation::SWEEP_KERNEL
