// Momentum: the linear long-wave equations without advection, Coriolis or
// friction, leapfrogged over 2 dt:  u(t+1) = u(t-1) - 2 dt g dz/dx.
#include <cmath>

#include "propagation/stages.h"

namespace propagation {

using driver::at;

double row_spacing(float lat) {
  // 0.01745328 (single) is slightly below pi/180; kept as the model has it.
  const float a = 0.01745328f * lat;
  const float c = std::cos(a);
  return double((111111.76f * c) * driver::spacing);
}

metrics make_metrics(const driver::model_state& s) {
  metrics m;
  for (int j = 1; j <= driver::ncells; ++j) {
    m.dx[j] = row_spacing(s.lat[j]);
    m.cx[j] = 2.0 / m.dx[j];
  }
  return m;
}

// A face between a wet and a dry cell opens only when the water stands
// strictly higher on the wet side, so water runs onto dry ground downhill
// and never leaves a dry cell; a face between two dry cells stays shut.
static inline bool face_open(float wlow, float whigh, double slope) {
  if (wlow == 1.0f) {
    if (whigh == 1.0f) return true;
    if (whigh == 0.0f) return slope < 0.0;
    return false;
  }
  if (wlow == 0.0f && whigh == 1.0f) return slope > 0.0;
  return false;
}

void momentum(driver::model_state& s, const metrics& m, int j0, int j1) {
  const double* zp = s.zp.data();
  const float* wet = s.wet.data();
  for (int j = j0; j <= j1; ++j) {
    const double dx = m.dx[j];
    for (int i = 1; i <= driver::ncells; ++i) {
      const std::size_t c = at(i, j);
      // East face, toward cell (i+1, j).
      const double gx = ((zp[c + 1] - zp[c]) * g) / dx;
      s.uf[c] = face_open(wet[c], wet[c + 1], gx) ? s.ub[c] - 2.0 * gx : 0.0;
      // North face, toward cell (i, j+1).
      const double gy = ((zp[c + driver::nx] - zp[c]) * g) / dy;
      s.vf[c] = face_open(wet[c], wet[c + driver::nx], gy) ? s.vb[c] - 2.0 * gy : 0.0;
    }
  }
}

}  // namespace propagation
