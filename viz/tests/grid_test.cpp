#include "viz/grid.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace viz {
namespace {

using namespace viz_test;

struct field_case {
  const char* text;
  bool ok;
  std::int32_t milli;
};

TEST(GridField, ParsesTheNineCharacterFields) {
  const field_case cases[] = {
      {"    1.234", true, 1234},       {"   -0.441", true, -441},       {"   -0.000", true, 0},
      {"99999.999", true, 99999999},  {"-9999.999", true, -9999999},  {"     -.5 ", true, -500},
      {"*********", true, milli_nan}, {"      NaN", true, milli_nan}, {" Infinity", true, milli_pos_inf},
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
}

TEST(GridWindow, ReadsLineSevenOfCntl) {
  const fs::path d = fresh_dir("window");
  struct row {
    const char* line7;
    bool ok;
  } cases[] = {
      {"30 45 130 150    window: S N W E", true}, {"30,45,130,150", true}, {"\t30\t45 , 130\t150", true},
      {"30.0 45 130 150", true},                  {"30 45 130", false},    {"30.5 45 130 150", false},
      {"45 30 130 150", false},                   {"30 45 150 130", false}, {"S N W E", false},
  };
  for (const auto& c : cases) {
    write_text(d / "cntl.txt", std::string("1\n2\n3\n4\n5\n6\n") + c.line7 + "\r\n8\n");
    if (c.ok) {
      const window w = read_window(d / "cntl.txt");
      EXPECT_EQ(w.south, 30);
      EXPECT_EQ(w.east, 150);
      EXPECT_EQ(w.ncol(), 401);
      EXPECT_EQ(w.nrow(), 301);
    } else {
      try {
        read_window(d / "cntl.txt");
        ADD_FAILURE() << "accepted: " << c.line7;
      } catch (const input_error& e) {
        EXPECT_NE(std::string(e.what()).find("cntl.txt: line 7"), std::string::npos) << e.what();
      }
    }
  }
  write_text(d / "cntl.txt", "1\n2\n3\n");
  EXPECT_THROW(read_window(d / "cntl.txt"), input_error);
  EXPECT_THROW(read_window(d / "missing.txt"), input_error);
}

TEST(GridFile, ChecksTheShapeAndNamesTheFault) {
  const window w{38, 39, 141, 142};  // 21 x 21 (only the first two rows vary below)
  std::string good;
  for (int r = 0; r < 21; ++r) {
    for (int c = 0; c < 21; ++c) good += "    1.000";
    good += "\r\n";
  }
  const grid g = parse_grid(good, "g.dat", w);
  EXPECT_EQ(g.at(20, 20), 1000);

  std::string lf = good;
  for (auto k = lf.find("\r\n"); k != std::string::npos; k = lf.find("\r\n", k)) lf.erase(k, 1);
  EXPECT_EQ(parse_grid(lf, "g.dat", w).milli, g.milli);  // LF line ends are read too

  struct bad {
    std::string text, message;
  } cases[] = {
      {good.substr(0, good.size() - 5), "g.dat: line 21 has 186 characters, expected 189"},
      {good.substr(0, good.find("\r\n") + 2), "g.dat: has 1 lines, expected 21"},
      {good + "    1.000\r\n", "g.dat: has more than the 21 lines"},
      {std::string(good).replace(9, 9, "    x.000"), "g.dat: line 1, field 2: '    x.000' is not a number"},
  };
  for (const auto& c : cases) {
    try {
      parse_grid(c.text, "g.dat", w);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const input_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(parse_grid(good + "\r\n", "g.dat", w));  // a blank last line is harmless
}

TEST(GridFile, ReadCellsAgreesWithTheWholeFile) {
  const fs::path d = make_run("cells");
  const window w = read_window(d / "cntl.txt");
  const std::vector<std::pair<int, int>> at = {{0, 0}, {10, 15}, {20, 20}, {3, 12}};
  const grid whole = read_grid(d / "height.t-0020.dat", w);
  auto expect_same = [&](const fs::path& f) {
    const auto v = read_cells(f, w, at);
    for (std::size_t k = 0; k < at.size(); ++k) EXPECT_EQ(v[k], whole.at(at[k].first, at[k].second)) << f;
  };
  expect_same(d / "height.t-0020.dat");  // CR LF: fixed offsets
  std::string text = read_file(d / "height.t-0020.dat");
  std::string lf;
  for (char ch : text)
    if (ch != '\r') lf += ch;
  write_text(d / "lf.dat", lf);
  expect_same(d / "lf.dat");  // LF: fixed offsets
  write_text(d / "extra.dat", text + "\r\n");
  expect_same(d / "extra.dat");  // other sizes: whole read
  write_text(d / "bad.dat", std::string(text).replace(10 * (21 * 9 + 2) + 15 * 9, 9, "    ?.???"));
  try {
    read_cells(d / "bad.dat", w, at);
    ADD_FAILURE() << "accepted a bad field";
  } catch (const input_error& e) {
    EXPECT_NE(std::string(e.what()).find("bad.dat: line 11, field 16"), std::string::npos) << e.what();
  }
}

// Dry cells from a 3 x 3 patch: topo and values as thousandths (km / m).
std::vector<std::uint8_t> dry_of(const std::vector<std::int32_t>& topo, const std::vector<std::int32_t>& v,
                                 double unit = 1.0) {
  grid t{3, 3, topo}, h{3, 3, v};
  return dry_cells(t, h, unit);
}

TEST(GridDry, EqualFieldsAreDryOnlyWhereTheWaterAroundIsLow) {
  // Centre: 1 m deep (-1 in topo), its field -0.001 = -depth/1000.
  const std::vector<std::int32_t> topo = {50, -1000, -1000, 50, -1, -1000, 50, -1000, -1000};
  // Drawn down to 2.95 m below sea level next to it: the centre is dry.
  EXPECT_EQ(dry_of(topo, {50, -2950, -2950, 50, -1, -2950, 50, -2950, -2950})[4], 1);
  // The same field among water at +0.2 m: a wet cell 1 mm below sea level.
  EXPECT_EQ(dry_of(topo, {50, 200, 200, 50, -1, 200, 50, 200, 200})[4], 0);
  // Water less than 0.1 m above its floor leaves it dry, more clears it.
  EXPECT_EQ(dry_of(topo, {50, -950, -950, 50, -1, -950, 50, -950, -950})[4], 1);
  EXPECT_EQ(dry_of(topo, {50, -950, -950, 50, -1, -850, 50, -950, -950})[4], 0);
  // NaN neighbours clear nothing.
  EXPECT_EQ(dry_of(topo, {50, milli_nan, -2950, 50, -1, milli_nan, 50, -2950, milli_nan})[4], 1);
  // Land cells are never marked, even where flooded.
  const auto d = dry_of(topo, {3000, -2950, -2950, 50, -1, -2950, 50, -2950, -2950});
  EXPECT_EQ(d[0] + d[3] + d[6], 0);
  EXPECT_EQ(d[4], 1);
  // A flooded land neighbour standing above the floor clears the centre.
  EXPECT_EQ(dry_of(topo, {50, -2950, -2950, 900, -1, -2950, 50, -2950, -2950})[4], 0);
}

TEST(GridDry, ClearedCellsClearTheirNeighbours) {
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

TEST(GridSnapshots, ListedInTimeOrder) {
  const fs::path d = fresh_dir("snaps");
  for (const char* f : {"height.t-0100.dat", "height.t-0020.dat", "height.t-6000.dat", "height.t-0000.dat",
                        "height-max.dat", "height.t-12.dat", "height.t-00x0.dat", "topo.dat"})
    write_text(d / f, "");
  const auto s = list_snapshots(d);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].seconds, 0);
  EXPECT_TRUE(s[0].in_km());
  EXPECT_EQ(s[1].seconds, 20);
  EXPECT_EQ(s[3].seconds, 6000);
  EXPECT_FALSE(s[3].in_km());
  EXPECT_THROW(list_snapshots(d / "nothing"), input_error);
  EXPECT_THROW(list_snapshots(fresh_dir("empty")), input_error);
}

}  // namespace
}  // namespace viz
