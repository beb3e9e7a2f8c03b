// Kernel ua: the part of Okada (1992) that is the full-space solution of a
// finite rectangular source, taken by dc3d for both the real and the image
// source.  Elements 1-3 are the displacement terms of Table 6 (f^A), 4-12 the
// x, y and z derivatives of Tables 7, 8 and 9.
//
// Every product and quotient is written in the order of the tables, grouped
// from the left (a/b*c is (a/b)*c); C++ precedence and associativity give the
// same grouping, so the expressions below fix the rounding of each term.

#include "source/deformation/dc3d.h"

namespace source::deformation {

namespace {
constexpr double pi2 = 6.283185307179586;
}

void ua(const okada_context& ctx, double xi, double et, double q, double disl1, double disl2,
        double disl3, double u[12], bool derivatives) {
  const c0& k = ctx.c0;
  const c2& c = ctx.c2;
  const double alp1 = k.alp1, alp2 = k.alp2, sd = k.sd, cd = k.cd;
  const double xi2 = c.xi2, q2 = c.q2, r = c.r, r3 = c.r3;
  const double ytil = c.ytil, dtil = c.dtil, theta = c.theta;
  const double alx = c.alx, ale = c.ale, x11 = c.x11, y11 = c.y11, y32 = c.y32;
  const double ey = c.ey, ez = c.ez, fy = c.fy, fz = c.fz, gy = c.gy, gz = c.gz;
  const double hy = c.hy, hz = c.hz;

  // Without the derivatives only the displacement, u[0..2], is formed: the
  // same expressions, the other nine left unwritten.
  const int n = derivatives ? 12 : 3;
  for (int i = 0; i < n; ++i) u[i] = 0.0;
  const double xy = xi * y11;
  const double qx = q * x11;
  const double qy = q * y11;
  double du[12];

  // A component of exactly zero is skipped: it adds nothing and costs nothing.
  if (disl1 != 0.0) {  // strike slip
    du[0] = theta / 2.0 + alp2 * xi * qy;
    du[1] = alp2 * q / r;
    du[2] = alp1 * ale - alp2 * q * qy;
    if (derivatives) {
      du[3] = -alp1 * qy - alp2 * xi2 * q * y32;
      du[4] = -alp2 * xi * q / r3;
      du[5] = alp1 * xy + alp2 * xi * q2 * y32;
      du[6] = alp1 * xy * sd + alp2 * xi * fy + (dtil / 2.0) * x11;
      du[7] = alp2 * ey;
      du[8] = alp1 * (cd / r + qy * sd) - alp2 * q * fy;
      du[9] = alp1 * xy * cd + alp2 * xi * fz + (ytil / 2.0) * x11;
      du[10] = alp2 * ez;
      du[11] = -alp1 * (sd / r - qy * cd) - alp2 * q * fz;
    }
    for (int i = 0; i < n; ++i) u[i] = u[i] + disl1 / pi2 * du[i];
  }
  if (disl2 != 0.0) {  // dip slip
    du[0] = alp2 * q / r;
    du[1] = theta / 2.0 + alp2 * et * qx;
    du[2] = alp1 * alx - alp2 * q * qx;
    if (derivatives) {
      du[3] = -alp2 * xi * q / r3;
      du[4] = -qy / 2.0 - alp2 * et * q / r3;
      du[5] = alp1 / r + alp2 * q2 / r3;
      du[6] = alp2 * ey;
      du[7] = alp1 * dtil * x11 + (xy / 2.0) * sd + alp2 * et * gy;
      du[8] = alp1 * ytil * x11 - alp2 * q * gy;
      du[9] = alp2 * ez;
      du[10] = alp1 * ytil * x11 + (xy / 2.0) * cd + alp2 * et * gz;
      du[11] = -alp1 * dtil * x11 - alp2 * q * gz;
    }
    for (int i = 0; i < n; ++i) u[i] = u[i] + disl2 / pi2 * du[i];
  }
  if (disl3 != 0.0) {  // tensile opening
    du[0] = -alp1 * ale - alp2 * q * qy;
    du[1] = -alp1 * alx - alp2 * q * qx;
    du[2] = theta / 2.0 - alp2 * (et * qx + xi * qy);
    if (derivatives) {
      du[3] = -alp1 * xy + alp2 * xi * q2 * y32;
      du[4] = -alp1 / r + alp2 * q2 / r3;
      du[5] = -alp1 * qy - alp2 * q * q2 * y32;
      du[6] = -alp1 * (cd / r + qy * sd) - alp2 * q * fy;
      du[7] = -alp1 * ytil * x11 - alp2 * q * gy;
      du[8] = alp1 * (dtil * x11 + xy * sd) + alp2 * q * hy;
      du[9] = alp1 * (sd / r - qy * cd) - alp2 * q * fz;
      du[10] = alp1 * dtil * x11 - alp2 * q * gz;
      du[11] = alp1 * (ytil * x11 + xy * cd) + alp2 * q * hz;
    }
    for (int i = 0; i < n; ++i) u[i] = u[i] + disl3 / pi2 * du[i];
  }
}

}  // namespace source::deformation
