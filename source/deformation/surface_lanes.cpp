// The surface form of the dislocation solution (dc3d_surface) for many points
// of one fault at once, eight points to a vector of doubles: every lane goes
// through the operations of the one-point form in its order, so each point
// gets the bits it gets alone.  Additions, products, quotients and square
// roots are exactly rounded in a vector register as in a scalar one (and
// nothing is contracted into a fused multiply-add); the logarithms and
// arctangents are the maths library's scalar ones, called lane by lane.
// Where the one-point form branches on a point's own values (a coordinate
// below the zero threshold, a corner on a backward extension, a point in
// the fault plane, a singular point) both sides are formed and each lane
// takes its own; the side a lane does not take may hold an infinity or a
// NaN, which goes no further.  The branches on the fault's values (which
// slip components are nonzero, a vertical fault) stay branches.

#include "source/deformation/dc3d.h"

#include "base/cpu.h"

#include <algorithm>
#include <cmath>

namespace source::deformation {

// Everything below is inlined into each copy of dc3d_surface_lanes (one
// per instruction set), so that the vectors never cross a call between
// copies built for different register widths.
namespace {

constexpr int lanes = surface_lanes;
using vd = double __attribute__((vector_size(lanes * sizeof(double))));
using vm = decltype(vd{} < vd{});  // lane masks: -1 or 0

constexpr double eps = 1.0e-6;
constexpr double pi2 = 6.283185307179586;

[[gnu::always_inline]] inline vd pick(vm m, vd a, vd b) { return m ? a : b; }
// The lane-by-lane results start from zeros, every lane then set: GCC 12
// cannot see that a loop over all lanes sets them all (-Wmaybe-uninitialized).
[[gnu::always_inline]] inline vd zeroed_below_eps(vd v) {
  vd a = {};
  for (int k = 0; k < lanes; ++k) a[k] = std::fabs(v[k]);
  return pick(a < eps, vd{}, v);
}
[[gnu::always_inline]] inline vd root(vd v) {
  vd r = {};
  for (int k = 0; k < lanes; ++k) r[k] = std::sqrt(v[k]);
  return r;
}
[[gnu::always_inline]] inline vd log_all(vd v) {
  vd r = {};
  for (int k = 0; k < lanes; ++k) r[k] = std::log(v[k]);
  return r;
}
// ln(v) in the lanes of m, 0 elsewhere (the lanes that take another form).
[[gnu::always_inline]] inline vd log_where(vm m, vd v) {
  vd r = {};
  for (int k = 0; k < lanes; ++k)
    if (m[k]) r[k] = std::log(v[k]);
  return r;
}
[[gnu::always_inline]] inline vd atan_where(vm m, vd v) {
  vd r = {};
  for (int k = 0; k < lanes; ++k)
    if (m[k]) r[k] = std::atan(v[k]);
  return r;
}

// One corner's auxiliary terms (dccon2 without the derivatives' terms).
struct corner {
  vd xi, et, q, xi2, q2, r, ytil, dtil, theta, alx, ale, x11, y11;
};

[[gnu::always_inline]] inline corner corner_terms(vd xi, vd et, vd q, double sd, double cd, vm kxi, vm ket) {
  corner c;
  c.xi = xi;
  c.et = et;
  c.q = q;
  c.xi2 = xi * xi;
  const vd et2 = et * et;
  c.q2 = q * q;
  const vd r2 = c.xi2 + et2 + c.q2;
  c.r = root(r2);
  c.ytil = et * cd + q * sd;
  c.dtil = et * sd - q * cd;
  const vm in_plane = q == 0.0;
  c.theta = atan_where(~in_plane, xi * et / (q * c.r));
  const vd rxi = c.r + xi;
  c.alx = pick(kxi, -log_where(kxi, c.r - xi), log_where(~kxi, rxi));
  c.x11 = pick(kxi, vd{}, 1.0 / (c.r * rxi));
  const vd ret = c.r + et;
  c.ale = pick(ket, -log_where(ket, c.r - et), log_where(~ket, ret));
  c.y11 = pick(ket, vd{}, 1.0 / (c.r * ret));
  return c;
}

struct triple {
  vd a, b, c;
};

// The full-space part ua's displacement.
[[gnu::always_inline]] inline triple ua_terms(const c0& k, const corner& c, const double disl[3]) {
  const double alp1 = k.alp1, alp2 = k.alp2;
  const vd xi = c.xi, et = c.et, q = c.q, r = c.r, theta = c.theta;
  const vd qx = q * c.x11, qy = q * c.y11;
  vd u0 = {}, u1 = {}, u2 = {};
  if (disl[0] != 0.0) {
    const vd d0 = theta / 2.0 + alp2 * xi * qy, d1 = alp2 * q / r, d2 = alp1 * c.ale - alp2 * q * qy;
    u0 = u0 + disl[0] / pi2 * d0;
    u1 = u1 + disl[0] / pi2 * d1;
    u2 = u2 + disl[0] / pi2 * d2;
  }
  if (disl[1] != 0.0) {
    const vd d0 = alp2 * q / r, d1 = theta / 2.0 + alp2 * et * qx, d2 = alp1 * c.alx - alp2 * q * qx;
    u0 = u0 + disl[1] / pi2 * d0;
    u1 = u1 + disl[1] / pi2 * d1;
    u2 = u2 + disl[1] / pi2 * d2;
  }
  if (disl[2] != 0.0) {
    const vd d0 = -alp1 * c.ale - alp2 * q * qy, d1 = -alp1 * c.alx - alp2 * q * qx;
    const vd d2 = theta / 2.0 - alp2 * (et * qx + xi * qy);
    u0 = u0 + disl[2] / pi2 * d0;
    u1 = u1 + disl[2] / pi2 * d1;
    u2 = u2 + disl[2] / pi2 * d2;
  }
  return {u0, u1, u2};
}

// The image part ub's displacement.
[[gnu::always_inline]] inline triple ub_terms(const c0& k, const corner& c, const double disl[3]) {
  const double alp3 = k.alp3, sd = k.sd, cd = k.cd, cdcd = k.cdcd, sdcd = k.sdcd, sdsd = k.sdsd;
  const vd xi = c.xi, et = c.et, q = c.q, r = c.r, theta = c.theta, ytil = c.ytil, ale = c.ale;
  const vd rd = r + c.dtil;
  const vd lnrd = log_all(rd);
  vd ai3, ai4;
  if (cd != 0.0) {
    const vm xi_zero = xi == 0.0;
    const vd xq = root(c.xi2 + c.q2);
    const vd at = atan_where(~xi_zero, (et * (xq + q * cd) + xq * (r + xq) * sd) / (xi * (r + xq) * cd));
    ai4 = pick(xi_zero, vd{}, (1.0 / cdcd) * (xi / rd * sdcd + 2.0 * at));
    ai3 = (ytil * cd / rd - ale + sd * lnrd) / cdcd;
  } else {
    const vd rd2 = rd * rd;
    ai3 = (et / rd + ytil * q / rd2 - ale) / 2.0;
    ai4 = xi * ytil / rd2 / 2.0;
  }
  const vd ai1 = -xi / rd * cd - ai4 * sd;
  const vd ai2 = lnrd + ai3 * sd;
  const vd qx = q * c.x11, qy = q * c.y11;
  vd u0 = {}, u1 = {}, u2 = {};
  if (disl[0] != 0.0) {
    const vd d0 = -xi * qy - theta - alp3 * ai1 * sd, d1 = -q / r + alp3 * ytil / rd * sd;
    const vd d2 = q * qy - alp3 * ai2 * sd;
    u0 = u0 + disl[0] / pi2 * d0;
    u1 = u1 + disl[0] / pi2 * d1;
    u2 = u2 + disl[0] / pi2 * d2;
  }
  if (disl[1] != 0.0) {
    const vd d0 = -q / r + alp3 * ai3 * sdcd, d1 = -et * qx - theta - alp3 * xi / rd * sdcd;
    const vd d2 = q * qx + alp3 * ai4 * sdcd;
    u0 = u0 + disl[1] / pi2 * d0;
    u1 = u1 + disl[1] / pi2 * d1;
    u2 = u2 + disl[1] / pi2 * d2;
  }
  if (disl[2] != 0.0) {
    const vd d0 = q * qy - alp3 * ai3 * sdsd, d1 = q * qx + alp3 * xi / rd * sdsd;
    const vd d2 = et * qx + xi * qy - theta - alp3 * ai4 * sdsd;
    u0 = u0 + disl[2] / pi2 * d0;
    u1 = u1 + disl[2] / pi2 * d1;
    u2 = u2 + disl[2] / pi2 * d2;
  }
  return {u0, u1, u2};
}

// The points' frame (frame_pass) and the eight corner sums of dc3d_surface;
// the singular lanes are set to 0 at the end.
[[gnu::always_inline]] inline triple surface_of(const c0& k, const dc3d_input& in, vd xi0, vd xi1, vd y) {
  const double sd = k.sd, cd = k.cd;
  const double d = static_cast<double>(in.depth + in.z);
  const vd p = y * cd + d * sd;
  const vd q = zeroed_below_eps(y * sd - d * cd);
  const vd et[2] = {zeroed_below_eps(p - static_cast<double>(in.aw1)),
                    zeroed_below_eps(p - static_cast<double>(in.aw2))};
  const vd xi[2] = {xi0, xi1};
  const vm singular = (q == 0.0) & (((xi0 * xi1 <= 0.0) & (et[0] * et[1] == 0.0)) |
                                    ((et[0] * et[1] <= 0.0) & (xi0 * xi1 == 0.0)));
  const vd r12 = root(xi0 * xi0 + et[1] * et[1] + q * q);
  const vd r21 = root(xi1 * xi1 + et[0] * et[0] + q * q);
  const vd r22 = root(xi1 * xi1 + et[1] * et[1] + q * q);
  const vm xi_back = xi0 < 0.0, et_back = et[0] < 0.0;
  const vm kxi[2] = {xi_back & (r21 + xi1 < eps), xi_back & (r22 + xi1 < eps)};
  const vm ket[2] = {et_back & (r12 + et[1] < eps), et_back & (r22 + et[1] < eps)};
  const double disl[3] = {static_cast<double>(in.disl1), static_cast<double>(in.disl2),
                          static_cast<double>(in.disl3)};

  vd u[3] = {};
  triple image[4];
  for (int kk = 0; kk < 2; ++kk) {
    for (int j = 0; j < 2; ++j) {
      const corner c = corner_terms(xi[j], et[kk], q, sd, cd, kxi[kk], ket[j]);
      const triple a = ua_terms(k, c, disl), b = ub_terms(k, c, disl);
      const vd real[3] = {-a.a, -a.b * cd + a.c * sd, -a.b * sd - a.c * cd};
      image[2 * kk + j] = {a.a + b.a, (a.b + b.b) * cd - (a.c + b.c) * sd, (a.b + b.b) * sd + (a.c + b.c) * cd};
      for (int i = 0; i < 3; ++i) u[i] = j + kk == 1 ? u[i] - real[i] : u[i] + real[i];
    }
  }
  for (int c = 0; c < 4; ++c) {
    const vd im[3] = {image[c].a, image[c].b, image[c].c};
    for (int i = 0; i < 3; ++i) u[i] = c == 1 || c == 2 ? u[i] - im[i] : u[i] + im[i];
  }
  const vd zero = {};
  return {pick(singular, zero, u[0]), pick(singular, zero, u[1]), pick(singular, zero, u[2])};
}

// The points in vectors of `lanes`, a short last one repeating its last
// point.
[[gnu::always_inline]] inline void all_points(const c0& medium, const dc3d_input& fault, const float* x,
                                              const float* y, int n, float* ux, float* uy, float* uz) {
  for (int i0 = 0; i0 < n; i0 += lanes) {
    const int m = std::min(lanes, n - i0);
    vd xi0, xi1, yy;
    for (int k = 0; k < lanes; ++k) {
      const int i = i0 + std::min(k, m - 1);
      xi0[k] = static_cast<double>(x[i] - fault.al1);
      xi1[k] = static_cast<double>(x[i] - fault.al2);
      yy[k] = static_cast<double>(y[i]);
    }
    const triple u = surface_of(medium, fault, zeroed_below_eps(xi0), zeroed_below_eps(xi1), yy);
    for (int k = 0; k < m; ++k) {
      ux[i0 + k] = static_cast<float>(u.a[k]);
      uy[i0 + k] = static_cast<float>(u.b[k]);
      uz[i0 + k] = static_cast<float>(u.c[k]);
    }
  }
}

#define SURFACE_LANES_ARGS                                                                                   \
  const c0 &medium, const dc3d_input &fault, const float *x, const float *y, int n, float *ux, float *uy, \
      float *uz

void points_base(SURFACE_LANES_ARGS) { all_points(medium, fault, x, y, n, ux, uy, uz); }

// Only where the build itself is for a lower level (the portable build);
// a build for its own machine (TSUNAMI_NATIVE) has one copy, at its level.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__AVX2__)
#define SURFACE_LANES_LEVELS 1
// The same built for AVX2 and for AVX-512 (the maths library picks its own
// routines for the processor either way).
__attribute__((target("arch=x86-64-v3"))) void points_v3(SURFACE_LANES_ARGS) {
  all_points(medium, fault, x, y, n, ux, uy, uz);
}
__attribute__((target("arch=x86-64-v4"))) void points_v4(SURFACE_LANES_ARGS) {
  all_points(medium, fault, x, y, n, ux, uy, uz);
}
#endif

}  // namespace

int surface_lanes_best_level() {
#ifdef SURFACE_LANES_LEVELS
  return base::cpu_vector_level();
#else
  return 0;
#endif
}

void dc3d_surface_lanes(SURFACE_LANES_ARGS, int level) {
#ifdef SURFACE_LANES_LEVELS
  const int use = level <= 0 ? surface_lanes_best_level() : std::min(level, surface_lanes_best_level());
  if (use == 4) return points_v4(medium, fault, x, y, n, ux, uy, uz);
  if (use == 3) return points_v3(medium, fault, x, y, n, ux, uy, uz);
#else
  (void)level;
#endif
  points_base(medium, fault, x, y, n, ux, uy, uz);
}

}  // namespace source::deformation
