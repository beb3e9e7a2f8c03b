// Finite rectangular dislocation in a half-space (Okada 1992): the driver dc3d,
// its set-up routines dccon0 and dccon2 and the kernels ua, ub and uc.
//
// Reference values are printed to four significant digits; each is compared
// with a tolerance of half a unit in its last printed digit, read off the
// printed text.  Properties that must hold exactly are compared bit for bit.

#include "source/deformation/dc3d.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace source::deformation;

constexpr float kAlpha = 2.0f / 3.0f;  // Poisson solid (lambda = mu), as a single

const char* const kOutName[12] = {"ux",  "uy",  "uz",  "uxx", "uyx", "uzx",
                                  "uxy", "uyy", "uzy", "uxz", "uyz", "uzz"};

using testing_support::half_unit;

void expect_printed(double got, const char* printed, const std::string& what) {
  const double want = std::strtod(printed, nullptr);
  EXPECT_LE(std::fabs(got - want), half_unit(printed))
      << what << ": got " << got << ", printed " << printed;
}

// ---------------------------------------------------------------------------
// dc3d driver helpers

struct Fault {
  float depth, dip, al1, al2, aw1, aw2;
};
struct Point {
  float x, y, z;
};
struct Slip {
  float d1, d2, d3;
};
using Out = std::array<float, 12>;

Out run(okada_context& ctx, const Fault& f, const Point& p, const Slip& s, int& iret) {
  const dc3d_output r =
      dc3d(ctx, {kAlpha, p.x, p.y, p.z, f.depth, f.dip, f.al1, f.al2, f.aw1, f.aw2, s.d1, s.d2, s.d3});
  iret = r.iret;
  return {r.ux, r.uy, r.uz, r.uxx, r.uyx, r.uzx, r.uxy, r.uyy, r.uzy, r.uxz, r.uyz, r.uzz};
}

Out run(const Fault& f, const Point& p, const Slip& s, int& iret) {
  okada_context ctx;
  return run(ctx, f, p, s, iret);
}

void expect_same_bits(const Out& a, const Out& b, const std::string& what) {
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a[i]), std::bit_cast<std::uint32_t>(b[i]))
        << what << ", " << kOutName[i] << ": " << a[i] << " vs " << b[i];
}

void expect_all_zero(const Out& o, const std::string& what) {
  for (int i = 0; i < 12; ++i) EXPECT_EQ(o[i], 0.0f) << what << ", " << kOutName[i];
}

// The reference fault of the tables: reference point 4 deep, dip 70, 3 long
// and 2 wide, observed at x = 2, y = 3.
constexpr Fault kRefFault{4.0f, 70.0f, 0.0f, 3.0f, 0.0f, 2.0f};
constexpr Slip kUnit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// ---------------------------------------------------------------------------
// dc3d reference table: rows ux .. uzz; columns z = 0 with disl1, disl2,
// disl3 = 1, then z = -1 with the same three.

constexpr const char* kDc3dTable[12][6] = {
    {"-8.689e-3", "-4.682e-3", "-2.660e-4", "-1.373e-2", "-3.919e-3", "7.160e-4"},    // ux
    {"-4.298e-3", "-3.527e-2", "1.056e-2", "-6.341e-3", "-4.833e-2", "2.669e-2"},     // uy
    {"-2.747e-3", "-3.564e-2", "3.214e-3", "-2.964e-3", "-3.811e-2", "7.464e-3"},     // uz
    {"-1.220e-3", "-8.867e-3", "-5.655e-4", "-6.988e-4", "-7.404e-3", "1.278e-3"},    // uxx
    {"-8.191e-3", "4.057e-3", "-1.066e-3", "-1.204e-2", "5.867e-3", "-3.507e-3"},     // uyx
    {"-5.175e-3", "4.088e-3", "-3.730e-4", "-5.571e-3", "4.599e-3", "-9.256e-4"},     // uzx
    {"2.470e-4", "-1.519e-4", "1.993e-3", "2.770e-3", "1.068e-3", "1.173e-3"},        // uxy
    {"-5.814e-4", "-1.035e-2", "1.230e-2", "1.751e-3", "1.181e-2", "5.838e-3"},       // uyy
    {"2.945e-4", "2.626e-3", "1.040e-2", "8.685e-4", "8.126e-3", "6.909e-3"},         // uzy
    {"5.175e-3", "-4.088e-3", "3.730e-4", "6.270e-3", "1.204e-3", "-2.173e-3"},       // uxz
    {"-2.945e-4", "-2.626e-3", "-1.040e-2", "3.788e-3", "2.094e-2", "-2.493e-2"},     // uyz
    {"6.006e-4", "6.407e-3", "-3.911e-3", "-1.213e-4", "-1.428e-3", "-5.192e-3"},     // uzz
};

