#include "driver/state.h"

namespace driver {

model_state::model_state()
    : zb(ngrid), zp(ngrid), zf(ngrid),
      ub(ngrid), up(ngrid), uf(ngrid),
      vb(ngrid), vp(ngrid), vf(ngrid),
      z2(ngrid), umax(ngrid), wet(ngrid), depth(ngrid),
      htmp(1000000) {}

}  // namespace driver
