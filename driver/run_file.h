// A run from a run file (runfolder/run_file.h): the grid and its depths from
// the relief, the step from the stability limit, the window and the sponge,
// the source, and the outputs the file asks for.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/state.h"
#include "driver/run.h"
#include "propagation/sweep.h"
#include "runfolder/run_file.h"

namespace driver {

// The largest stable step of the leapfrog on a grid and the cell that sets
// it: c dt sqrt(1/dx^2 + 1/dy^2) <= 1/2 on every wet cell, c = sqrt(g h)
// the long-wave speed of its still-water depth h.  Half the limit of the
// staggered leapfrog, as every variable is held at every time level (the
// leapfrog spans 2 dt); a run at 0.5 of the plain limit blows up.
struct stability {
  double limit_s = 0;
  int i = 0, j = 0;     // the cell that sets it
  double depth_m = 0;   // its depth
};
stability stable_step(const base::model_config& cfg, const propagation::metrics& m);

// The step a run uses: `asked` when given (refused above the limit, the
// message naming `file`, the key, the limit and the cell), else the
// limit times `safety`, rounded down to a whole fraction of the snapshot
// interval when there is one and to a tenth of a second otherwise.
double choose_step(const base::model_config& cfg, const stability& st, const runfolder::run_file& rf);

// A whole run of the run file `file`: returns the exit status (0 done, 2
// after a message on `err` naming what failed).
int run_file(const std::filesystem::path& file, std::FILE* out, std::FILE* err, const run_options& options = {});

}  // namespace driver