class Dc3dReference : public ::testing::TestWithParam<int> {};

TEST_P(Dc3dReference, MatchesPrintedDigits) {
  const int col = GetParam();
  const float z = (col < 3) ? 0.0f : -1.0f;
  int iret;
  const Out o = run(kRefFault, {2.0f, 3.0f, z}, kUnit[col % 3], iret);
  EXPECT_EQ(iret, 0);
  for (int i = 0; i < 12; ++i)
    expect_printed(o[i], kDc3dTable[i][col], std::string(kOutName[i]) + ", column " +
                                                  std::to_string(col));
}

std::string dc3d_column_name(const ::testing::TestParamInfo<int>& info) {
  static const char* const names[6] = {"Z0Strike",  "Z0Dip",  "Z0Tensile",
                                       "Zm1Strike", "Zm1Dip", "Zm1Tensile"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(SurfaceAndDepth, Dc3dReference, ::testing::Range(0, 6),
                         dc3d_column_name);

// ---------------------------------------------------------------------------
// Special geometries: a fault reaching the surface, points on its edge, on the
// backward extension of its edge, and on either side of it.

struct PointCase {
  const char* name;
  Fault fault;
  Point point;
  Slip slip;
  int iret;
  std::vector<std::pair<int, const char*>> expected;  // (output index, printed value)
  std::vector<int> zero_to_rounding;                   // outputs that must vanish
};

void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name; }

class Dc3dPointCases : public ::testing::TestWithParam<PointCase> {};

TEST_P(Dc3dPointCases, Behaviour) {
  const PointCase& c = GetParam();
  int iret;
  const Out o = run(c.fault, c.point, c.slip, iret);
  EXPECT_EQ(iret, c.iret);
  if (c.iret != 0) expect_all_zero(o, c.name);
  for (const auto& [i, printed] : c.expected) expect_printed(o[i], printed, kOutName[i]);
  for (int i : c.zero_to_rounding) EXPECT_LE(std::fabs(o[i]), 1e-7f) << kOutName[i];
}

// Upper edge in the surface, from (0,0,0) to (3,0,0), extending 2 down dip.
constexpr Fault kSurfaceEdge70{0.0f, 70.0f, 0.0f, 3.0f, -2.0f, 0.0f};
constexpr Fault kSurfaceEdge90{0.0f, 90.0f, 0.0f, 3.0f, -2.0f, 0.0f};
// 20 x 10 fault whose upper edge runs along the x axis in the surface.
constexpr Fault kVertical20{0.0f, 90.0f, -10.0f, 10.0f, -10.0f, 0.0f};
constexpr Fault kDipping20{0.0f, 45.0f, -10.0f, 10.0f, -10.0f, 0.0f};
// A fault poking 1 above the surface: its image's upper edge runs 1 deep.
constexpr Fault kAboveSurface{0.0f, 90.0f, 0.0f, 3.0f, -5.0f, 1.0f};

INSTANTIATE_TEST_SUITE_P(
    EdgesAndSigns, Dc3dPointCases,
    ::testing::Values(
        // On the surface edge and at its corner the solution is singular.
        PointCase{"OnSurfaceEdge", kSurfaceEdge70, {1, 0, 0}, {1, 0, 0}, 1, {}, {}},
        PointCase{"AtSurfaceCorner", kSurfaceEdge70, {0, 0, 0}, {1, 0, 0}, 1, {}, {}},
        // Real pass regular (the point lies inside the fault plane, off its
        // edges), image pass on the image's edge: singular all the same, and
        // the real pass's sums are discarded.
        PointCase{"OnImageEdge", kAboveSurface, {1, 0, -1}, {1, 0, 0}, 1, {}, {}},
        // The backward extension of the surface edge: R + xi vanishes at two
        // corners and the flagged forms keep the result finite.
        PointCase{"BackwardExtension",
                  kSurfaceEdge70,
                  {-1, 0, 0},
                  {1, 0, 0},
                  0,
                  {{0, "4.136e-3"}, {1, "4.161e-2"}, {2, "-1.049e-2"}},
                  {}},
        PointCase{"BackwardExtensionVertical",
                  kSurfaceEdge90,
                  {-1, 0, 0},
                  {1, 0, 0},
                  0,
                  {{1, "4.478e-2"}},
                  {0, 2}},
        // Left-lateral strike slip: the +y side moves towards -x.
        PointCase{"StrikeSlipNorthSide", kVertical20, {0, 1, 0}, {1, 0, 0}, 0, {{0, "-0.4395"}},
                  {}},
        PointCase{"StrikeSlipSouthSide", kVertical20, {0, -1, 0}, {1, 0, 0}, 0, {{0, "0.4395"}},
                  {}},
        // Reverse dip slip: the hanging wall (-y side) rises and moves towards
        // +y, the footwall sinks slightly.
        PointCase{"DipSlipHangingWall",
                  kDipping20,
                  {0, -1, 0},
                  {0, 1, 0},
                  0,
                  {{1, "0.2770"}, {2, "0.5447"}},
                  {}},
        PointCase{"DipSlipFootwall",
                  kDipping20,
                  {0, 1, 0},
                  {0, 1, 0},
                  0,
                  {{1, "-0.3566"}, {2, "-0.0982"}},
                  {}}),
    testing_support::case_name());

// On the backward extension of a fault edge the field is smooth (the point is
// off the fault), but R + xi or R + eta vanishes at two corners and only the
// flagged forms keep the sum finite.  All twelve outputs there must be the mean
// of those at two points 0.01 to either side, to second order in the offset.
struct ExtensionCase {
  const char* name;
  Fault fault;
  Point point;
  Point normal;  // unit offset direction
};

void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.name; }

