// The run folder's formats: the grid field written and read, the window and
// its cntl.txt line, grid files, snapshot names, the dry-cell rule and the
// writers of seafloor.topo and cntl.txt (read back by the simulator's own
// readers).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "runfolder/control.h"
#include "runfolder/dry.h"
#include "runfolder/field.h"
#include "runfolder/gridfile.h"
#include "runfolder/seafloor.h"
#include "runfolder/snapshots.h"
#include "runfolder/window.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace runfolder;
using testing_support::message_of;
using testing_support::read_file;
using testing_support::scratch_dir;
using testing_support::write_text;

// ---------------------------------------------------------------------------
// The field, written

std::string f93(double v) {
  char b[9];
  runfolder::format_fixed(b, 9, 3, v);
  return {b, 9};
}

struct written_case {
  const char* name;
  double v;
  const char* text;
};

class Field : public ::testing::TestWithParam<written_case> {};

TEST_P(Field, MatchesFortranF93) { EXPECT_EQ(f93(GetParam().v), GetParam().text); }

constexpr double inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Values, Field,
    ::testing::Values(
        written_case{"zero", 0.0, "    0.000"}, written_case{"minus_zero", -0.0, "   -0.000"},
        written_case{"small_negative_keeps_its_sign", -0.0004, "   -0.000"},
        written_case{"small_positive", 0.0004, "    0.000"},
        written_case{"just_past_half_a_unit", 0.0005000001, "    0.001"},
        written_case{"rounded_down", 0.1234, "    0.123"}, written_case{"whole_negative", -5.0, "   -5.000"},
        // Land of 1234.5 m: the single quotient 1.23450005 rounds up, the
        // double quotient 1.23449999... rounds down.
        written_case{"land_single_quotient", double(-(-1234.5f / 1000.0f)), "    1.235"},
        written_case{"land_double_quotient", 1234.5 / 1000.0, "    1.234"},
        written_case{"exact_tie_to_even", 0.0625, "    0.062"},
        written_case{"widest_positive", 99999.999, "99999.999"},
        written_case{"positive_rounded_past_the_field", 99999.9996, "*********"},
        written_case{"widest_negative", -9999.999, "-9999.999"},
        written_case{"negative_past_the_field", -10000.0, "*********"},
        written_case{"positive_past_the_field", 123456.7, "*********"}, written_case{"huge", 1e300, "*********"},
        written_case{"nan", std::nan(""), "      NaN"}, written_case{"infinity", inf, " Infinity"},
        written_case{"minus_infinity", -inf, "-Infinity"}),
    testing_support::case_name{});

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
    runfolder::format_f93(a, v);
    runfolder::format_fixed(b, 9, 3, v);
    ASSERT_EQ(std::string(a, 9), std::string(b, 9)) << v;
  }
}

// ---------------------------------------------------------------------------
// The field, read

struct read_case {
  const char* text;
  bool ok;
  std::int32_t milli;
};

TEST(FieldRead, ParsesTheNineCharacterFields) {
  const read_case cases[] = {
      {"    1.234", true, 1234},       {"   -0.441", true, -441},       {"   -0.000", true, 0},
      {"99999.999", true, 99999999},  {"-9999.999", true, -9999999},  {"     -.5 ", true, -500},
      {"*********", true, milli_overflow}, {"      NaN", true, milli_nan}, {" Infinity", true, milli_pos_inf},
      {"-Infinity", true, milli_neg_inf},
      {"         ", false, 0},        {"      abc", false, 0},        {"   1.2345", false, 0},
      {"    1.2.3", false, 0},        {"   --1.00", false, 0},        {"  1.0e+02", false, 0},
      {"    1 234", false, 0},        {"        -", false, 0},
  };
  for (const auto& c : cases) {
    std::int32_t m = 7;
    EXPECT_EQ(parse_field(c.text, m), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(m, c.milli) << "'" << c.text << "'";
    }
  }
  EXPECT_TRUE(std::isnan(to_value(milli_overflow)));
  EXPECT_FALSE(is_finite(milli_overflow));
}

