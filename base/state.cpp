#include "base/state.h"

namespace base {

model_config::model_config() : depth(ngrid) {}

model_state::model_state()
    : zb(ngrid), zp(ngrid),
      ub(ngrid), up(ngrid),
      vb(ngrid), vp(ngrid),
      umax(ngrid), wet(ngrid) {}

}  // namespace base