class Dc3dBackwardExtension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(Dc3dBackwardExtension, SmoothAcrossTheExtension) {
  const ExtensionCase& c = GetParam();
  const float h = 0.01f;
  const Point plus{c.point.x + h * c.normal.x, c.point.y + h * c.normal.y,
                   c.point.z + h * c.normal.z};
  const Point minus{c.point.x - h * c.normal.x, c.point.y - h * c.normal.y,
                    c.point.z - h * c.normal.z};
  for (const Slip& s : kUnit) {
    int i0, ip, im;
    const Out at = run(c.fault, c.point, s, i0);
    const Out p = run(c.fault, plus, s, ip);
    const Out m = run(c.fault, minus, s, im);
    ASSERT_EQ(i0, 0);
    float scale = 0.0f;
    for (float v : at) scale = std::fmax(scale, std::fabs(v));
    for (int i = 0; i < 12; ++i)
      EXPECT_NEAR(at[i], 0.5f * (p[i] + m[i]), 2e-3f * scale)
          << kOutName[i] << ", slip " << s.d1 << s.d2 << s.d3;
  }
}

INSTANTIATE_TEST_SUITE_P(
    FlaggedCorners, Dc3dBackwardExtension,
    ::testing::Values(
        // Beyond the end al1 of the surface edge: R + xi = 0 (kxi flags).
        ExtensionCase{"SurfaceEdgeDip70", kSurfaceEdge70, {-1, 0, 0}, {0, 1, 0}},
        ExtensionCase{"SurfaceEdgeDip90", kSurfaceEdge90, {-1, 0, 0}, {0, 1, 0}},
        // In the fault plane, on the line of the lower edge, 1 beyond its end
        // al1: R + xi = 0 at the corners of that edge.
        ExtensionCase{"LowerEdgeBeyondEnd", kRefFault, {-1, 0, -4}, {0, 0, 1}},
        // In the fault plane, 1 down dip of the lower edge, on the line of the
        // side edge x = al1 or x = al2: R + eta = 0 (ket flags).
        ExtensionCase{"BelowLowerEdgeNearEnd",
                      kRefFault,
                      {0.0f, -0.34202014f, -4.9396926f},
                      {0.0f, 0.9396926f, 0.34202014f}},
        ExtensionCase{"BelowLowerEdgeFarEnd",
                      kRefFault,
                      {3.0f, -0.34202014f, -4.9396926f},
                      {0.0f, 0.9396926f, 0.34202014f}},
        ExtensionCase{"BelowLowerEdgeVertical",
                      {4.0f, 90.0f, 0.0f, 3.0f, 0.0f, 2.0f},
                      {0.0f, 0.0f, -5.0f},
                      {1.0f, 0.0f, 0.0f}}),
    testing_support::case_name());

// ---------------------------------------------------------------------------
// Return code 2 and the free surface itself.

TEST(Dc3d, AboveFreeSurfaceGivesCode2AndZeros) {
  for (float z : {0.001f, std::numeric_limits<float>::denorm_min()}) {
    int iret;
    const Out o = run(kRefFault, {2.0f, 3.0f, z}, {1, 1, 1}, iret);
    EXPECT_EQ(iret, 2) << z;
    expect_all_zero(o, "z > 0");
  }
}

TEST(Dc3d, NegativeZeroHeightIsTheSurface) {
  const Point points[] = {{2, 3, 0}, {0, 1, 0}, {-1.5f, -4, 0}};
  for (const Point& p : points) {
    for (const Slip& s : kUnit) {
      int iret_pos, iret_neg;
      const Out pos = run(kRefFault, p, s, iret_pos);
      const Out neg = run(kRefFault, {p.x, p.y, -0.0f}, s, iret_neg);
      EXPECT_EQ(iret_pos, 0);
      EXPECT_EQ(iret_neg, 0);
      expect_same_bits(pos, neg, "z = -0");
    }
  }
}

