// The time loop: 6001 one-second leapfrog steps, each running the source,
// momentum, continuity and damping/filter stages, printing a progress line,
// writing a snapshot every ten steps and rotating the time levels.
#pragma once

#include <cstdio>
#include <filesystem>

#include "driver/state.h"
#include "propagation/stages.h"
#include "source/kinematic.h"

namespace propagation {

// Progress line "T(s):  NNNN.N max height: NNNNNN.NNN" with CR LF (36 bytes).
void progress_line(char* out, int it, double hmax);

// Stages 1-4 of step it (source, momentum, continuity, damping/filter/
// maxima); returns the raised running maximum.
double advance(driver::model_state& s, const metrics& m, source::kinematic_source& src,
               int it, double hmax);

// Stage 7: the new previous level is the filtered present one, the new
// present level the damped future one.
void rotate_levels(driver::model_state& s);

// Runs steps 0..last_step (6000 in a real run; tests may stop earlier) and
// returns the running maximum.  Progress lines go to `out`, snapshots to dir.
double time_loop(driver::model_state& s, source::kinematic_source& src,
                 const std::filesystem::path& dir, std::FILE* out, int last_step);

}  // namespace propagation
