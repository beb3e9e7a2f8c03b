// The run driver: reads the inputs, builds the initial state, writes the
// initial grids, runs the time loop and writes the maximum heights.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>

#include "base/state.h"
#include "propagation/sweep.h"

namespace driver {

// How a run goes about its work (never what it computes).
struct run_options {
  std::FILE* timing = nullptr;  // when given, the wall time of each part of the run goes there
  int vector_level = propagation::best_vector_level();  // the sweep's kernel
};

// The options the program's environment asks for: TSUNAMI_TIMING=1 (the
// wall times on `err`) and TSUNAMI_ISA=x86-64-v2|v3|v4 (a lower vector
// instruction set for the sweep than the best the processor has, to compare
// them; never a higher one).  Nothing, after a message on `err`, for an
// unknown instruction set.
std::optional<run_options> options_from_environment(std::FILE* err);

// A whole run in `dir`: returns the exit status, 0 after a complete run and
// 2 after a failed file operation (with a diagnostic on `err`).  Tests may
// stop the loop after `last_step`; the program always runs to step 6000.
int run(const std::filesystem::path& dir, std::FILE* out, std::FILE* err, int last_step = base::nsteps,
        const run_options& options = {});

}  // namespace driver
