// A plain, stage-by-stage model step written as directly as the scheme reads:
// separate future arrays, one loop per stage, no caching of the source, and
// the level rotation by copying.  It takes every size, spacing and time from
// the grid record of the configuration (any ncol x nrow, any dt) and both
// forms of the continuity.  Tests compare the optimised stepper with it bit
// for bit.
#pragma once

#include <vector>

#include "base/state.h"

namespace reference {

struct model {
  // Throws std::invalid_argument for a configuration whose source reaches
  // only part of the window (source_reach > 0): the uplift here lands on
  // every wet window cell.
  model(const base::model_config& cfg, const base::model_state& start);
  void step(int it);  // one full step, of model time it * dt

  std::vector<double> zb, zp, zf, ub, up, uf, vb, vp, vf, snapshot, umax;
  std::vector<float> wet, depth;
  const base::model_config& cfg;  // grid record, coordinates, window, subfaults
  double hmax = 0.0;

 private:
  void wet_and_uplift(int it);
  void momentum();
  void continuity();
  void open_edge();
  void filter();
  void window_output();
  void rotate();

  // Per row j (0..nrow+1): the east-west spacing and 2 dt / dx; spherical
  // form: the north and south face coefficients; 2 dt f at the row's u and
  // v faces.  North-south spacing, its 2 dt / dy and 2 dt.
  std::vector<double> dx_, cx_, cn_, cs_, fu_, fv_;
  double dy_ = 0, cy_ = 0, two_dt_ = 0;
};

}  // namespace reference