// What is written reads back as the nearest thousandth, for every field the
// writer produces (all finite values that fit, and the special ones).
TEST(FieldRead, ReadsBackWhatTheWriterWrote) {
  std::uint64_t x = 0x9e3779b97f4a7c15ull;
  for (int k = 0; k < 200000; ++k) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    const double v = (double(x >> 11) / double(1ull << 53) - 0.1) * 110000.0;
    char f[9];
    format_f93(f, v);
    std::int32_t m = 0;
    ASSERT_TRUE(parse_field(std::string_view(f, 9), m)) << v;
    if (f[0] == '*') {
      ASSERT_EQ(m, milli_overflow) << v;
    } else {
      ASSERT_LE(std::fabs(m / 1000.0 - v), 0.0005 + 1e-9) << v;
    }
  }
  for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    char f[9];
    format_f93(f, v);
    std::int32_t m = 0;
    ASSERT_TRUE(parse_field(std::string_view(f, 9), m));
    EXPECT_EQ(std::isnan(to_value(m)), std::isnan(v));
    if (!std::isnan(v)) {
      EXPECT_EQ(to_value(m), v);
    }
  }
}

// ---------------------------------------------------------------------------
// The window

TEST(Window, CellCentresAndIndexRanges) {
  const window w = window_of(30, 45, 130, 150, "cntl.txt", 7);
  EXPECT_EQ(w.ncol, 401);
  EXPECT_EQ(w.nrow, 301);
  EXPECT_EQ(w.cells(), 401u * 301u);
  EXPECT_EQ(w.iw, 200);
  EXPECT_EQ(w.ie, 600);
  EXPECT_EQ(w.js, 200);
  EXPECT_EQ(w.jn, 500);
  EXPECT_EQ(describe(w), "30-45 N, 130-150 E");
  // Column c and row r of the files are domain cells (iw + c, jn - r): the
  // same centres to the last bit.
  for (int c = 0; c < w.ncol; ++c) ASSERT_EQ(w.lon(c), domain_lon(w.iw + c)) << c;
  for (int r = 0; r < w.nrow; ++r) ASSERT_EQ(w.lat(r), domain_lat(w.jn - r)) << r;
  EXPECT_EQ(w.lon(0), 130.0);
  EXPECT_EQ(w.lat(0), 45.0);
  EXPECT_EQ(w.lat(300), 30.0);
  EXPECT_EQ(domain_lon(1), 120.05);
  // One row, one column, one cell: windows the simulator runs.
  const window row = window_of(38, 38, 141, 142, "x", 0);
  EXPECT_EQ(row.nrow, 1);
  EXPECT_EQ(row.ncol, 21);
  EXPECT_EQ(window_of(60, 60, 160, 160, "x", 0).cells(), 1u);
  // The edges of the domain, and what lies beyond.
  EXPECT_EQ(window_of(21, 60, 121, 160, "x", 0).nbn, 0);
  EXPECT_EQ(message_of([] { window_of(20, 30, 130, 140, "cntl.txt", 7); }),
            "cntl.txt: line 7: window 20 30 130 140 (S N W E, whole degrees) must satisfy 121 <= W <= E <= 160 "
            "and 21 <= S <= N <= 60");
  EXPECT_EQ(message_of([] { window_of(30, 40, 150, 140, "command line", 0); }).substr(0, 34),
            "command line: window 30 40 150 140");
}