// ---------------------------------------------------------------------------
// Dip constants and the near-vertical rule.

TEST(Dccon0, NearVerticalRule) {
  okada_context vertical, near, steep, reversed;
  dccon0(vertical, kAlpha, 90.0);
  dccon0(near, kAlpha, static_cast<double>(89.99995f));  // cos ~ 8.7e-7 < 1e-6
  dccon0(steep, kAlpha, static_cast<double>(89.9999f));  // cos ~ 1.7e-6, kept
  dccon0(reversed, kAlpha, -90.0);

  EXPECT_EQ(vertical.c0.cd, 0.0);
  EXPECT_EQ(vertical.c0.sd, 1.0);
  EXPECT_EQ(vertical.c0.sdcd, 0.0);
  EXPECT_EQ(reversed.c0.cd, 0.0);
  EXPECT_EQ(reversed.c0.sd, -1.0);
  EXPECT_GT(steep.c0.cd, 1e-6);
  EXPECT_LT(steep.c0.sd, 1.0);

  const auto bits = [](const c0& k) {
    return std::array<double, 10>{k.alp1, k.alp2, k.alp3, k.alp4, k.alp5,
                                  k.sd,   k.cd,   k.sdsd, k.cdcd, k.sdcd};
  };
  const auto a = bits(vertical.c0), b = bits(near.c0);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i])) << i;
}

TEST(Dc3d, NearVerticalDipGivesVerticalResults) {
  const Fault vertical{4.0f, 90.0f, 0.0f, 3.0f, 0.0f, 2.0f};
  Fault near = vertical;
  near.dip = 89.99995f;
  const Point points[] = {{2, 3, 0}, {2, 3, -1}, {-1, -2, -0.5f}};
  for (const Point& p : points) {
    for (const Slip& s : kUnit) {
      int i1, i2;
      const Out a = run(vertical, p, s, i1);
      const Out b = run(near, p, s, i2);
      EXPECT_EQ(i1, 0);
      EXPECT_EQ(i2, 0);
      expect_same_bits(a, b, "dip 89.99995");
    }
  }
}

// ---------------------------------------------------------------------------
// The 1e-6 threshold.

// An along-strike distance below 1e-6 either way counts as 0.  The far end
// al2 = 100 keeps x - al2 the same single value, so the results are identical.
TEST(Dc3d, TinyAlongStrikeDistanceIsZero) {
  const Fault f{4.0f, 70.0f, 0.0f, 100.0f, 0.0f, 2.0f};
  for (float z : {0.0f, -1.0f}) {
    for (const Slip& s : kUnit) {
      int i0, ip, im;
      const Out at = run(f, {0.0f, 3.0f, z}, s, i0);
      const Out plus = run(f, {5e-7f, 3.0f, z}, s, ip);
      const Out minus = run(f, {-5e-7f, 3.0f, z}, s, im);
      EXPECT_EQ(i0, 0);
      expect_same_bits(at, plus, "x - al1 = 5e-7");
      expect_same_bits(at, minus, "x - al1 = -5e-7");
    }
  }
}

// The along-strike distances x - al1 and x - al2 are single-precision
// differences: moving a fault end by less than half a unit in the last place
// of x changes nothing at all.
TEST(Dc3d, AlongStrikeDistancesAreSingleDifferences) {
  Fault shifted = kRefFault;
  shifted.al1 = 1e-7f;  // 4 - 1e-7 rounds to 4 in single precision
  for (const Slip& s : kUnit) {
    int i0, i1;
    const Out a = run(kRefFault, {4.0f, 3.0f, -1.0f}, s, i0);
    const Out b = run(shifted, {4.0f, 3.0f, -1.0f}, s, i1);
    EXPECT_EQ(i0, 0);
    EXPECT_EQ(i1, 0);
    expect_same_bits(a, b, "al1 = 1e-7");
  }
}

TEST(Dccon2, TinyCoordinatesAreZeroedInPlace) {
  okada_context ctx;
  ctx.c2.theta = 42.0;
  double xi = 5e-7, et = -9.9e-7, q = 1e-300;
  dccon2(ctx, xi, et, q, 1.0, 0.0, 0, 0);
  EXPECT_EQ(xi, 0.0);
  EXPECT_EQ(et, 0.0);
  EXPECT_EQ(q, 0.0);
  EXPECT_EQ(ctx.c2.r, 0.0);
  EXPECT_EQ(ctx.c2.theta, 42.0);  // r = 0: the corner quantities are left alone
  double big = 1e-6;              // exactly 1e-6 is not below the threshold
  double e2 = 2.0, q2 = -1.0;
  dccon2(ctx, big, e2, q2, 1.0, 0.0, 0, 0);
  EXPECT_EQ(big, 1e-6);
}

