// Kernel ub: the image-source part of Okada (1992) that carries the medium
// term alp3 = (1 - alpha)/alpha (f^B of Tables 6 to 9).  Its auxiliary terms
// I1..I4, J1..J6 and K1..K4 divide by cos(dip); for a vertical fault they are
// replaced by their limits as cos(dip) -> 0, which dccon0 selects by making
// cd exactly 0 for near-vertical dips.
//
// Expressions follow the tables term by term, grouped from the left (a/b*c is
// (a/b)*c), which is also how C++ groups them.

#include "source/deformation/dc3d.h"

#include <cmath>

namespace source::deformation {

namespace {
constexpr double pi2 = 6.283185307179586;
}

void ub(const okada_context& ctx, double xi, double et, double q, double disl1, double disl2,
        double disl3, double u[12]) {
  const c0& k = ctx.c0;
  const c2& c = ctx.c2;
  const double alp3 = k.alp3, sd = k.sd, cd = k.cd, sdsd = k.sdsd, cdcd = k.cdcd, sdcd = k.sdcd;
  const double xi2 = c.xi2, q2 = c.q2, r = c.r, r3 = c.r3;
  const double ytil = c.ytil, dtil = c.dtil, theta = c.theta, ale = c.ale;
  const double x11 = c.x11, y11 = c.y11, y32 = c.y32;
  const double ey = c.ey, ez = c.ez, fy = c.fy, fz = c.fz, gy = c.gy, gz = c.gz;
  const double hy = c.hy, hz = c.hz;

  // R + d~ is the distance measure of the image terms; ln(R + d~) is formed
  // once and serves both I3 and I2.
  const double rd = r + dtil;
  const double lnrd = std::log(rd);
  const double d11 = 1.0 / (r * rd);
  const double aj2 = xi * ytil / rd * d11;
  const double aj5 = -(dtil + ytil * ytil / rd) * d11;

  double ai3, ai4, ak1, ak3, aj3, aj6;
  if (cd != 0.0) {
    if (xi == 0.0) {
      ai4 = 0.0;  // the arctangent term vanishes with xi
    } else {
      const double xq = std::sqrt(xi2 + q2);
      ai4 = (1.0 / cdcd) *
            (xi / rd * sdcd +
             2.0 * std::atan((et * (xq + q * cd) + xq * (r + xq) * sd) / (xi * (r + xq) * cd)));
    }
    ai3 = (ytil * cd / rd - ale + sd * lnrd) / cdcd;
    ak1 = xi * (d11 - y11 * sd) / cd;
    ak3 = (q * y11 - ytil * d11) / cd;
    aj3 = (ak1 - aj2 * sd) / cd;
    aj6 = (ak3 - aj5 * sd) / cd;
  } else {
    // Vertical fault: the limiting forms as cos(dip) -> 0.
    const double rd2 = rd * rd;
    ai3 = (et / rd + ytil * q / rd2 - ale) / 2.0;
    ai4 = xi * ytil / rd2 / 2.0;
    ak1 = xi * q / rd * d11;
    ak3 = sd / rd * (xi2 * d11 - 1.0);
    aj3 = -xi / rd2 * (q2 * d11 - 0.5);
    aj6 = -ytil / rd2 * (xi2 * d11 - 0.5);
  }

  const double xy = xi * y11;
  const double ai1 = -xi / rd * cd - ai4 * sd;
  const double ai2 = lnrd + ai3 * sd;
  const double ak2 = 1.0 / r + ak3 * sd;
  const double ak4 = xy * cd - ak1 * sd;
  const double aj1 = aj5 * cd - aj6 * sd;
  const double aj4 = -xy - aj2 * cd + aj3 * sd;

  for (int i = 0; i < 12; ++i) u[i] = 0.0;
  const double qx = q * x11;
  const double qy = q * y11;
  double du[12];

  if (disl1 != 0.0) {  // strike slip
    du[0] = -xi * qy - theta - alp3 * ai1 * sd;
    du[1] = -q / r + alp3 * ytil / rd * sd;
    du[2] = q * qy - alp3 * ai2 * sd;
    du[3] = xi2 * q * y32 - alp3 * aj1 * sd;
    du[4] = xi * q / r3 - alp3 * aj2 * sd;
    du[5] = -xi * q2 * y32 - alp3 * aj3 * sd;
    du[6] = -xi * fy - dtil * x11 + alp3 * (xy + aj4) * sd;
    du[7] = -ey + alp3 * (1.0 / r + aj5) * sd;
    du[8] = q * fy - alp3 * (qy - aj6) * sd;
    du[9] = -xi * fz - ytil * x11 + alp3 * ak1 * sd;
    du[10] = -ez + alp3 * ytil * d11 * sd;
    du[11] = q * fz + alp3 * ak2 * sd;
    for (int i = 0; i < 12; ++i) u[i] = u[i] + disl1 / pi2 * du[i];
  }
  if (disl2 != 0.0) {  // dip slip
    du[0] = -q / r + alp3 * ai3 * sdcd;
    du[1] = -et * qx - theta - alp3 * xi / rd * sdcd;
    du[2] = q * qx + alp3 * ai4 * sdcd;
    du[3] = xi * q / r3 + alp3 * aj4 * sdcd;
    du[4] = et * q / r3 + qy + alp3 * aj5 * sdcd;
    du[5] = -q2 / r3 + alp3 * aj6 * sdcd;
    du[6] = -ey + alp3 * aj1 * sdcd;
    du[7] = -et * gy - xy * sd + alp3 * aj2 * sdcd;
    du[8] = q * gy + alp3 * aj3 * sdcd;
    du[9] = -ez - alp3 * ak3 * sdcd;
    du[10] = -et * gz - xy * cd - alp3 * xi * d11 * sdcd;
    du[11] = q * gz - alp3 * ak4 * sdcd;
    for (int i = 0; i < 12; ++i) u[i] = u[i] + disl2 / pi2 * du[i];
  }
  if (disl3 != 0.0) {  // tensile opening
    du[0] = q * qy - alp3 * ai3 * sdsd;
    du[1] = q * qx + alp3 * xi / rd * sdsd;
    du[2] = et * qx + xi * qy - theta - alp3 * ai4 * sdsd;
    du[3] = -xi * q2 * y32 - alp3 * aj4 * sdsd;
    du[4] = -q2 / r3 - alp3 * aj5 * sdsd;
    du[5] = q * q2 * y32 - alp3 * aj6 * sdsd;
    du[6] = q * fy - alp3 * aj1 * sdsd;
    du[7] = q * gy - alp3 * aj2 * sdsd;
    du[8] = -q * hy - alp3 * aj3 * sdsd;
    du[9] = q * fz + alp3 * ak3 * sdsd;
    du[10] = q * gz + alp3 * xi * d11 * sdsd;
    du[11] = -q * hz + alp3 * ak4 * sdsd;
    for (int i = 0; i < 12; ++i) u[i] = u[i] + disl3 / pi2 * du[i];
  }
}

}  // namespace source::deformation
