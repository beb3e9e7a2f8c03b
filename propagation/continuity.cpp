// Continuity: dz/dt = -div(D u), leapfrogged over 2 dt, with first-order
// upwind fluxes.  Each flux takes the total depth D = depth + z of the cell
// the flow comes from, weighted by that cell's wet flag, so a dry cell never
// gives water away.  D is not clamped: a wet cell below its sea floor gives a
// flux against the velocity.
#include "propagation/stages.h"

namespace propagation {

using driver::at;

void continuity(driver::model_state& s, const metrics& m, int j0, int j1) {
  const double* zp = s.zp.data();
  const float* wet = s.wet.data();
  const float* depth = s.depth.data();
  // Upwind weight of a cell: (depth + z) x wet, in this order.
  auto weight = [&](std::size_t c) { return (double(depth[c]) + zp[c]) * double(wet[c]); };
  const int ja = j0 < 2 ? 2 : j0, jb = j1 > 799 ? 799 : j1;
  for (int j = ja; j <= jb; ++j) {
    const double cx = m.cx[j];
    for (int i = 2; i <= 799; ++i) {
      const std::size_t c = at(i, j);
      const std::size_t e = c + 1, w = c - 1, n = c + driver::nx, so = c - driver::nx;
      const double ue = s.up[c], uw = s.up[w], vn = s.vp[c], vs = s.vp[so];
      const double fe = ue >= 0.0 ? weight(c) * ue : weight(e) * ue;
      const double fw = uw >= 0.0 ? weight(w) * uw : weight(c) * uw;
      const double fn = vn >= 0.0 ? weight(c) * vn : weight(n) * vn;
      const double fs = vs >= 0.0 ? weight(so) * vs : weight(c) * vs;
      s.zf[c] = (s.zb[c] - (fe - fw) * cx) - (fn - fs) * cy;
    }
  }
}

}  // namespace propagation
