// Choices without branches, for a number and a bool or for a vector of
// numbers and its mask (lanes.h): the physics templates of momentum.h and
// continuity.h use them, so one source serves one cell or a vector of them.
// Always inlined, so that no copy of the kernel shares code with another.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace propagation {

// The number type of a value type: itself for a scalar, the element of a
// vector (double or float).
template <class V>
struct scalar_of {
  using type = V;
};
template <class V>
  requires requires(V v) { v[0]; }
struct scalar_of<V> {
  using type = std::remove_cvref_t<decltype(std::declval<V>()[0])>;
};
template <class V>
using scalar = typename scalar_of<V>::type;

// a where the mask (or bool) m is set, else b: a choice, no arithmetic.
template <class M, class V>
[[gnu::always_inline]] inline V pick(M m, V a, V b) {
  return m ? a : b;
}
template <class M>
[[gnu::always_inline]] inline double pick(M m, double a, double b) {
  return bool(m) ? a : b;
}

// v where m is set, else +0.0, bit by bit (no branch for a bool either).
template <class M, class V>
[[gnu::always_inline]] inline V keep(M m, V v) {
  if constexpr (std::is_same_v<V, double>) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits &= -std::uint64_t(bool(m));
    double r;
    std::memcpy(&r, &bits, sizeof r);
    return r;
  } else if constexpr (std::is_same_v<V, float>) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits &= -std::uint32_t(bool(m));
    float r;
    std::memcpy(&r, &bits, sizeof r);
    return r;
  } else {
    return V(decltype(m)(v) & m);
  }
}

}  // namespace propagation
