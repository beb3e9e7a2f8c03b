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
            int ket, bool derivatives) {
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
    c.x32 = derivatives ? (c.r + rxi) * c.x11 * c.x11 / c.r : 0.0;
  }
  if (ket == 1) {
    c.ale = -std::log(c.r - et);
    c.y11 = 0.0;
    c.y32 = 0.0;
  } else {
    const double ret = c.r + et;
    c.ale = std::log(ret);
    c.y11 = 1.0 / (c.r * ret);
    c.y32 = derivatives ? (c.r + ret) * c.y11 * c.y11 / c.r : 0.0;
  }

  if (!derivatives) {
    // The terms below enter the derivatives only.
    c.ey = c.ez = c.fy = c.fz = c.gy = c.gz = c.hy = c.hz = 0.0;
    return;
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

// Where the observation point stands towards the fault in one pass (the real
// or the image source): q its distance from the fault plane, et its up-dip
// distances from the two up-dip limits, and the corners that lie on the
// backward extension of an edge (R + xi = 0 or R + eta = 0).
struct pass_frame {
  double q = 0.0;
  double et[2] = {0.0, 0.0};
  int kxi[2] = {0, 0};
  int ket[2] = {0, 0};
};

// Sets up the pass of a source at depth d (single-precision depth + z for the
// real source, depth - z for the image).  False when the point lies in the
// fault plane on an edge or at a corner, where the solution is singular.
bool frame_pass(const dc3d_input& in, const double xi[2], double d, double sd, double cd,
                pass_frame& f) {
  // Up-dip coordinate p of the point in the fault plane and its distance q
  // from the plane; eta is measured from the two up-dip limits.
  const double p = static_cast<double>(in.y) * cd + d * sd;
  f.q = static_cast<double>(in.y) * sd - d * cd;
  f.et[0] = p - static_cast<double>(in.aw1);
  f.et[1] = p - static_cast<double>(in.aw2);
  if (below_eps(f.q)) f.q = 0.0;
  for (double& v : f.et)
    if (below_eps(v)) v = 0.0;
  const double q = f.q;
  const double* et = f.et;

  if (q == 0.0 && ((xi[0] * xi[1] <= 0.0 && et[0] * et[1] == 0.0) ||
                   (et[0] * et[1] <= 0.0 && xi[0] * xi[1] == 0.0)))
    return false;

  // Flag the corners on a backward extension so that dccon2 uses the regular
  // limiting forms there.
  const double r12 = std::sqrt(xi[0] * xi[0] + et[1] * et[1] + q * q);
  const double r21 = std::sqrt(xi[1] * xi[1] + et[0] * et[0] + q * q);
  const double r22 = std::sqrt(xi[1] * xi[1] + et[1] * et[1] + q * q);
  if (xi[0] < 0.0) {
    if (r21 + xi[1] < eps) f.kxi[0] = 1;
    if (r22 + xi[1] < eps) f.kxi[1] = 1;
  }
  if (et[0] < 0.0) {
    if (r12 + et[1] < eps) f.ket[0] = 1;
    if (r22 + et[1] < eps) f.ket[1] = 1;
  }
  return true;
}

// One corner's contribution of the real source: the full-space term uA
// enters with a minus sign; the kernel's cross-section components are rotated
// into y and z.
void real_source_corner(const double dua[12], double sd, double cd, double du[12]) {
  for (int i = 0; i < 12; i += 3) {
    du[i] = -dua[i];
    du[i + 1] = -dua[i + 1] * cd + dua[i + 2] * sd;
    du[i + 2] = -dua[i + 1] * sd - dua[i + 2] * cd;
  }
  // In this pass d = depth + z grows with z, whereas the kernels' z
  // derivatives are written for the image pass, where d = depth - z shrinks
  // with it: they change sign here.
  du[9] = -du[9];
  du[10] = -du[10];
  du[11] = -du[11];
}

// One corner's contribution of the image source: ua + ub + z*uc, with the
// z*uc term entering the vertical cross-section component with the opposite
// sign.
void image_source_corner(const double dua[12], const double dub[12], const double duc[12],
                         double zz, double sd, double cd, double du[12]) {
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

// The along-strike distances of the point from the fault's two ends, and the
// dislocation, in double.  The differences are single-precision operations,
// so xi depends on x only through single(x - al).
void point_terms(const dc3d_input& in, double xi[2], double disl[3]) {
  xi[0] = static_cast<double>(in.x - in.al1);
  xi[1] = static_cast<double>(in.x - in.al2);
  for (int k = 0; k < 2; ++k)
    if (below_eps(xi[k])) xi[k] = 0.0;
  disl[0] = static_cast<double>(in.disl1);
  disl[1] = static_cast<double>(in.disl2);
  disl[2] = static_cast<double>(in.disl3);
}

// Adds the four corners of one pass into u.  Chinnery's notation: f(xi, eta)
// evaluated at the corners with the signs + - - +, in the order (1,1), (2,1),
// (1,2), (2,2).
void add_pass(okada_context& ctx, double xi[2], pass_frame& f, bool image, const double disl[3],
              double zz, double u[12]) {
  const double sd = ctx.c0.sd;
  const double cd = ctx.c0.cd;
  for (int k = 0; k < 2; ++k) {
    for (int j = 0; j < 2; ++j) {
      dccon2(ctx, xi[j], f.et[k], f.q, sd, cd, f.kxi[k], f.ket[j]);

      double du[12];
      double dua[12];
      ua(ctx, xi[j], f.et[k], f.q, disl[0], disl[1], disl[2], dua);
      if (!image) {
        real_source_corner(dua, sd, cd, du);
      } else {
        double dub[12];
        double duc[12];
        ub(ctx, xi[j], f.et[k], f.q, disl[0], disl[1], disl[2], dub);
        uc(ctx, xi[j], f.et[k], f.q, zz, disl[0], disl[1], disl[2], duc);
        image_source_corner(dua, dub, duc, zz, sd, cd, du);
      }

      if (j + k == 1) {  // (2,1) and (1,2) in 1-based corner numbering
        for (int i = 0; i < 12; ++i) u[i] = u[i] - du[i];
      } else {
        for (int i = 0; i < 12; ++i) u[i] = u[i] + du[i];
      }
    }
  }
}

}  // namespace

dc3d_output dc3d(okada_context& ctx, const dc3d_input& in) {
  dc3d_output out;  // all zero
  if (in.z > 0.0f) {  // above the free surface; z = -0 passes
    out.iret = 2;
    return out;
  }

  dccon0(ctx, static_cast<double>(in.alpha), static_cast<double>(in.dip));

  double xi[2], disl[3];
  point_terms(in, xi, disl);
  const double zz = static_cast<double>(in.z);

  // Okada (1992) writes the half-space field as the full-space field of the
  // real source (ua at depth d = depth + z) plus that of an image source
  // mirrored in the free surface (ua + ub + z*uc at depth d = depth - z).
  double u[12] = {};
  for (int pass = 0; pass < 2; ++pass) {
    const bool image = (pass == 1);
    // Single-precision sum/difference, as for xi.
    const double d = static_cast<double>(image ? in.depth - in.z : in.depth + in.z);
    pass_frame f;
    if (!frame_pass(in, xi, d, ctx.c0.sd, ctx.c0.cd, f)) {
      out.iret = 1;  // all outputs stay 0
      return out;
    }
    add_pass(ctx, xi, f, image, disl, zz, u);
  }

  // The twelve sums, rounded to single precision; iret 0.
  const auto single = [&u](int i) { return static_cast<float>(u[i]); };
  return {single(0), single(1), single(2), single(3), single(4),  single(5),
          single(6), single(7), single(8), single(9), single(10), single(11), 0};
}

dc3d_output dc3d_surface(okada_context& ctx, const dc3d_input& in) {
  dccon0(ctx, static_cast<double>(in.alpha), static_cast<double>(in.dip));
  return dc3d_surface(ctx, in, ctx.c0);
}

dc3d_output dc3d_surface(okada_context& ctx, const dc3d_input& in, const c0& medium) {
  if (in.z != 0.0f) return dc3d(ctx, in);
  dc3d_output out;  // all zero
  ctx.c0 = medium;
  const double sd = ctx.c0.sd;
  const double cd = ctx.c0.cd;

  double xi[2], disl[3];
  point_terms(in, xi, disl);

  // depth + z and depth - z are the same single at z = 0: one frame for both
  // passes.
  pass_frame f;
  if (!frame_pass(in, xi, static_cast<double>(in.depth + in.z), sd, cd, f)) {
    out.iret = 1;
    return out;
  }

  // The corners in dc3d's order and with its signs; the real pass's terms
  // are summed as they come, the image pass's kept and summed after them,
  // as dc3d sums the two passes one after the other.
  double u[3] = {};
  double image[4][3];
  for (int k = 0; k < 2; ++k) {
    for (int j = 0; j < 2; ++j) {
      dccon2(ctx, xi[j], f.et[k], f.q, sd, cd, f.kxi[k], f.ket[j], false);
      double dua[12];
      double dub[12];
      ua(ctx, xi[j], f.et[k], f.q, disl[0], disl[1], disl[2], dua, false);
      ub(ctx, xi[j], f.et[k], f.q, disl[0], disl[1], disl[2], dub, false);
      const double real[3] = {-dua[0], -dua[1] * cd + dua[2] * sd, -dua[1] * sd - dua[2] * cd};
      double* im = image[2 * k + j];
      im[0] = dua[0] + dub[0];
      im[1] = (dua[1] + dub[1]) * cd - (dua[2] + dub[2]) * sd;
      im[2] = (dua[1] + dub[1]) * sd + (dua[2] + dub[2]) * cd;
      for (int i = 0; i < 3; ++i) u[i] = j + k == 1 ? u[i] - real[i] : u[i] + real[i];
    }
  }
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 3; ++i) u[i] = c == 1 || c == 2 ? u[i] - image[c][i] : u[i] + image[c][i];

  out.ux = static_cast<float>(u[0]);
  out.uy = static_cast<float>(u[1]);
  out.uz = static_cast<float>(u[2]);
  return out;
}

}  // namespace source::deformation
