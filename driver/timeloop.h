// The time loop: 6001 one-second leapfrog steps, each running the wet-flag
// stage, the source stage and the propagation sweep, printing a progress
// line, writing a snapshot every ten steps and rotating the time levels.
#pragma once

#include <cstdio>
#include <filesystem>

#include "base/state.h"
#include "propagation/stages.h"
#include "source/kinematic.h"

namespace driver {

// Progress line "T(s):  NNNN.N max height: NNNNNN.NNN" with CR LF (36 bytes).
void progress_line(char* out, int it, double hmax);

// Advances a model state step by step, keeping what the steps share: the
// metrics, the scratch rows, the source and the running maximum.
class stepper {
 public:
  explicit stepper(base::model_state& s,
                   std::size_t source_budget = source::kinematic_source::default_budget);
  // Runs step it() and moves on to the next.  When z2 is given it receives
  // the snapshot surface of the window (rows north to south).
  void step(double* z2 = nullptr);
  int it() const { return it_; }
  double hmax() const { return hmax_; }
  const source::kinematic_source& source() const { return src_; }
  // Wall time so far in the source stage and in the propagation sweep.
  double source_seconds() const { return source_s_; }
  double sweep_seconds() const { return sweep_s_; }

 private:
  base::model_state& s_;
  propagation::metrics m_;
  propagation::sweep_workspace ws_;
  source::kinematic_source src_;
  int it_ = 0;
  double hmax_ = 0.0;
  double source_s_ = 0.0, sweep_s_ = 0.0;
};

// Runs steps 0..last_step (6000 in a real run; tests may stop earlier) and
// returns the running maximum.  Progress lines go to `out`, snapshots to dir;
// when `timing` is given, the wall time of each part of the loop goes there.
double time_loop(base::model_state& s, const std::filesystem::path& dir, std::FILE* out,
                 int last_step, std::FILE* timing = nullptr);

}  // namespace driver