// ---------------------------------------------------------------------------
// Linearity in the dislocations.

// Doubling a component doubles every intermediate exactly (a power of two),
// so the results double bit for bit.
TEST(Dc3d, ScalingByTwoIsExact) {
  for (float z : {0.0f, -1.0f}) {
    for (int k = 0; k < 3; ++k) {
      const Slip one = kUnit[k];
      const Slip two{2 * one.d1, 2 * one.d2, 2 * one.d3};
      int i1, i2;
      const Out a = run(kRefFault, {2, 3, z}, one, i1);
      const Out b = run(kRefFault, {2, 3, z}, two, i2);
      Out a2;
      for (int i = 0; i < 12; ++i) a2[i] = 2.0f * a[i];
      expect_same_bits(a2, b, "2 x disl");
    }
  }
}

TEST(Dc3d, SuperpositionOfComponents) {
  const Slip mixed{0.7f, -1.3f, 0.4f};
  const Point points[] = {{2, 3, 0}, {2, 3, -1}, {-3, 0.5f, -2}};
  for (const Point& p : points) {
    int im, i1, i2, i3;
    const Out all = run(kRefFault, p, mixed, im);
    const Out s1 = run(kRefFault, p, {mixed.d1, 0, 0}, i1);
    const Out s2 = run(kRefFault, p, {0, mixed.d2, 0}, i2);
    const Out s3 = run(kRefFault, p, {0, 0, mixed.d3}, i3);
    for (int i = 0; i < 12; ++i) {
      const double sum = double(s1[i]) + double(s2[i]) + double(s3[i]);
      const double scale = std::fabs(s1[i]) + std::fabs(s2[i]) + std::fabs(s3[i]);
      EXPECT_LE(std::fabs(all[i] - sum), 1e-6 * scale + 1e-12) << kOutName[i];
    }
  }
}

TEST(Dc3d, NoDislocationGivesZeros) {
  int iret;
  const Out o = run(kRefFault, {2, 3, -1}, {0, 0, 0}, iret);
  EXPECT_EQ(iret, 0);
  expect_all_zero(o, "no dislocation");
}

// ---------------------------------------------------------------------------
// The faults and slips of the surface form's tests: every kind of fault
// (buried, reaching the surface, vertical, near vertical, shallow,
// reversed, poking above the surface), each slip and a mixed one.
const Fault kSurfaceFaults[] = {kRefFault,      kSurfaceEdge70, kSurfaceEdge90, kVertical20, kDipping20,
                                kAboveSurface, {10.0f, 8.0f, 0.0f, 50.0f, -25.0f, 0.0f},
                                {5.0f, 89.99995f, -4.0f, 4.0f, -6.0f, 0.0f}, {3.0f, -30.0f, 0.0f, 2.0f, -1.0f, 0.0f}};
const Slip kSurfaceSlips[] = {kUnit[0], kUnit[1], kUnit[2], {0.3f, -1.7f, 0.0f}};

// The surface form: ux, uy and uz at z = 0 and -0 with dc3d's bits, the
// derivatives 0, and dc3d itself anywhere else.  Points on a lattice around
// faults of every kind (buried, reaching the surface, vertical, near
// vertical, shallow, reversed), including the points on their edges, their
// corners and the backward extensions of their edges (the lattice steps are
// whole fractions of the faults' sizes) and on the lattice moved off them,
// each slip and a mixed one.
TEST(Dc3dSurface, SameBitsAsDc3d) {
  int compared = 0, singular = 0;
  for (const Fault& f : kSurfaceFaults)
    for (const Slip& s : kSurfaceSlips)
      for (const float z : {0.0f, -0.0f, -1.0f})
        for (const float off : {0.0f, 0.137f})
          for (int a = -24; a <= 24; ++a)
            for (int b = -24; b <= 24; ++b) {
              const float x = 0.5f * float(a) + off, y = 0.5f * float(b) + off;
              const dc3d_input in{kAlpha, x, y, z, f.depth, f.dip, f.al1, f.al2, f.aw1, f.aw2, s.d1, s.d2, s.d3};
              okada_context c1, c2;
              const dc3d_output full = dc3d(c1, in);
              const dc3d_output surf = dc3d_surface(c2, in);
              ASSERT_EQ(surf.iret, full.iret) << x << " " << y << " " << z;
              const float got[3] = {surf.ux, surf.uy, surf.uz}, want[3] = {full.ux, full.uy, full.uz};
              for (int i = 0; i < 3; ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i]))
                    << kOutName[i] << " at " << x << " " << y << " " << z << ", dip " << f.dip << ": " << got[i]
                    << " against " << want[i];
              if (z == -1.0f)
                EXPECT_EQ(std::bit_cast<std::uint32_t>(surf.uzz), std::bit_cast<std::uint32_t>(full.uzz));
              else
                EXPECT_EQ(surf.uzz, 0.0f);
              ++compared;
              singular += full.iret == 1;
            }
  // The lattice meets the singular edges of the faults that reach the surface.
  EXPECT_GT(singular, 0);
  EXPECT_GT(compared, 100000);
}

