// The maxima a run file's run keeps of every window cell beside the
// running maximum of the sweep: the time at which the largest height was
// reached and the time the wave first arrived (the surface first departed
// from rest by the arrival threshold), both from the filtered surface of
// wet cells at every step.
#pragma once

#include <cstdint>
#include <vector>

#include "base/state.h"

namespace output {

class maxima {
 public:
  // `single`: the state advances in single precision, and the sweep hands
  // over its rows of the surface as floats.
  maxima(const base::model_config& cfg, bool single, double arrival_threshold_m);

  // Step it is the first of the next pass.
  void pass_starts(int it) { it0_ = it; }
  // Row j of the pass's step `step`, its filtered surface fz (indexed by
  // column, in the precision given to the constructor) and the step's wet
  // flags in s.wet.  Rows are handed over by several threads, each row by
  // one.
  void row_done(const base::model_state& s, int step, int j, base::row_surface fz);

  // Per window cell, rows from north to south as in the grid files: the
  // largest height (NaN where never wet), its time and the arrival time
  // (NaN where the wave never arrived), seconds.
  std::vector<double> height() const;
  std::vector<double> time_of_max() const;
  std::vector<double> arrival() const;

 private:
  std::vector<double> seconds(const std::vector<std::int32_t>& steps) const;

  const base::model_config& cfg_;
  bool single_;
  double threshold_;
  // The smallest float at least the threshold: a float surface departs by
  // the threshold exactly when it departs by this.
  float threshold_f_;
  int it0_ = 0;
  // The largest heights in the state's precision (the other vector stays
  // empty): the double of the largest float is the largest of the doubles.
  std::vector<float> height_f_;
  std::vector<double> height_d_;
  // The steps of the largest height and of the arrival; `never` until then.
  // Turned into seconds with the grid's time_of only when read.
  static constexpr std::int32_t never = -1;
  std::vector<std::int32_t> tmax_, arrival_;
  // Per window row (north to south), its cells the wave has not reached
  // yet: a row they have all been reached in skips the arrival test.
  std::vector<int> waiting_;
};

}  // namespace output
