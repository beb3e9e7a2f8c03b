#include "source/deformation/dc3d.h"

#include <cmath>

namespace source::deformation {

namespace {

// Threshold below which a coordinate counts as exactly zero: it keeps points
// that lie numerically on a fault edge or in the fault plane on the analytic
// limit rather than on a log or atan of rounding noise.
constexpr double eps = 1.0e-6;

bool below_eps(double v) { return std::fabs(v) < eps; }

}  // namespace

void dccon0(okada_context& ctx, double alpha, double dip) {
  c0& k = ctx.c0;
  k.alp1 = (1.0 - alpha) * 0.5;
  k.alp2 = 0.5 * alpha;
  k.alp3 = (1.0 - alpha) / alpha;
  k.alp4 = 1.0 - alpha;
  k.alp5 = alpha;

  const double a = dip * 0.017453292519943295;  // pi/180 in double
  k.sd = std::sin(a);
  k.cd = std::cos(a);
  // A near-vertical fault is made exactly vertical: ub then takes its cd = 0
  // limiting form instead of dividing by a cosine of order 1e-7 or less.
  if (std::fabs(k.cd) < eps) {
    k.cd = 0.0;
    if (k.sd > 0.0) k.sd = 1.0;
    if (k.sd < 0.0) k.sd = -1.0;
  }
  k.sdsd = k.sd * k.sd;
  k.cdcd = k.cd * k.cd;
  k.sdcd = k.sd * k.cd;
}

void dccon2(okada_context& ctx, double& xi, double& et, double& q, double sd, double cd, int kxi,
            int ket) {
  c2& c = ctx.c2;
  if (below_eps(xi)) xi = 0.0;
  if (below_eps(et)) et = 0.0;
  if (below_eps(q)) q = 0.0;

  c.xi2 = xi * xi;
  c.et2 = et * et;
  c.q2 = q * q;
  c.r2 = c.xi2 + c.et2 + c.q2;
  c.r = std::sqrt(c.r2);
  if (c.r == 0.0) return;  // never reached from dc3d: its singular test comes first

  c.r3 = c.r * c.r2;
  c.r5 = c.r3 * c.r2;
  c.ytil = et * cd + q * sd;
  c.dtil = et * sd - q * cd;

  // theta = atan(xi eta/(q R)); in the fault plane (q = 0) its limit on the
  // side the formulas assume is 0.
  c.theta = (q == 0.0) ? 0.0 : std::atan(xi * et / (q * c.r));

  // On the backward extension of an edge R + xi (or R + eta) vanishes: the
  // logarithm is taken in the equivalent form -ln(R - xi), and the terms
  // 1/(R(R + xi)) that belong to the singular image are dropped.
  if (kxi == 1) {
    c.alx = -std::log(c.r - xi);
    c.x11 = 0.0;
    c.x32 = 0.0;
  } else {
    const double rxi = c.r + xi;
    c.alx = std::log(rxi);
    c.x11 = 1.0 / (c.r * rxi);
    c.x32 = (c.r + rxi) * c.x11 * c.x11 / c.r;
  }
  if (ket == 1) {
    c.ale = -std::log(c.r - et);
    c.y11 = 0.0;
    c.y32 = 0.0;
  } else {
    const double ret = c.r + et;
    c.ale = std::log(ret);
    c.y11 = 1.0 / (c.r * ret);
    c.y32 = (c.r + ret) * c.y11 * c.y11 / c.r;
  }

  c.ey = sd / c.r - c.ytil * q / c.r3;
  c.ez = cd / c.r + c.dtil * q / c.r3;
  c.fy = c.dtil / c.r3 + c.xi2 * c.y32 * sd;
  c.fz = c.ytil / c.r3 + c.xi2 * c.y32 * cd;
  c.gy = 2.0 * c.x11 * sd - c.ytil * q * c.x32;
  c.gz = 2.0 * c.x11 * cd + c.dtil * q * c.x32;
  c.hy = c.dtil * q * c.x32 + xi * q * c.y32 * sd;
  c.hz = c.ytil * q * c.x32 + xi * q * c.y32 * cd;
}

namespace {

void zero_outputs(float& ux, float& uy, float& uz, float& uxx, float& uyx, float& uzx, float& uxy,
                  float& uyy, float& uzy, float& uxz, float& uyz, float& uzz) {
  ux = uy = uz = 0.0f;
  uxx = uyx = uzx = 0.0f;
  uxy = uyy = uzy = 0.0f;
  uxz = uyz = uzz = 0.0f;
}

}  // namespace

void dc3d(okada_context& ctx, float alpha, float x, float y, float z, float depth, float dip,
          float al1, float al2, float aw1, float aw2, float disl1, float disl2, float disl3,
          float& ux, float& uy, float& uz, float& uxx, float& uyx, float& uzx, float& uxy,
          float& uyy, float& uzy, float& uxz, float& uyz, float& uzz, int& iret) {
  iret = 0;
  if (z > 0.0f) {  // above the free surface; z = -0 passes
    iret = 2;
    zero_outputs(ux, uy, uz, uxx, uyx, uzx, uxy, uyy, uzy, uxz, uyz, uzz);
    return;
  }

  double u[12] = {};
  dccon0(ctx, static_cast<double>(alpha), static_cast<double>(dip));
  const double sd = ctx.c0.sd;
  const double cd = ctx.c0.cd;

  // Along-strike distances from the two ends.  The differences are single-
  // precision operations, so xi depends on x only through single(x - al).
  double xi[2] = {static_cast<double>(x - al1), static_cast<double>(x - al2)};
  for (double& v : xi)
    if (below_eps(v)) v = 0.0;

  const double d1 = static_cast<double>(disl1);
  const double d2 = static_cast<double>(disl2);
  const double d3 = static_cast<double>(disl3);
  const double zz = static_cast<double>(z);

  // Okada (1992) writes the half-space field as the full-space field of the
  // real source (ua at depth d = depth + z) plus that of an image source
  // mirrored in the free surface (ua + ub + z*uc at depth d = depth - z).
  for (int pass = 0; pass < 2; ++pass) {
    const bool image = (pass == 1);
    // Single-precision sum/difference, as for xi.
    const double d = static_cast<double>(image ? depth - z : depth + z);

    // Up-dip coordinate p of the point in the fault plane and its distance q
    // from the plane; eta is measured from the two up-dip limits.
    const double p = static_cast<double>(y) * cd + d * sd;
    double q = static_cast<double>(y) * sd - d * cd;
    double et[2] = {p - static_cast<double>(aw1), p - static_cast<double>(aw2)};
    if (below_eps(q)) q = 0.0;
    for (double& v : et)
      if (below_eps(v)) v = 0.0;

    // In the plane of the fault, on an edge or at a corner, the solution is
    // singular.
    if (q == 0.0 && ((xi[0] * xi[1] <= 0.0 && et[0] * et[1] == 0.0) ||
                     (et[0] * et[1] <= 0.0 && xi[0] * xi[1] == 0.0))) {
      iret = 1;
      zero_outputs(ux, uy, uz, uxx, uyx, uzx, uxy, uyy, uzy, uxz, uyz, uzz);
      return;
    }

    // Corners on the backward extension of an edge (R + xi = 0 or
    // R + eta = 0): flag them so dccon2 uses the regular limiting forms.
    int kxi[2] = {0, 0};
    int ket[2] = {0, 0};
    const double r12 = std::sqrt(xi[0] * xi[0] + et[1] * et[1] + q * q);
    const double r21 = std::sqrt(xi[1] * xi[1] + et[0] * et[0] + q * q);
    const double r22 = std::sqrt(xi[1] * xi[1] + et[1] * et[1] + q * q);
    if (xi[0] < 0.0) {
      if (r21 + xi[1] < eps) kxi[0] = 1;
      if (r22 + xi[1] < eps) kxi[1] = 1;
    }
    if (et[0] < 0.0) {
      if (r12 + et[1] < eps) ket[0] = 1;
      if (r22 + et[1] < eps) ket[1] = 1;
    }

    // Chinnery's notation: f(xi, eta) evaluated at the four corners with the
    // signs + - - +, in the order (1,1), (2,1), (1,2), (2,2).
    for (int k = 0; k < 2; ++k) {
      for (int j = 0; j < 2; ++j) {
        dccon2(ctx, xi[j], et[k], q, sd, cd, kxi[k], ket[j]);

        double du[12];
        double dua[12];
        ua(ctx, xi[j], et[k], q, d1, d2, d3, dua);
        if (!image) {
          // Real source: the full-space term uA enters with a minus sign;
          // the kernel's cross-section components are rotated into y and z.
          for (int i = 0; i < 12; i += 3) {
            du[i] = -dua[i];
            du[i + 1] = -dua[i + 1] * cd + dua[i + 2] * sd;
            du[i + 2] = -dua[i + 1] * sd - dua[i + 2] * cd;
          }
          // In this pass d = depth + z grows with z, whereas the kernels'
          // z derivatives are written for the image pass, where
          // d = depth - z shrinks with it: they change sign here.
          du[9] = -du[9];
          du[10] = -du[10];
          du[11] = -du[11];
        } else {
          double dub[12];
          double duc[12];
          ub(ctx, xi[j], et[k], q, d1, d2, d3, dub);
          uc(ctx, xi[j], et[k], q, zz, d1, d2, d3, duc);
          // Image source: ua + ub + z*uc, with the z*uc term entering the
          // vertical cross-section component with the opposite sign.
          for (int i = 0; i < 12; i += 3) {
            du[i] = dua[i] + dub[i] + zz * duc[i];
            du[i + 1] = (dua[i + 1] + dub[i + 1] + zz * duc[i + 1]) * cd -
                        (dua[i + 2] + dub[i + 2] + zz * duc[i + 2]) * sd;
            du[i + 2] = (dua[i + 1] + dub[i + 1] - zz * duc[i + 1]) * sd +
                        (dua[i + 2] + dub[i + 2] - zz * duc[i + 2]) * cd;
          }
          // d/dz of z*uc contributes uc itself (its first triple).
          du[9] = du[9] + duc[0];
          du[10] = du[10] + duc[1] * cd - duc[2] * sd;
          du[11] = du[11] - duc[1] * sd - duc[2] * cd;
        }

        if (j + k == 1) {  // (2,1) and (1,2) in 1-based corner numbering
          for (int i = 0; i < 12; ++i) u[i] = u[i] - du[i];
        } else {
          for (int i = 0; i < 12; ++i) u[i] = u[i] + du[i];
        }
      }
    }
  }

  ux = static_cast<float>(u[0]);
  uy = static_cast<float>(u[1]);
  uz = static_cast<float>(u[2]);
  uxx = static_cast<float>(u[3]);
  uyx = static_cast<float>(u[4]);
  uzx = static_cast<float>(u[5]);
  uxy = static_cast<float>(u[6]);
  uyy = static_cast<float>(u[7]);
  uzy = static_cast<float>(u[8]);
  uxz = static_cast<float>(u[9]);
  uyz = static_cast<float>(u[10]);
  uzz = static_cast<float>(u[11]);
}

}  // namespace source::deformation
