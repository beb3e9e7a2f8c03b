// Displacement and displacement gradient of a uniform dislocation on a finite
// rectangular fault in a homogeneous elastic half-space: the closed-form
// solution of Okada (1992), "Internal deformation due to shear and tensile
// faults in a half-space", BSSA 82(2), 1018-1040.
//
// Frame: x, y, z right-handed, z up, free surface z = 0, medium z <= 0.  The
// fault plane contains the x axis and dips at `dip` degrees; the up-dip unit
// vector is (0, cos dip, sin dip).  The fault reference point is (0, 0, -depth)
// and the fault is the rectangle al1 <= s <= al2 (along strike) by
// aw1 <= w <= aw2 (up dip).
//
// Every 12-element vector is ordered as the outputs: displacement (3), then its
// derivatives with respect to x (3), y (3) and z (3).  In the kernels' outputs
// the first element of each triple is along strike and the other two lie in the
// fault's cross-section; dc3d rotates them into y and z.
//
// All state that the routines hand to one another lives in an okada_context
// passed by reference, so independent contexts may be used on several threads
// at once with identical results.
#pragma once

namespace source::deformation {

// Medium and dip constants, written by dccon0.
struct c0 {
  double alp1;  // (1 - alpha)/2
  double alp2;  // alpha/2
  double alp3;  // (1 - alpha)/alpha
  double alp4;  // 1 - alpha
  double alp5;  // alpha
  double sd;    // sin(dip), after the near-vertical rule
  double cd;    // cos(dip), after the near-vertical rule
  double sdsd;  // sd*sd
  double cdcd;  // cd*cd
  double sdcd;  // sd*cd
};

// Quantities of one fault corner (xi, eta, q), written by dccon2 (Okada 1992,
// the auxiliary terms of Tables 6 to 9).
struct c2 {
  double xi2, et2, q2;
  double r, r2, r3, r5;
  double ytil;   // y~ = eta cos(dip) + q sin(dip)
  double dtil;   // d~ = eta sin(dip) - q cos(dip)
  double theta;  // atan(xi eta / (q R)), 0 in the fault plane
  double alx;    // ln(R + xi), or -ln(R - xi) on a backward extension
  double ale;    // ln(R + eta), or -ln(R - eta) on a backward extension
  double x11, y11, x32, y32;
  double ey, ez, fy, fz, gy, gz, hy, hz;
};

struct okada_context {
  struct c0 c0;
  struct c2 c2;
};

// The inputs of dc3d, all single precision.
struct dc3d_input {
  float alpha;            // (lambda + mu)/(lambda + 2 mu) of the medium
  float x, y, z;          // observation point, z <= 0
  float depth;            // depth of the fault reference point, positive down
  float dip;              // deg
  float al1, al2;         // extent along strike
  float aw1, aw2;         // extent up dip
  float disl1;            // strike slip, left-lateral positive
  float disl2;            // dip slip, reverse positive
  float disl3;            // opening
};

// The outputs of dc3d: displacement and its x, y and z derivatives, and the
// return code iret: 0 normal; 1 singular (the real or image point lies on a
// fault edge in the fault plane); 2 z > 0.  With iret != 0 all twelve values
// are 0.
struct dc3d_output {
  float ux = 0, uy = 0, uz = 0;
  float uxx = 0, uyx = 0, uzx = 0;
  float uxy = 0, uyy = 0, uzy = 0;
  float uxz = 0, uyz = 0, uzz = 0;
  int iret = 0;
};

dc3d_output dc3d(okada_context& ctx, const dc3d_input& in);

// The displacement alone at the free surface (z = 0 or -0): ux, uy and uz
// with the bits dc3d gives them, its nine derivatives left 0; for any other
// z it is dc3d.  At z = 0 the real and the image source stand at the same
// depth, so each corner's auxiliary terms and its full-space term ua serve
// both passes, and z uC adds an exact zero to each sum, which leaves every
// nonzero sum as it is (and the sums, starting from +0, are never -0), so uc
// is not formed.  About half the work of dc3d: the uplift of a source is
// evaluated on every sea cell around it.
dc3d_output dc3d_surface(okada_context& ctx, const dc3d_input& in);
// The same with the constants dccon0 gives for in.alpha and in.dip, formed
// by the caller once for a fault's many points.
dc3d_output dc3d_surface(okada_context& ctx, const dc3d_input& in, const c0& medium);

// dc3d_surface at n points (x[k], y[k], 0) of the fault `fault` (its x, y
// and z are not read; z is taken as 0), `surface_lanes` points at a time in
// vector registers, each with the bits dc3d_surface gives it; `medium` as
// above.  Writes ux, uy and uz of each point (0 at a singular point).
// `level` picks the instruction set of the vectors as the sweep's levels do
// (2: x86-64-v2, 3: AVX2, 4: AVX-512; 0 or above the processor's: the best
// it has); the bits are the same at every level.
inline constexpr int surface_lanes = 8;
void dc3d_surface_lanes(const c0& medium, const dc3d_input& fault, const float* x, const float* y, int n,
                        float* ux, float* uy, float* uz, int level = 0);
// The best level the processor has (0 where there are no levels: one build).
int surface_lanes_best_level();

// Fills ctx.c0 from the medium constant and the dip (degrees).
void dccon0(okada_context& ctx, double alpha, double dip);

// Fills ctx.c2 for the corner (xi, et, q).  Each of xi, et, q below 1e-6 in
// magnitude is set to 0 in the caller's variable too.  kxi = 1 (ket = 1) marks
// a corner on the backward extension of an edge, where R + xi (R + eta)
// vanishes.  When R = 0 only xi2, et2, q2, r2 and r are written.  Without
// `derivatives` the terms only the derivatives take (X32, Y32, E, F, G, H)
// are set to 0 instead.
void dccon2(okada_context& ctx, double& xi, double& et, double& q, double sd, double cd, int kxi,
            int ket, bool derivatives = true);

// The three groups of terms of Okada (1992) for one corner: ua (the part taken
// by both the real and the image source), ub (the image-source part carrying
// alp3) and uc (the image-source part proportional to the height z).  Each
// reads ctx.c0 and the ctx.c2 of the same corner and writes all twelve u;
// ua and ub without `derivatives` the displacement u[0..2] only, each by the
// same operations.
void ua(const okada_context& ctx, double xi, double et, double q, double disl1, double disl2,
        double disl3, double u[12], bool derivatives = true);
void ub(const okada_context& ctx, double xi, double et, double q, double disl1, double disl2,
        double disl3, double u[12], bool derivatives = true);
void uc(const okada_context& ctx, double xi, double et, double q, double z, double disl1,
        double disl2, double disl3, double u[12]);

}  // namespace source::deformation