// Many points at once: each with the bits of the one-point surface form, on
// the lattices above (row by row, so every vector mixes regular, singular,
// in-plane and backward-extension points), for a count that leaves a short
// last vector, at every instruction-set level the processor has.
TEST(Dc3dSurface, LanesGiveTheOnePointBits) {
  std::vector<float> x, y;
  for (const float off : {0.0f, 0.137f})
    for (int a = -24; a <= 24; ++a)
      for (int b = -24; b <= 24; ++b) {
        x.push_back(0.5f * float(a) + off);
        y.push_back(0.5f * float(b) + off);
      }
  const int n = int(x.size()) - 3;  // not a whole number of vectors
  ASSERT_NE(n % surface_lanes, 0);
  std::vector<float> ux(x.size()), uy(x.size()), uz(x.size());
  const int best = surface_lanes_best_level();
  for (int level = best == 0 ? 0 : 2; level <= best; ++level)
  for (const Fault& f : kSurfaceFaults)
    for (const Slip& s : kSurfaceSlips) {
      const dc3d_input fault{kAlpha, 0.0f, 0.0f, 0.0f, f.depth, f.dip, f.al1, f.al2, f.aw1, f.aw2, s.d1, s.d2, s.d3};
      okada_context medium;
      dccon0(medium, double(kAlpha), double(f.dip));
      dc3d_surface_lanes(medium.c0, fault, x.data(), y.data(), n, ux.data(), uy.data(), uz.data(), level);
      for (int k = 0; k < n; ++k) {
        dc3d_input in = fault;
        in.x = x[std::size_t(k)];
        in.y = y[std::size_t(k)];
        okada_context ctx;
        const dc3d_output one = dc3d_surface(ctx, in);
        const float got[3] = {ux[std::size_t(k)], uy[std::size_t(k)], uz[std::size_t(k)]};
        const float want[3] = {one.ux, one.uy, one.uz};
        for (int i = 0; i < 3; ++i)
          ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i]))
              << kOutName[i] << " at " << in.x << " " << in.y << ", dip " << f.dip << ", level " << level << ": "
              << got[i] << " against " << want[i];
      }
    }
}

// Independent contexts: no hidden state, same bits in any interleaving and on
// any thread.

TEST(Dc3d, ContextsAreIndependent) {
  const Fault other{12.0f, 15.0f, -7.0f, 40.0f, -30.0f, 0.0f};
  std::vector<Point> points;
  for (int k = 0; k < 24; ++k)
    points.push_back({-4.0f + 0.75f * k, 5.0f - 0.5f * k, -0.25f * (k % 4)});

  okada_context solo;
  std::vector<Out> reference;
  for (const Point& p : points) {
    int iret;
    reference.push_back(run(solo, kRefFault, p, {0.3f, 1.0f, 0.2f}, iret));
  }

  // Two contexts used alternately, the second also working on another fault.
  okada_context a, b;
  for (std::size_t k = 0; k < points.size(); ++k) {
    int iret;
    okada_context& mine = (k % 2 == 0) ? a : b;
    okada_context& theirs = (k % 2 == 0) ? b : a;
    run(theirs, other, points[k], {1, 0, 0}, iret);
    expect_same_bits(run(mine, kRefFault, points[k], {0.3f, 1.0f, 0.2f}, iret), reference[k],
                     "alternating contexts, point " + std::to_string(k));
  }

  // Two threads at once, each with its own context.
  std::vector<Out> t1(points.size()), t2(points.size());
  auto work = [&](std::vector<Out>& out, const Fault& f) {
    okada_context ctx;
    for (std::size_t k = 0; k < points.size(); ++k) {
      int iret;
      out[k] = run(ctx, f, points[k], {0.3f, 1.0f, 0.2f}, iret);
    }
  };
  std::thread th1(work, std::ref(t1), kRefFault);
  std::thread th2(work, std::ref(t2), other);
  th1.join();
  th2.join();
  for (std::size_t k = 0; k < points.size(); ++k)
    expect_same_bits(t1[k], reference[k], "threaded, point " + std::to_string(k));
}

