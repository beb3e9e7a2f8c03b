// Fixed-width fields of the grid files and the progress line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#include <limits>
#include <string>

#include "output/gridfile.h"
#include "propagation/timeloop.h"

namespace {

std::string f93(double v) {
  char b[9];
  output::format_fixed(b, 9, 3, v);
  return {b, 9};
}

struct field_case {
  double v;
  const char* text;
};

class Field : public ::testing::TestWithParam<field_case> {};

TEST_P(Field, MatchesFortranF93) { EXPECT_EQ(f93(GetParam().v), GetParam().text); }

constexpr double inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Values, Field,
    ::testing::Values(
        field_case{0.0, "    0.000"}, field_case{-0.0, "   -0.000"},
        field_case{-0.0004, "   -0.000"}, field_case{0.0004, "    0.000"},
        field_case{0.0005000001, "    0.001"}, field_case{0.1234, "    0.123"},
        field_case{-5.0, "   -5.000"},
        // Land of 1234.5 m: the single quotient 1.23450005 rounds up, the
        // double quotient 1.23449999... rounds down.
        field_case{double(-(-1234.5f / 1000.0f)), "    1.235"}, field_case{1234.5 / 1000.0, "    1.234"},
        field_case{0.0625, "    0.062"},  // an exact tie goes to even
        field_case{99999.999, "99999.999"}, field_case{99999.9996, "*********"},
        field_case{-9999.999, "-9999.999"}, field_case{-10000.0, "*********"},
        field_case{123456.7, "*********"}, field_case{1e300, "*********"},
        field_case{std::nan(""), "      NaN"}, field_case{inf, " Infinity"},
        field_case{-inf, "-Infinity"}));

// The fast grid-field path gives exactly what the general formatter gives:
// random bit patterns over the magnitudes that occur, exact ties, the edges
// of the field and the special values.
TEST(Field, FastPathEqualsGeneralFormatter) {
  std::vector<double> values = {0.0, -0.0, 0.0005, -0.0005, 0.0015, 0.0625, -0.0625, 0.1875,
                                99999.9995, 99999.999499999, -9999.9995, -9999.99949999, 1e-300, -1e-320,
                                5e-324, 1e5, -1e4, 123.4565, std::nan(""), inf, -inf, 1e300};
  for (int k = 0; k < 4096; ++k) values.push_back(std::ldexp(double(k) + 0.5, -12));  // ties and near-ties
  std::uint64_t x = 88172645463325252ull;
  for (int k = 0; k < 400000; ++k) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    double v;
    // Exponents spanning about 1e-6 .. 1e6, both signs, random mantissas.
    const std::uint64_t bits = (x & 0x800fffffffffffffull) | (std::uint64_t(1003 + (x >> 52) % 40) << 52);
    std::memcpy(&v, &bits, sizeof v);
    values.push_back(v);
  }
  for (double v : values) {
    char a[9], b[9];
    output::format_f93(a, v);
    output::format_fixed(b, 9, 3, v);
    ASSERT_EQ(std::string(a, 9), std::string(b, 9)) << v;
  }
}

TEST(Progress, LineLayout) {
  char line[36];
  propagation::progress_line(line, 0, 0.0);
  EXPECT_EQ(std::string(line, 36), "T(s):    0.0 max height:     0.000\r\n");
  propagation::progress_line(line, 6000, 1.1244);
  EXPECT_EQ(std::string(line, 36), "T(s): 6000.0 max height:     1.124\r\n");
  propagation::progress_line(line, 17, 999999.9995);
  EXPECT_EQ(std::string(line, 36), "T(s):   17.0 max height:**********\r\n");
  propagation::progress_line(line, 17, 999999.999);
  EXPECT_EQ(std::string(line, 36), "T(s):   17.0 max height:999999.999\r\n");
}

TEST(Names, RowFormatAndSnapshots) {
  EXPECT_EQ(output::row_format(401), "(0401f9.3) ");
  EXPECT_EQ(output::row_format(1), "(0001f9.3) ");
  EXPECT_EQ(output::snapshot_name(10), "height.t-0010.dat");
  EXPECT_EQ(output::snapshot_name(6000), "height.t-6000.dat");
}

TEST(Grid, RowsNorthToSouthWithCrLf) {
  driver::window_record w;
  w.iw = 3;
  w.ie = 4;
  w.js = 7;
  w.jn = 8;
  w.ncol = 2;
  const std::string t = output::grid_text(w, [](int i, int j) { return i + 0.001 * j; });
  EXPECT_EQ(t, "    3.008    4.008\r\n    3.007    4.007\r\n");
  w.ie = 3;
  w.jn = 7;
  w.ncol = 1;
  EXPECT_EQ(output::grid_text(w, [](int, int) { return -0.0; }), "   -0.000\r\n");
}

}  // namespace
