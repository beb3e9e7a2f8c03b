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

// The auxiliary terms I1..I4, J1..J6 and K1..K4 of the image part, with the
// quantities the displacement terms share with them.
struct ub_terms {
  double rd, d11;  // R + d~ and 1/(R (R + d~))
  double ai1, ai2, ai3, ai4;
  double aj1, aj2, aj3, aj4, aj5, aj6;
  double ak1, ak2, ak3, ak4;
  double xy, qx, qy;  // xi Y11, q X11, q Y11
};

ub_terms auxiliary_terms(const okada_context& ctx, double xi, double et, double q, bool derivatives) {
  const c0& k = ctx.c0;
  const c2& c = ctx.c2;
  const double sd = k.sd, cd = k.cd, cdcd = k.cdcd, sdcd = k.sdcd;
  const double xi2 = c.xi2, q2 = c.q2, r = c.r;
  const double ytil = c.ytil, dtil = c.dtil, ale = c.ale;
  const double x11 = c.x11, y11 = c.y11;

  // R + d~ is the distance measure of the image terms; ln(R + d~) is formed
  // once and serves both I3 and I2.
  const double rd = r + dtil;
  const double lnrd = std::log(rd);
  const double d11 = 1.0 / (r * rd);

  // I3 and I4, which the displacement takes.
  double ai3, ai4;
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
  } else {
    // Vertical fault: the limiting forms as cos(dip) -> 0.
    const double rd2 = rd * rd;
    ai3 = (et / rd + ytil * q / rd2 - ale) / 2.0;
    ai4 = xi * ytil / rd2 / 2.0;
  }
  const double xy = xi * y11;
  const double ai1 = -xi / rd * cd - ai4 * sd;
  const double ai2 = lnrd + ai3 * sd;
  ub_terms t{rd, d11, ai1, ai2, ai3, ai4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, xy, q * x11, q * y11};
  if (!derivatives) return t;

  // J1..J6 and K1..K4, which only the derivatives take.
  t.aj2 = xi * ytil / rd * d11;
  t.aj5 = -(dtil + ytil * ytil / rd) * d11;
  if (cd != 0.0) {
    t.ak1 = xi * (d11 - y11 * sd) / cd;
    t.ak3 = (q * y11 - ytil * d11) / cd;
    t.aj3 = (t.ak1 - t.aj2 * sd) / cd;
    t.aj6 = (t.ak3 - t.aj5 * sd) / cd;
  } else {
    const double rd2 = rd * rd;
    t.ak1 = xi * q / rd * d11;
    t.ak3 = sd / rd * (xi2 * d11 - 1.0);
    t.aj3 = -xi / rd2 * (q2 * d11 - 0.5);
    t.aj6 = -ytil / rd2 * (xi2 * d11 - 0.5);
  }
  t.ak2 = 1.0 / r + t.ak3 * sd;
  t.ak4 = xy * cd - t.ak1 * sd;
  t.aj1 = t.aj5 * cd - t.aj6 * sd;
  t.aj4 = -xy - t.aj2 * cd + t.aj3 * sd;
  return t;
}

// Terms of a unit strike slip.
void strike_slip(const okada_context& ctx, const ub_terms& t, double xi, double q, double du[12],
                 bool derivatives) {
  const double alp3 = ctx.c0.alp3, sd = ctx.c0.sd;
  const c2& c = ctx.c2;
  const double xi2 = c.xi2, q2 = c.q2, r = c.r, r3 = c.r3, ytil = c.ytil, dtil = c.dtil;
  const double theta = c.theta, x11 = c.x11, y32 = c.y32, ey = c.ey, ez = c.ez, fy = c.fy, fz = c.fz;
  const double rd = t.rd, d11 = t.d11, xy = t.xy, qy = t.qy;
  const double ai1 = t.ai1, ai2 = t.ai2, ak1 = t.ak1, ak2 = t.ak2;
  const double aj1 = t.aj1, aj2 = t.aj2, aj3 = t.aj3, aj4 = t.aj4, aj5 = t.aj5, aj6 = t.aj6;
  du[0] = -xi * qy - theta - alp3 * ai1 * sd;
  du[1] = -q / r + alp3 * ytil / rd * sd;
  du[2] = q * qy - alp3 * ai2 * sd;
  if (!derivatives) return;
  du[3] = xi2 * q * y32 - alp3 * aj1 * sd;
  du[4] = xi * q / r3 - alp3 * aj2 * sd;
  du[5] = -xi * q2 * y32 - alp3 * aj3 * sd;
  du[6] = -xi * fy - dtil * x11 + alp3 * (xy + aj4) * sd;
  du[7] = -ey + alp3 * (1.0 / r + aj5) * sd;
  du[8] = q * fy - alp3 * (qy - aj6) * sd;
  du[9] = -xi * fz - ytil * x11 + alp3 * ak1 * sd;
  du[10] = -ez + alp3 * ytil * d11 * sd;
  du[11] = q * fz + alp3 * ak2 * sd;
}

