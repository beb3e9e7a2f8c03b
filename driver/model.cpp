#include "driver/model.h"

#include <utility>

#include "runfolder/seafloor.h"

namespace driver {

using base::at;
using base::model_config;
using base::model_state;
using base::ncells;
using base::spacing;

void use_control(model_config& cfg, runfolder::control_record control) {
  cfg.window = control.window;
  cfg.subfaults = std::move(control.subfaults);
}

void prepare(model_config& cfg, const std::vector<float>& depths) {
  for (int i = 1; i <= ncells; ++i) {
    for (int j = 1; j <= ncells; ++j) {
      cfg.lat[j] = float(j) * spacing + 20.0f;
      // The record runs column by column, latitude fastest.
      cfg.depth[at(i, j)] = depths[runfolder::seafloor_index(i, j)];
    }
    cfg.lon[i] = float(i) * spacing + 120.0f;
  }
}

void initialise(const model_config& cfg, model_state& s) {
  for (int i = 1; i <= ncells; ++i) {
    for (int j = 1; j <= ncells; ++j) {
      const std::size_t c = at(i, j);
      s.umax[c] = 0.0;
      s.up[c] = s.ub[c] = s.vp[c] = s.vb[c] = 0.0;
      const float d = cfg.depth[c];
      if (d <= 0.0f) {
        // Land: the surface starts at the land's own height, so the water
        // column depth + surface is zero.  +0.0 gives a surface of -0.0.
        s.wet[c] = 0.0f;
        s.zp[c] = s.zb[c] = double(-d);
      } else {
        // Sea, and also a depth that is not a number.
        s.wet[c] = 1.0f;
        s.zp[c] = s.zb[c] = 0.0;
      }
    }
  }
}

}  // namespace driver
