// Kernel uc: the image-source part of Okada (1992) that dc3d multiplies by the
// height z of the observation point (f^C of Tables 6 to 9); its first triple
// also enters the z derivatives directly, since d(z uC)/dz = uC + z duC/dz.
// It vanishes from the displacement at the free surface but not from the
// vertical derivatives.
//
// Expressions follow the tables term by term, grouped from the left (a/b*c is
// (a/b)*c), which is also how C++ groups them.  Some terms carry neither alp4
// nor alp5 and enter with coefficient 1.

#include "source/deformation/dc3d.h"

namespace source::deformation {

namespace {

constexpr double pi2 = 6.283185307179586;

// The auxiliary terms of the z-proportional part and the quantities its
// displacement terms share.
struct uc_terms {
  double c;              // d~ + z
  double x53, y53;       // X53, Y53
  double z32, z0;        // Z32, Z0 = Z32 - xi^2 Z53
  double y0;             // Y0 = Y11 - xi^2 Y32
  double ppy, ppz;       // P'y, P'z
  double qq, qqy, qqz;   // Q, Q'y, Q'z
  double xy, qy;         // xi Y11, q Y11
  double qr, cdr, yy0;   // 3q/R^5, (c + d~)/R^3, y~/R^3 - Y0 cos(dip)
};

uc_terms auxiliary_terms(const okada_context& ctx, double xi, double et, double q, double z) {
  const c0& k = ctx.c0;
  const c2& cc = ctx.c2;
  const double sd = k.sd, cd = k.cd;
  const double xi2 = cc.xi2, et2 = cc.et2;
  const double r = cc.r, r2 = cc.r2, r3 = cc.r3, r5 = cc.r5;
  const double ytil = cc.ytil, dtil = cc.dtil;
  const double x11 = cc.x11, y11 = cc.y11, y32 = cc.y32;

  // c = d~ + z is the depth-like coordinate of the image source seen from the
  // observation point; h = q cos(dip) - z.
  const double c = dtil + z;
  const double x53 = (8.0 * r2 + 9.0 * r * xi + 3.0 * xi2) * x11 * x11 * x11 / r2;
  const double y53 = (8.0 * r2 + 9.0 * r * et + 3.0 * et2) * y11 * y11 * y11 / r2;
  const double h = q * cd - z;
  const double z32 = sd / r3 - h * y32;
  const double z53 = 3.0 * sd / r5 - h * y53;
  const double y0 = y11 - xi2 * y32;
  const double z0 = z32 - xi2 * z53;
  const double ppy = cd / r3 + q * y32 * sd;
  const double ppz = sd / r3 - q * y32 * cd;
  const double qq = z * y32 + z32 + z0;
  const double qqy = 3.0 * c * dtil / r5 - qq * sd;
  const double qqz = 3.0 * c * ytil / r5 - qq * cd + q * y32;
  const double xy = xi * y11;
  const double qy = q * y11;
  const double qr = 3.0 * q / r5;
  const double cdr = (c + dtil) / r3;
  const double yy0 = ytil / r3 - y0 * cd;
  return {c, x53, y53, z32, z0, y0, ppy, ppz, qq, qqy, qqz, xy, qy, qr, cdr, yy0};
}

// Terms of a unit strike slip.
void strike_slip(const okada_context& ctx, const uc_terms& t, double xi, double et, double q, double z,
                 double du[12]) {
  const double alp4 = ctx.c0.alp4, alp5 = ctx.c0.alp5, sd = ctx.c0.sd, cd = ctx.c0.cd;
  const double sdsd = ctx.c0.sdsd;
  const double r = ctx.c2.r, r3 = ctx.c2.r3, r5 = ctx.c2.r5, ytil = ctx.c2.ytil, dtil = ctx.c2.dtil;
  const double y11 = ctx.c2.y11, y32 = ctx.c2.y32;
  const double c = t.c, z32 = t.z32, z0 = t.z0, y0 = t.y0, ppy = t.ppy, ppz = t.ppz, qq = t.qq;
  const double qqy = t.qqy, qqz = t.qqz, xy = t.xy, qy = t.qy, qr = t.qr, cdr = t.cdr, yy0 = t.yy0;
  const double xi2 = ctx.c2.xi2;
  du[0] = alp4 * xy * cd - alp5 * xi * q * z32;
  du[1] = alp4 * (cd / r + 2.0 * qy * sd) - alp5 * c * q / r3;
  du[2] = alp4 * qy * cd - alp5 * (c * et / r3 - z * y11 + xi2 * z32);
  du[3] = alp4 * y0 * cd - alp5 * q * z0;
  du[4] = -alp4 * xi * (cd / r3 + 2.0 * q * y32 * sd) + alp5 * c * xi * qr;
  du[5] = -alp4 * xi * q * y32 * cd + alp5 * xi * (3.0 * c * et / r5 - qq);
  du[6] = -alp4 * xi * ppy * cd - alp5 * xi * qqy;
  du[7] = 2.0 * alp4 * (dtil / r3 - y0 * sd) * sd - ytil / r3 * cd -
          alp5 * (cdr * sd - et / r3 - c * ytil * qr);
  du[8] = -alp4 * q / r3 + yy0 * sd +
          alp5 * (cdr * cd + c * dtil * qr - (y0 * cd + q * z0) * sd);
  du[9] = alp4 * xi * ppz * cd - alp5 * xi * qqz;
  du[10] = 2.0 * alp4 * (ytil / r3 - y0 * cd) * sd + dtil / r3 * cd -
           alp5 * (cdr * cd + c * dtil * qr);
  du[11] = yy0 * cd - alp5 * (cdr * sd - c * ytil * qr - y0 * sdsd + q * z0 * cd);
}

// Terms of a unit dip slip.
void dip_slip(const okada_context& ctx, const uc_terms& t, double xi, double et, double q,
              double du[12]) {
  const double alp4 = ctx.c0.alp4, alp5 = ctx.c0.alp5, sd = ctx.c0.sd, cd = ctx.c0.cd;
  const double sdsd = ctx.c0.sdsd, sdcd = ctx.c0.sdcd;
  const double q2 = ctx.c2.q2, r = ctx.c2.r, r2 = ctx.c2.r2, r3 = ctx.c2.r3;
  const double ytil = ctx.c2.ytil, dtil = ctx.c2.dtil;
  const double x11 = ctx.c2.x11, x32 = ctx.c2.x32, y32 = ctx.c2.y32;
  const double c = t.c, x53 = t.x53, y0 = t.y0, ppy = t.ppy, ppz = t.ppz;
  const double xy = t.xy, qy = t.qy, qr = t.qr, cdr = t.cdr;
  du[0] = alp4 * cd / r - qy * sd - alp5 * c * q / r3;
  du[1] = alp4 * ytil * x11 - alp5 * c * et * q * x32;
  du[2] = -dtil * x11 - xy * sd - alp5 * c * (x11 - q2 * x32);
  du[3] = -alp4 * xi / r3 * cd + alp5 * c * xi * qr + xi * q * y32 * sd;
  du[4] = -alp4 * ytil / r3 + alp5 * c * et * qr;
  du[5] = dtil / r3 - y0 * sd + alp5 * c / r3 * (1.0 - 3.0 * q2 / r2);
  du[6] = -alp4 * et / r3 + y0 * sdsd - alp5 * (cdr * sd - c * ytil * qr);
  du[7] = alp4 * (x11 - ytil * ytil * x32) -
          alp5 * c * ((dtil + 2.0 * q * cd) * x32 - ytil * et * q * x53);
  du[8] = xi * ppy * sd + ytil * dtil * x32 +
          alp5 * c * ((ytil + 2.0 * q * sd) * x32 - ytil * q2 * x53);
  du[9] = -q / r3 + y0 * sdcd - alp5 * (cdr * cd + c * dtil * qr);
  du[10] = alp4 * ytil * dtil * x32 -
           alp5 * c * ((ytil - 2.0 * q * sd) * x32 + dtil * et * q * x53);
  du[11] = -xi * ppz * sd + x11 - dtil * dtil * x32 -
           alp5 * c * ((dtil - 2.0 * q * cd) * x32 - dtil * q2 * x53);
}

// Terms of a unit opening.
void opening(const okada_context& ctx, const uc_terms& t, double xi, double et, double q, double z,
             double du[12]) {
  const double alp4 = ctx.c0.alp4, alp5 = ctx.c0.alp5, sd = ctx.c0.sd, cd = ctx.c0.cd;
  const double sdsd = ctx.c0.sdsd, cdcd = ctx.c0.cdcd, sdcd = ctx.c0.sdcd;
  const double q2 = ctx.c2.q2, r = ctx.c2.r, r2 = ctx.c2.r2, r3 = ctx.c2.r3, r5 = ctx.c2.r5;
  const double ytil = ctx.c2.ytil, dtil = ctx.c2.dtil;
  const double x11 = ctx.c2.x11, y11 = ctx.c2.y11, x32 = ctx.c2.x32, y32 = ctx.c2.y32;
  const double c = t.c, x53 = t.x53, z32 = t.z32, z0 = t.z0, y0 = t.y0, ppy = t.ppy, ppz = t.ppz;
  const double qqy = t.qqy, qqz = t.qqz, xy = t.xy, qy = t.qy, qr = t.qr, yy0 = t.yy0;
  du[0] = -alp4 * (sd / r + qy * cd) - alp5 * (z * y11 - q2 * z32);
  du[1] = 2.0 * alp4 * xy * sd + dtil * x11 - alp5 * c * (x11 - q2 * x32);
  du[2] = alp4 * (ytil * x11 + xy * cd) + alp5 * q * (c * et * x32 + xi * z32);
  du[3] = alp4 * xi / r3 * sd + xi * q * y32 * cd +
          alp5 * xi * (3.0 * c * et / r5 - 2.0 * z32 - z0);
  du[4] = 2.0 * alp4 * y0 * sd - dtil / r3 + alp5 * c / r3 * (1.0 - 3.0 * q2 / r2);
  du[5] = -alp4 * yy0 - alp5 * (c * et * qr - q * z0);
  du[6] = alp4 * (q / r3 + y0 * sdcd) + alp5 * (z / r3 * cd + c * dtil * qr - q * z0 * sd);
  du[7] = -2.0 * alp4 * xi * ppy * sd - ytil * dtil * x32 +
          alp5 * c * ((ytil + 2.0 * q * sd) * x32 - ytil * q2 * x53);
  du[8] = -alp4 * (xi * ppy * cd - x11 + ytil * ytil * x32) +
          alp5 * (c * ((dtil + 2.0 * q * cd) * x32 - ytil * et * q * x53) + xi * qqy);
  du[9] = -et / r3 + y0 * cdcd - alp5 * (z / r3 * sd - c * ytil * qr - y0 * sdsd + q * z0 * cd);
  du[10] = 2.0 * alp4 * xi * ppz * sd - x11 + dtil * dtil * x32 -
           alp5 * c * ((dtil - 2.0 * q * cd) * x32 - dtil * q2 * x53);
  du[11] = alp4 * (xi * ppz * cd + ytil * dtil * x32) +
           alp5 * (c * ((ytil - 2.0 * q * sd) * x32 + dtil * et * q * x53) + xi * qqz);
}

}  // namespace

void uc(const okada_context& ctx, double xi, double et, double q, double z, double disl1,
        double disl2, double disl3, double u[12]) {
  const uc_terms t = auxiliary_terms(ctx, xi, et, q, z);
  for (int i = 0; i < 12; ++i) u[i] = 0.0;
  double du[12];
  if (disl1 != 0.0) {  // strike slip
    strike_slip(ctx, t, xi, et, q, z, du);
    for (int i = 0; i < 12; ++i) u[i] = u[i] + disl1 / pi2 * du[i];
  }
  if (disl2 != 0.0) {  // dip slip
    dip_slip(ctx, t, xi, et, q, du);
    for (int i = 0; i < 12; ++i) u[i] = u[i] + disl2 / pi2 * du[i];
  }
  if (disl3 != 0.0) {  // tensile opening
    opening(ctx, t, xi, et, q, z, du);
    for (int i = 0; i < 12; ++i) u[i] = u[i] + disl3 / pi2 * du[i];
  }
}

}  // namespace source::deformation
