#include "driver/model.h"

#include <utility>

#include "runfolder/seafloor.h"

namespace driver {

using base::model_config;
using base::model_state;

void use_control(model_config& cfg, runfolder::control_record control) {
  cfg.window = control.window;
  cfg.subfaults = std::move(control.subfaults);
}

void prepare(model_config& cfg, const std::vector<float>& depths) {
  const base::grid& g = cfg.grid;
  for (int i = 1; i <= g.ncol(); ++i)
    for (int j = 1; j <= g.nrow(); ++j)
      // The record runs column by column, latitude fastest.
      cfg.depth[g.at(i, j)] = depths[runfolder::seafloor_index(i, j)];
}

void initialise(const model_config& cfg, model_state& s) {
  const base::grid& g = cfg.grid;
  for (int i = 1; i <= g.ncol(); ++i) {
    for (int j = 1; j <= g.nrow(); ++j) {
      const std::size_t c = g.at(i, j);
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
