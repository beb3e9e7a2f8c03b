// The run driver: reads the inputs, builds the initial state, writes the
// initial grids, runs the time loop and writes the maximum heights.
#pragma once

#include <cstdio>
#include <filesystem>

#include "base/state.h"

namespace driver {

// A whole run in `dir`: returns the exit status, 0 after a complete run and
// 2 after a failed file operation (with a diagnostic on `err`).  Tests may
// stop the loop after `last_step`; the program always runs to step 6000.
int run(const std::filesystem::path& dir, std::FILE* out, std::FILE* err,
        int last_step = base::nsteps);

}  // namespace driver
