#include "base/cpu.h"

namespace base {

int cpu_vector_level() {
#if defined(__x86_64__) && defined(__GNUC__)
  // The features that set the levels apart, named one by one (not every
  // compiler knows the levels by name).
  static const int level = [] {
    __builtin_cpu_init();
    const bool v3 = __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                    __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
                    __builtin_cpu_supports("bmi2");
    const bool v4 = v3 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                    __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
                    __builtin_cpu_supports("avx512vl");
    return v4 ? 4 : v3 ? 3 : 2;
  }();
  return level;
#else
  return 0;
#endif
}

}  // namespace base