// ---------------------------------------------------------------------------
// Kernel reference tables: c0 from dccon0(2/3, dip), c2 from the corner
// (xi, eta, q) = (2, 3, -1), one dislocation component 1.

enum class Kernel { ua, ub, uc };

// ua, dip 70: columns disl1, disl2, disl3.
constexpr const char* kUaTable[12][3] = {
    {"-8.483e-2", "-1.418e-2", "-5.272e-2"}, {"-1.418e-2", "-8.804e-2", "-4.883e-2"},
    {"4.852e-2", "4.389e-2", "-6.901e-2"},   {"1.986e-3", "2.026e-3", "-1.636e-3"},
    {"2.026e-3", "6.193e-3", "-6.077e-3"},   {"2.570e-3", "8.102e-3", "1.285e-3"},
    {"2.184e-2", "1.341e-2", "2.643e-3"},    {"1.341e-2", "2.383e-2", "4.560e-3"},
    {"5.516e-3", "4.773e-3", "7.239e-3"},    {"1.853e-3", "1.648e-3", "7.428e-3"},
    {"1.648e-3", "4.569e-3", "4.671e-3"},    {"-6.614e-3", "-3.135e-3", "1.011e-3"},
};

// ub: columns disl1, disl2, disl3 at dip 70 (general form), then at dip 90
// (vertical-fault limits).
constexpr const char* kUbTable[12][6] = {
    {"1.859", "2.316e-2", "5.954e-2", "1.721e-1", "4.254e-2", "6.366e-2"},
    {"4.347e-2", "1.761e-1", "2.777e-2", "3.073e-2", "1.835e-1", "3.102e-2"},
    {"-8.493e-2", "6.182e-1", "-1.552", "-8.820e-2", "7.408e-3", "1.282e-1"},
    {"-1.857e-3", "-7.575e-3", "2.714e-3", "-3.401e-3", "-6.077e-3", "3.296e-3"},
    {"-6.149e-3", "-1.856e-2", "5.565e-3", "-5.141e-3", "-1.542e-2", "6.894e-3"},
    {"-3.076e-3", "-3.834e-3", "1.484e-3", "-3.014e-3", "-3.038e-3", "-1.030e-4"},
    {"-4.635e-2", "-4.056e-2", "-1.135e-2", "-4.445e-2", "-3.950e-2", "-1.252e-2"},
    {"-2.940e-2", "-5.383e-2", "-1.407e-2", "-2.816e-2", "-5.445e-2", "-1.301e-2"},
    {"-1.160e-2", "-1.343e-2", "-5.654e-3", "-9.361e-3", "-1.394e-2", "-5.636e-3"},
    {"-2.441e-3", "-1.729e-3", "-1.005e-2", "1.255e-2", "9.115e-3", "-6.894e-3"},
    {"-4.694e-3", "-1.321e-2", "3.137e-3", "5.960e-3", "7.866e-3", "8.931e-3"},
    {"9.932e-3", "-2.792e-3", "7.848e-4", "1.437e-2", "2.622e-3", "1.810e-3"},
};

// uc, dip 70, z = -1: columns disl1, disl2, disl3.
constexpr const char* kUcTable[12][3] = {
    {"4.631e-3", "1.516e-2", "-6.802e-3"},   {"5.274e-3", "3.991e-3", "2.191e-2"},
    {"-2.444e-2", "-4.469e-2", "-5.318e-3"}, {"6.625e-4", "-3.886e-3", "1.426e-4"},
    {"-1.691e-3", "-2.901e-3", "-3.968e-3"}, {"3.005e-3", "9.749e-3", "2.863e-3"},
    {"-3.402e-3", "-1.015e-2", "-4.048e-3"}, {"-2.716e-4", "-7.338e-4", "-3.001e-3"},
    {"3.501e-4", "-1.331e-3", "8.896e-3"},   {"2.430e-3", "3.443e-3", "-4.728e-3"},
    {"1.976e-3", "6.017e-4", "1.360e-3"},    {"-8.378e-3", "-1.098e-2", "-1.461e-3"},
};

struct KernelCase {
  const char* name;
  Kernel kernel;
  double dip;
  int component;  // 0 strike, 1 dip, 2 tensile
  int column;
};

const char* expected_kernel(const KernelCase& c, int i) {
  switch (c.kernel) {
    case Kernel::ua: return kUaTable[i][c.column];
    case Kernel::ub: return kUbTable[i][c.column];
    default: return kUcTable[i][c.column];
  }
}