TEST(Window, ReadsTheWindowLineOfCntl) {
  scratch_dir d;
  struct row {
    const char* line7;
    int south, north;  // 0: refused
  } cases[] = {
      {"30 45 130 150    window: S N W E", 30, 45},
      {"30,45,130,150", 30, 45},
      {"\t30\t45 , 130\t150", 30, 45},
      {"30.0 45 130 150", 30, 45},
      {"30.7 45 130 150", 30, 45},  // truncated to whole degrees, as the simulator does
      {"38 38 130 150", 38, 38},    // one row
      {"3.0D1 45 130 150", 30, 45},
      {"30 45 130", 0, 0},  // the read continues onto line 8
      {"45 30 130 150", 0, 0},
      {"30 45 150 130", 0, 0},
      {"S N W E", 0, 0},
  };
  for (const auto& c : cases) {
    write_text(d / "cntl.txt", std::string("1\n2\n3\n4\n5\n6\n") + c.line7 + "\r\n8\n");
    const std::string m = message_of([&] {
      const window w = read_window(d / "cntl.txt");
      EXPECT_EQ(w.south, c.south) << c.line7;
      EXPECT_EQ(w.north, c.north) << c.line7;
      EXPECT_EQ(w.ncol, 401) << c.line7;
    });
    if (c.south == 0)
      EXPECT_NE(m.find("cntl.txt: line "), std::string::npos) << c.line7 << ": " << m;
    else
      EXPECT_EQ(m, "(no error)") << c.line7;
  }
  write_text(d / "cntl.txt", "1\n2\n3\n");
  EXPECT_NE(message_of([&] { read_window(d / "cntl.txt"); }).find("file ends after line 3"), std::string::npos);
  EXPECT_NE(message_of([&] { read_window(d / "missing.txt"); }).find("missing.txt: cannot open"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Grid files

TEST(GridText, RowsNorthToSouthWithCrLf) {
  const window w = window_of(30, 31, 130, 131, "x", 0);
  const std::string t = grid_text(w, [&](int i, int j) { return (i - w.iw) + 0.001 * (j - w.js); });
  EXPECT_EQ(t.size(), std::size_t(21 * (21 * 9 + 2)));
  EXPECT_EQ(t.substr(0, 20), "    0.020    1.020  ");
  EXPECT_EQ(t.substr(t.size() - 20), "   19.000   20.000\r\n");
  const window one = window_of(30, 30, 130, 130, "x", 0);
  EXPECT_EQ(grid_text(one, [](int, int) { return -0.0; }), "   -0.000\r\n");

  // A buffer kept from another grid (the snapshot writer's) ends up with
  // exactly the new grid's bytes, whatever it held and however long it was;
  // the values include the special and too-wide fields.
  auto value = [&](int i, int j) {
    const double v[] = {std::nan(""), 1e6, -12.5, 0.0005, -std::numeric_limits<double>::infinity()};
    return (i + j) % 7 < 5 ? v[(i + j) % 7] : 0.001 * i - j;
  };
  for (const std::size_t held : {std::size_t(0), t.size(), t.size() + 100}) {
    std::string buffer(held, 'x');
    fill_grid_text(buffer, w, value);
    EXPECT_EQ(buffer, grid_text(w, value)) << held;
  }
}

// A 21 x 21 grid of the window 38-39 N, 141-142 E, written by the writer.
struct small_grid {
  window w = window_of(38, 39, 141, 142, "x", 0);
  std::string text = grid_text(w, [&](int i, int j) { return (w.jn - j) * 0.5 - (i - w.iw) * 0.001; });
};

TEST(GridFile, ChecksTheShapeAndNamesTheFault) {
  const small_grid s;
  const grid g = parse_grid(s.text, "g.dat", s.w);
  EXPECT_EQ(g.at(20, 20), 10000 - 20);
  EXPECT_EQ(g.value(1, 3), 0.497);

  std::string lf = s.text;
  for (auto k = lf.find("\r\n"); k != std::string::npos; k = lf.find("\r\n", k)) lf.erase(k, 1);
  EXPECT_EQ(parse_grid(lf, "g.dat", s.w).milli, g.milli);  // LF line ends are read too

  const std::string& good = s.text;
  struct bad {
    std::string text, message;
  } cases[] = {
      {good.substr(0, good.size() - 5), "g.dat: line 21 has 186 characters, expected 189"},
      {good.substr(0, good.find("\r\n") + 2), "g.dat: has 1 lines, expected 21"},
      {good + "    1.000\r\n", "g.dat: has more than the 21 lines"},
      {std::string(good).replace(9, 9, "    x.000"), "g.dat: line 1, field 2: '    x.000' is not a number"},
  };
  for (const auto& c : cases)
    EXPECT_NE(message_of([&] { parse_grid(c.text, "g.dat", s.w); }).find(c.message), std::string::npos)
        << c.message;
  EXPECT_NO_THROW(parse_grid(good + "\r\n", "g.dat", s.w));  // a blank last line is harmless
}

TEST(GridFile, ReadCellsAgreesWithTheWholeFile) {
  scratch_dir d;
  const small_grid s;
  const std::vector<std::pair<int, int>> at = {{0, 0}, {10, 15}, {20, 20}, {3, 12}};
  write_text(d / "g.dat", s.text);
  const grid whole = read_grid(d / "g.dat", s.w);
  auto expect_same = [&](const fs::path& f) {
    const auto v = read_cells(f, s.w, at);
    for (std::size_t k = 0; k < at.size(); ++k) EXPECT_EQ(v[k], whole.at(at[k].first, at[k].second)) << f;
  };
  expect_same(d / "g.dat");  // CR LF: fixed offsets
  std::string lf;
  for (char ch : s.text)
    if (ch != '\r') lf += ch;
  write_text(d / "lf.dat", lf);
  expect_same(d / "lf.dat");  // LF: fixed offsets
  write_text(d / "extra.dat", s.text + "\r\n");
  expect_same(d / "extra.dat");  // other sizes: whole read
  write_text(d / "bad.dat", std::string(s.text).replace(10 * (21 * 9 + 2) + 15 * 9, 9, "    ?.???"));
  EXPECT_NE(message_of([&] { read_cells(d / "bad.dat", s.w, at); }).find("bad.dat: line 11, field 16"),
            std::string::npos);
}

TEST(GridFile, WriteFileReplacesWholeOrNotAtAll) {
  scratch_dir d;
  write_file(d / "a.txt", "first");
  write_file(d / "a.txt", "second");
  EXPECT_EQ(read_file(d / "a.txt"), "second");
  EXPECT_FALSE(fs::exists(d / "a.txt.part"));
  EXPECT_NE(message_of([&] { write_file(d / "no" / "b.txt", "x"); }).find("/no/b.txt: cannot create"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Snapshots

TEST(Snapshots, NamedAndListedInTimeOrder) {
  EXPECT_EQ(snapshot_name(10), "height.t-0010.dat");
  EXPECT_EQ(snapshot_name(6000), "height.t-6000.dat");
  scratch_dir d;
  for (const char* f : {"height.t-0100.dat", "height.t-0020.dat", "height.t-6000.dat", "height.t-0000.dat",
                        "height-max.dat", "height.t-12.dat", "height.t-00x0.dat", "topo.dat"})
    write_text(d / f, "");
  const auto s = list_snapshots(d.path());
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].seconds, 0);
  EXPECT_TRUE(s[0].in_km());
  EXPECT_EQ(s[0].unit(), 1000.0);
  EXPECT_EQ(s[1].seconds, 20);
  EXPECT_EQ(s[3].seconds, 6000);
  EXPECT_FALSE(s[3].in_km());
  write_text(d / "height.t-00020.dat", "");
  EXPECT_NE(message_of([&] { list_snapshots(d.path()); }).find("two snapshot files for t = 20 s"),
            std::string::npos);
  EXPECT_NE(message_of([&] { list_snapshots(d / "nothing"); }).find("not a folder"), std::string::npos);
  scratch_dir empty;
  EXPECT_NE(message_of([&] { list_snapshots(empty.path()); }).find("no snapshot files"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The dry-cell rule

// Dry cells from a 3 x 3 patch: topo and values as thousandths (km / m).
std::vector<std::uint8_t> dry_of(const std::vector<std::int32_t>& topo, const std::vector<std::int32_t>& v,
                                 double unit = 1.0) {
  grid t{3, 3, topo}, h{3, 3, v};
  return dry_cells(t, h, unit);
}

TEST(Dry, EqualFieldsAreDryOnlyWhereTheWaterAroundIsLow) {
  // Centre: 1 m deep (-1 in topo), its field -0.001 = -depth/1000.
  const std::vector<std::int32_t> topo = {50, -1000, -1000, 50, -1, -1000, 50, -1000, -1000};
  // Drawn down to 2.95 m below sea level next to it: the centre is dry.
  EXPECT_EQ(dry_of(topo, {50, -2950, -2950, 50, -1, -2950, 50, -2950, -2950})[4], 1);
  // The same field among water at +0.2 m: a wet cell 1 mm below sea level.
  EXPECT_EQ(dry_of(topo, {50, 200, 200, 50, -1, 200, 50, 200, 200})[4], 0);
  // Water less than 0.1 m above its floor leaves it dry, more clears it.
  EXPECT_EQ(dry_of(topo, {50, -950, -950, 50, -1, -950, 50, -950, -950})[4], 1);
  EXPECT_EQ(dry_of(topo, {50, -950, -950, 50, -1, -850, 50, -950, -950})[4], 0);
  // NaN and overflowing neighbours clear nothing.
  EXPECT_EQ(dry_of(topo, {50, milli_nan, -2950, 50, -1, milli_overflow, 50, -2950, milli_nan})[4], 1);
  // Land is always in the mask, also where flooded; sea cells away from the
  // floor are not.
  const auto d = dry_of(topo, {3000, -2950, -2950, 50, -1, -2950, 50, -2950, -2950});
  EXPECT_EQ(d[0] + d[3] + d[6], 3);
  EXPECT_EQ(d[1] + d[2] + d[5] + d[7] + d[8], 0);
  EXPECT_EQ(d[4], 1);
  // A flooded land neighbour standing above the floor clears the centre.
  EXPECT_EQ(dry_of(topo, {50, -2950, -2950, 900, -1, -2950, 50, -2950, -2950})[4], 0);
  // Sea is at or below sea level: 0.000 is sea, 0.001 land; NaN topo is land.
  EXPECT_TRUE(is_sea(0));
  EXPECT_FALSE(is_sea(1));
  EXPECT_FALSE(is_sea(milli_nan));
}

TEST(Dry, ClearedCellsClearTheirNeighbours) {
  // A row of three 13 m deep cells all at -0.013 (their own -depth/1000):
  // only the east one touches water standing high (+0.5 m), yet all are wet.
  const std::vector<std::int32_t> topo = {50, 50, 50, -13, -13, -13, 50, 50, -1000};
  const auto d = dry_of(topo, {50, 50, 50, -13, -13, -13, 50, 50, 500});
  EXPECT_EQ(d[3] + d[4] + d[5], 0);
  // In km (the initial surface) the same fields mean water at the floor
  // (-0.013 km): 1 m of water east clears the east cell only.
  const auto k = dry_of(topo, {50, 50, 50, -13, -13, -13, 50, 50, 1}, 1000.0);
  EXPECT_EQ(k[3] + k[4], 2);
  EXPECT_EQ(k[5], 0);
  // With low water east, the row is dry.
  const auto low = dry_of(topo, {50, 50, 50, -13, -13, -13, 50, 50, -20000});
  EXPECT_EQ(low[3] + low[4] + low[5], 3);
}

// ---------------------------------------------------------------------------
// The input writers, read back by the simulator's readers

TEST(SeafloorWriter, TheReaderGivesBackEveryValue) {
  scratch_dir d;
  std::vector<float> depth(640000);
  for (int i = 1; i <= 800; ++i)
    for (int j = 1; j <= 800; ++j) depth[seafloor_index(i, j)] = float(i) - 0.25f * float(j);
  write_seafloor(d / "seafloor.topo", depth);
  const std::string bytes = read_file(d / "seafloor.topo");
  ASSERT_EQ(bytes.size(), 4000008u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\x09\x3d\x00", 4));  // 4,000,000 little-endian
  EXPECT_EQ(bytes.substr(4000004), bytes.substr(0, 4));
  auto f = open_seafloor(d / "seafloor.topo");
  EXPECT_EQ(read_seafloor(f.get(), "seafloor.topo"), depth);
  EXPECT_THROW(seafloor_record(std::vector<float>(seafloor_values + 1)), std::invalid_argument);
}

TEST(ControlWriter, TheReaderGivesBackEveryNumber) {
  scratch_dir d;
  const window w = window_of(30, 45, 130, 150, "x", 0);
  std::vector<control_subfault> faults(2);
  faults[0] = {38.1234567891, 142.5, 8000.25, 193, 14, 90, 50000, 30000, 4.123456789, 0};
  faults[1] = {0.1 + 0.2, 1e-7 + 140, 1e5 / 3, 200.5, 10.75, 85, 1, 2, 0.001, 35.5};
  const std::array<std::string, 6> heading = {"A model\nwith a line end", "", "", "", "", "---"};
  write_control(d / "cntl.txt", heading, w, faults);
  const std::string text = read_file(d / "cntl.txt");
  EXPECT_EQ(text.substr(0, 25), "A model?with a line end\n\n");
  EXPECT_NE(text.find("\n30 45 130 150    window: S N W E\n"), std::string::npos);
  const control_record cntl = read_control(d / "cntl.txt");
  EXPECT_EQ(read_window(d / "cntl.txt"), w);
  EXPECT_EQ(cntl.window.iw, w.iw);
  EXPECT_EQ(cntl.window.jn, w.jn);
  ASSERT_EQ(cntl.subfaults.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const control_subfault &f = faults[k], &g = cntl.subfaults[k];
    const double want[10] = {f.lat, f.lon, f.depth, f.strike, f.dip, f.rake, f.length, f.width, f.slip, f.start};
    const double got[10] = {g.lat, g.lon, g.depth, g.strike, g.dip, g.rake, g.length, g.width, g.slip, g.start};
    for (int c = 0; c < 10; ++c) EXPECT_EQ(got[c], want[c]) << k << " " << c;
  }
  // Fixed decimals where a tool asks for them.
  const std::string fixed = control_text(heading, w, {faults[0]}, {4, 4, 1, 1, 1, 1, 1, 1, 3, 0});
  EXPECT_NE(fixed.find("\n1\n38.1235 142.5000 8000.2 193.0 14.0 90.0 50000.0 30000.0 4.123 0\n"),
            std::string::npos);
}

}  // namespace
