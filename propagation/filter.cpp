// Closing pass of a step: sponge bands between the window and the domain edge
// absorb outgoing waves; the Robert-Asselin filter damps the computational
// mode of the leapfrog; z2 and the maxima follow.
#include <limits>

#include "propagation/stages.h"

namespace propagation {

using driver::at;
using driver::ncells;

double damp_filter_maxima(driver::model_state& s, int j0, int j1) {
  const driver::window_record& w = s.window;
  const int nbe = w.nbe, nbw = w.nbw, nbn = w.nbn, nbs = w.nbs;
  const double c = filter_c;
  double top = -std::numeric_limits<double>::infinity();
  for (int j = j0; j <= j1; ++j) {
    for (int i = 1; i <= ncells; ++i) {
      const std::size_t k = at(i, j);
      double zf = s.zf[k], uf = s.uf[k], vf = s.vf[k];
      // The factor falls linearly toward the domain edge; multiply first,
      // then divide, so that the window edge (factor n/n) stays as it is up
      // to one rounding.  A band of width 0 or less damps nothing.
      if (nbe > 0 && i >= ncells - nbe) {
        zf = (zf * double(ncells - i)) / double(nbe);
        uf = (uf * double(ncells - i)) / double(nbe);
      }
      if (nbw > 0 && i <= nbw) {
        zf = (zf * double(i)) / double(nbw);
        uf = (uf * double(i)) / double(nbw);
      }
      if (nbn > 0 && j >= ncells - nbn) {
        zf = (zf * double(ncells - j)) / double(nbn);
        vf = (vf * double(ncells - j)) / double(nbn);
      }
      if (nbs > 0 && j <= nbs) {
        zf = (zf * double(j)) / double(nbs);
        vf = (vf * double(j)) / double(nbs);
      }
      s.zf[k] = zf;
      s.uf[k] = uf;
      s.vf[k] = vf;

      double up = s.up[k], vp = s.vp[k], zp = s.zp[k];
      up = ((uf - (up + up)) + s.ub[k]) * c + up;
      vp = ((vf - (vp + vp)) + s.vb[k]) * c + vp;
      zp = ((zf - (zp + zp)) + s.zb[k]) * c + zp;
      s.up[k] = up;
      s.vp[k] = vp;
      s.zp[k] = zp;

      const float wet = s.wet[k];
      const double z2 = wet >= 0.5f ? zp : double(-(s.depth[k] / 1000.0f));
      s.z2[k] = z2;
      if (wet > 0.5f && zp > top) top = zp;
      if (z2 > s.umax[k]) s.umax[k] = z2;
    }
  }
  return top;
}

void rotate(driver::model_state& s, int j0, int j1) {
  for (int j = j0; j <= j1; ++j) {
    for (int i = 1; i <= ncells; ++i) {
      const std::size_t k = at(i, j);
      s.ub[k] = s.up[k];
      s.up[k] = s.uf[k];
      s.vb[k] = s.vp[k];
      s.vp[k] = s.vf[k];
      s.zb[k] = s.zp[k];
      s.zp[k] = s.zf[k];
    }
  }
}

}  // namespace propagation