// Sets up c0 and c2 as dc3d would for one corner and calls one kernel.
void call_kernel(okada_context& ctx, Kernel kernel, double xi, double et, double q, double z,
                 const double disl[3], double u[12]) {
  dccon2(ctx, xi, et, q, ctx.c0.sd, ctx.c0.cd, 0, 0);
  switch (kernel) {
    case Kernel::ua: ua(ctx, xi, et, q, disl[0], disl[1], disl[2], u); break;
    case Kernel::ub: ub(ctx, xi, et, q, disl[0], disl[1], disl[2], u); break;
    case Kernel::uc: uc(ctx, xi, et, q, z, disl[0], disl[1], disl[2], u); break;
  }
}

void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

class KernelReference : public ::testing::TestWithParam<KernelCase> {};

TEST_P(KernelReference, MatchesPrintedDigits) {
  const KernelCase& c = GetParam();
  okada_context ctx;
  dccon0(ctx, kAlpha, c.dip);
  double disl[3] = {0.0, 0.0, 0.0};
  disl[c.component] = 1.0;
  double u[12];
  call_kernel(ctx, c.kernel, 2.0, 3.0, -1.0, -1.0, disl, u);
  for (int i = 0; i < 12; ++i)
    expect_printed(u[i], expected_kernel(c, i), "element " + std::to_string(i + 1));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, KernelReference,
    ::testing::Values(KernelCase{"UaStrike", Kernel::ua, 70, 0, 0},
                      KernelCase{"UaDip", Kernel::ua, 70, 1, 1},
                      KernelCase{"UaTensile", Kernel::ua, 70, 2, 2},
                      KernelCase{"Ub70Strike", Kernel::ub, 70, 0, 0},
                      KernelCase{"Ub70Dip", Kernel::ub, 70, 1, 1},
                      KernelCase{"Ub70Tensile", Kernel::ub, 70, 2, 2},
                      KernelCase{"Ub90Strike", Kernel::ub, 90, 0, 3},
                      KernelCase{"Ub90Dip", Kernel::ub, 90, 1, 4},
                      KernelCase{"Ub90Tensile", Kernel::ub, 90, 2, 5},
                      KernelCase{"UcStrike", Kernel::uc, 70, 0, 0},
                      KernelCase{"UcDip", Kernel::uc, 70, 1, 1},
                      KernelCase{"UcTensile", Kernel::uc, 70, 2, 2}),
    testing_support::case_name());

// With no dislocation no table is evaluated: the kernels write twelve zeros
// even when the corner quantities are not finite (as for an image corner where
// R + d~ vanishes).
TEST(Kernels, NoDislocationWritesZerosWithoutEvaluatingTables) {
  for (Kernel kernel : {Kernel::ua, Kernel::ub, Kernel::uc}) {
    okada_context ctx;
    dccon0(ctx, kAlpha, 70.0);
    ctx.c2 = c2{};
    for (double* f : {&ctx.c2.r, &ctx.c2.r2, &ctx.c2.r3, &ctx.c2.r5, &ctx.c2.ytil, &ctx.c2.dtil,
                      &ctx.c2.theta, &ctx.c2.x11, &ctx.c2.y11, &ctx.c2.x32, &ctx.c2.y32})
      *f = std::numeric_limits<double>::quiet_NaN();
    double u[12];
    for (double& v : u) v = 99.0;
    switch (kernel) {
      case Kernel::ua: ua(ctx, 2, 3, -1, 0, 0, 0, u); break;
      case Kernel::ub: ub(ctx, 2, 3, -1, 0, 0, 0, u); break;
      case Kernel::uc: uc(ctx, 2, 3, -1, -1, 0, 0, 0, u); break;
    }
    for (int i = 0; i < 12; ++i) EXPECT_EQ(u[i], 0.0) << static_cast<int>(kernel) << " " << i;
  }
}

// At xi = 0 the arctangent term of I4 jumps by pi between the two sides of the
// fault's end plane; ub takes I4 = 0 there, the mean of the two sides, so its
// results are the mean of those just either side of xi = 0.
TEST(Kernels, UbAtZeroXiIsTheMeanOfBothSides) {
  okada_context ctx;
  dccon0(ctx, kAlpha, 70.0);
  for (int k = 0; k < 3; ++k) {
    double disl[3] = {0.0, 0.0, 0.0};
    disl[k] = 1.0;
    double at[12], plus[12], minus[12];
    call_kernel(ctx, Kernel::ub, 0.0, 3.0, -1.0, 0.0, disl, at);
    call_kernel(ctx, Kernel::ub, 1e-4, 3.0, -1.0, 0.0, disl, plus);
    call_kernel(ctx, Kernel::ub, -1e-4, 3.0, -1.0, 0.0, disl, minus);
    for (int i = 0; i < 12; ++i)
      EXPECT_NEAR(at[i], 0.5 * (plus[i] + minus[i]), 1e-9) << "component " << k << ", " << i;
  }
}

}  // namespace
