// The maxima a run file's run keeps of every window cell beside the
// running maximum of the sweep: the time at which the largest height was
// reached and the time the wave first arrived (the surface first departed
// from rest by the arrival threshold), both from the filtered surface of
// wet cells at every step.
#pragma once

#include <cmath>
#include <vector>

#include "base/state.h"

namespace output {

class maxima {
 public:
  maxima(const base::model_config& cfg, double arrival_threshold_m);

  // Step it is the first of the next pass.
  void pass_starts(int it) { it0_ = it; }
  // Row j of the pass's step `step`, its filtered surface fz (indexed by
  // column) and the step's wet flags in s.wet.  Rows are handed over by
  // several threads, each row by one.
  void row_done(const base::model_state& s, int step, int j, base::row_surface fz);

  // Per window cell, rows from north to south as in the grid files: the
  // largest height (NaN where never wet), its time and the arrival time
  // (NaN where the wave never arrived), seconds.
  const std::vector<double>& height() const { return height_; }
  const std::vector<double>& time_of_max() const { return tmax_; }
  const std::vector<double>& arrival() const { return arrival_; }

 private:
  const base::model_config& cfg_;
  double threshold_;
  int it0_ = 0;
  std::vector<double> height_, tmax_, arrival_;
  // Per window row (north to south), its cells the wave has not reached
  // yet: a row they have all been reached in skips the arrival test.
  std::vector<int> waiting_;
};

}  // namespace output