// Terms of a unit dip slip.
void dip_slip(const okada_context& ctx, const ub_terms& t, double xi, double et, double q,
              double du[12], bool derivatives) {
  const double alp3 = ctx.c0.alp3, sd = ctx.c0.sd, cd = ctx.c0.cd, sdcd = ctx.c0.sdcd;
  const c2& c = ctx.c2;
  const double q2 = c.q2, r = c.r, r3 = c.r3, theta = c.theta;
  const double ey = c.ey, ez = c.ez, gy = c.gy, gz = c.gz;
  const double rd = t.rd, d11 = t.d11, xy = t.xy, qx = t.qx, qy = t.qy;
  const double ai3 = t.ai3, ai4 = t.ai4, ak3 = t.ak3, ak4 = t.ak4;
  const double aj1 = t.aj1, aj2 = t.aj2, aj3 = t.aj3, aj4 = t.aj4, aj5 = t.aj5, aj6 = t.aj6;
  du[0] = -q / r + alp3 * ai3 * sdcd;
  du[1] = -et * qx - theta - alp3 * xi / rd * sdcd;
  du[2] = q * qx + alp3 * ai4 * sdcd;
  if (!derivatives) return;
  du[3] = xi * q / r3 + alp3 * aj4 * sdcd;
  du[4] = et * q / r3 + qy + alp3 * aj5 * sdcd;
  du[5] = -q2 / r3 + alp3 * aj6 * sdcd;
  du[6] = -ey + alp3 * aj1 * sdcd;
  du[7] = -et * gy - xy * sd + alp3 * aj2 * sdcd;
  du[8] = q * gy + alp3 * aj3 * sdcd;
  du[9] = -ez - alp3 * ak3 * sdcd;
  du[10] = -et * gz - xy * cd - alp3 * xi * d11 * sdcd;
  du[11] = q * gz - alp3 * ak4 * sdcd;
}

// Terms of a unit opening.
void opening(const okada_context& ctx, const ub_terms& t, double xi, double et, double q,
             double du[12], bool derivatives) {
  const double alp3 = ctx.c0.alp3, sdsd = ctx.c0.sdsd;
  const c2& c = ctx.c2;
  const double q2 = c.q2, r3 = c.r3, theta = c.theta, y32 = c.y32;
  const double fy = c.fy, fz = c.fz, gy = c.gy, gz = c.gz, hy = c.hy, hz = c.hz;
  const double rd = t.rd, d11 = t.d11, qx = t.qx, qy = t.qy;
  const double ai3 = t.ai3, ai4 = t.ai4, ak3 = t.ak3, ak4 = t.ak4;
  const double aj1 = t.aj1, aj2 = t.aj2, aj3 = t.aj3, aj4 = t.aj4, aj5 = t.aj5, aj6 = t.aj6;
  du[0] = q * qy - alp3 * ai3 * sdsd;
  du[1] = q * qx + alp3 * xi / rd * sdsd;
  du[2] = et * qx + xi * qy - theta - alp3 * ai4 * sdsd;
  if (!derivatives) return;
  du[3] = -xi * q2 * y32 - alp3 * aj4 * sdsd;
  du[4] = -q2 / r3 - alp3 * aj5 * sdsd;
  du[5] = q * q2 * y32 - alp3 * aj6 * sdsd;
  du[6] = q * fy - alp3 * aj1 * sdsd;
  du[7] = q * gy - alp3 * aj2 * sdsd;
  du[8] = -q * hy - alp3 * aj3 * sdsd;
  du[9] = q * fz + alp3 * ak3 * sdsd;
  du[10] = q * gz + alp3 * xi * d11 * sdsd;
  du[11] = -q * hz + alp3 * ak4 * sdsd;
}

}  // namespace

void ub(const okada_context& ctx, double xi, double et, double q, double disl1, double disl2,
        double disl3, double u[12], bool derivatives) {
  const ub_terms t = auxiliary_terms(ctx, xi, et, q, derivatives);
  // Without the derivatives only the displacement, u[0..2], is formed.
  const int n = derivatives ? 12 : 3;
  for (int i = 0; i < n; ++i) u[i] = 0.0;
  double du[12];
  if (disl1 != 0.0) {  // strike slip
    strike_slip(ctx, t, xi, q, du, derivatives);
    for (int i = 0; i < n; ++i) u[i] = u[i] + disl1 / pi2 * du[i];
  }
  if (disl2 != 0.0) {  // dip slip
    dip_slip(ctx, t, xi, et, q, du, derivatives);
    for (int i = 0; i < n; ++i) u[i] = u[i] + disl2 / pi2 * du[i];
  }
  if (disl3 != 0.0) {  // tensile opening
    opening(ctx, t, xi, et, q, du, derivatives);
    for (int i = 0; i < n; ++i) u[i] = u[i] + disl3 / pi2 * du[i];
  }
}

}  // namespace source::deformation
