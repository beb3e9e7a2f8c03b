// A plain, stage-by-stage model step written as directly as the scheme reads:
// separate future arrays, one loop per stage, no caching of the source, and
// the level rotation by copying.  Tests compare the optimised stepper with
// it bit for bit.
#pragma once

#include <vector>

#include "base/state.h"

namespace reference {

struct model {
  model(const base::model_config& cfg, const base::model_state& start);
  void step(int it);  // one full step of model time it

  std::vector<double> zb, zp, zf, ub, up, uf, vb, vp, vf, snapshot, umax;
  std::vector<float> wet, depth;
  const base::model_config& cfg;  // coordinates, window, subfaults
  double hmax = 0.0;

 private:
  void wet_and_uplift(int it);
  void momentum();
  void continuity();
  void filter();
  void rotate();
};

}  // namespace reference
