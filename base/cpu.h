// The x86-64 instruction-set level of the processor the program runs on,
// for the routines built once per level (the sweep's kernel, the source's
// vectorised dislocation): 2 (x86-64-v2), 3 (AVX2, FMA, BMI) or 4
// (AVX-512 F, BW, CD, DQ, VL); 0 on another architecture or compiler.
#pragma once

namespace base {

int cpu_vector_level();

}  // namespace base
