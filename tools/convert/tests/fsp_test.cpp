// .fsp finite-fault models: header and column parsing, the move from the
// subfault centre to the reference point, and the control file as the
// simulator reads it.
#include "tools/convert/fsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "runfolder/control.h"
#include "tests/test_support.h"

namespace {

using testing_support::message_of;
using testing_support::scratch_dir;
using testing_support::write_text;

// The window 30-45 N, 130-150 E.
convert::window japan() { return runfolder::window_of(30, 45, 130, 150, "test", 0); }

// Header of a single-segment model in the usual layout; `columns` is the
// column heading, `slip_unit` the unit the header states.
std::string header(const std::string& columns, const std::string& slip_unit = "m", int nsbfs = 2) {
  return "% ----------------------------------  FINITE-SOURCE RUPTURE MODEL  ---------------------\n"
         "%\n"
         "% Event : TEST EVENT 2024/01/01 [Test]\n"
         "% EventTAG: s2024TESTxx01TEST\n"
         "%\n"
         "% Loc  : LAT = 38.0 \t LON = 142.0 \t DEP = 10.0\n"
         "% Size : LEN = 40 km \t WID = 10 km \t Mw = 7.25 \t Mo = 7.9e+19 Nm\n"
         "% Mech : STRK = 0 \t DIP = 30 \t RAKE = 110 \t Htop = 7.5 km\n"
         "% Rupt : HypX = 10 km \t Hypz = 5 km \t avTr = 4 s \t avVr = 2.5 km/s\n"
         "%\n"
         "% Invs : Nx  =   2 \t Nz  =   1 \t Fmin = 0.002 Hz \t Fmax = 0.25 Hz\n"
         "% Invs : Dx  =  20 km \t Dz  =  10 km\n"
         "% Invs : Ntw =   1 \t Nsg =   1  \t(# of time-windows,# of fault segments)\n"
         "% Invs : LEN = 3 s \t SHF = 1.5 s  \t(time-window length and time-shift)\n"
         "%\n"
         "% SOURCE MODEL PARAMETERS\n"
         "%        Nsbfs = " +
         std::to_string(nsbfs) +
         " subfaults\n"
         "%\tX,Y,Z coordinates in km; SLIP in " +
         slip_unit +
         "\n"
         "%\tif applicable: RAKE in deg, RISE in s, TRUP in s, slip in each TW in m\n"
         "%\n"
         "%\tCoordinates are given for center of each subfault or segment: |'|\n"
         "%\tOrigin of local coordinate system at epicenter: X (EW) = 0, Y (NS) = 0\n"
         "% -------------------------------------------------------------------------------\n"
         "% " +
         columns +
         "\n"
         "% -------------------------------------------------------------------------------\n";
}

const std::string full_columns =
    "   LAT       LON         X==EW      Y==NS      Z      SLIP    RAKE     TRUP    RISE    SF_MOMENT";

std::string two_subfaults() {
  return header(full_columns) +
         "   38.0000  142.0000    0.0000    0.0000   10.0000   2.5000   85.0000   0.0000   4.0000  1.0e+19\n"
         "   38.1799  142.0000    0.0000   20.0000   10.0000   1.2500   95.0000   8.5000   4.0000  5.0e+18\n";
}

// Hand-computed moves for a centre at 38 N, 142 E, 10 km deep, Dx = 20 km,
// Dz = 10 km, on a sphere of 6371 km: 1 degree of latitude = 111.194927 km,
// 1 degree of longitude at 38 N = 111.194927 cos 38 = 87.622798 km.
//   back along strike by 10 km:           0.0899322 deg lat, 0.1141255 deg lon
//   up dip at 30 deg: 5 cos 30 = 4.330127 km horizontally (0.0389418 deg lat,
//   0.0494178 deg lon) and 5 sin 30 = 2.5 km up; at 90 deg: 5 km up.
TEST(Fsp, ReferencePointHandComputed) {
  struct row {
    double strike, dip, lat, lon, depth_m;
  };
  const row rows[] = {
      {0, 90, 37.9100678, 142.0, 5000},          // north: back = south; vertical
      {90, 90, 38.0, 141.8858745, 5000},         // east: back = west
      {0, 30, 37.9100678, 141.9505822, 7500},    // dips east: up dip = west
      {90, 30, 38.0389418, 141.8858745, 7500},   // dips south: up dip = north
      {180, 30, 38.0899322, 142.0494178, 7500},  // dips west: up dip = east; back = north
  };
  for (const row& r : rows) {
    SCOPED_TRACE("strike " + std::to_string(r.strike) + " dip " + std::to_string(r.dip));
    convert::fsp_subfault s;
    s.lat = 38;
    s.lon = 142;
    s.z_km = 10;
    s.dx_km = 20;
    s.dz_km = 10;
    s.strike = r.strike;
    s.dip = r.dip;
    const auto p = convert::reference_of(s);
    EXPECT_NEAR(p.lat, r.lat, 1e-7);
    EXPECT_NEAR(p.lon, r.lon, 1e-7);
    EXPECT_NEAR(p.depth_m, r.depth_m, 1e-6);
  }
}

// Two subfaults with TRUP and RAKE columns: the records as the simulator's
// own control reader takes them.
TEST(Fsp, TwoSubfaultsReadBySimulator) {
  scratch_dir tmp;
  write_text(tmp / "m.fsp", two_subfaults());
  const auto m = convert::read_fsp((tmp / "m.fsp").string());
  EXPECT_EQ(m.mw, "7.25");
  const std::string text = convert::cntl_text(m, japan());
  EXPECT_NE(text.substr(0, text.find('\n')).find("m.fsp (Mw 7.25)"), std::string::npos) << text;

  const auto cntl = runfolder::parse_control(text, "cntl.txt");
  EXPECT_EQ(cntl.window.iw, 200);
  EXPECT_EQ(cntl.window.jn, 500);
  ASSERT_EQ(cntl.subfaults.size(), 2u);
  const auto& a = cntl.subfaults[0];
  EXPECT_NEAR(a.lat, 37.91007, 1e-9);  // hand values above, to 5 decimals
  EXPECT_NEAR(a.lon, 141.95058, 1e-9);
  EXPECT_NEAR(a.depth, 7500.0, 1e-9);
  EXPECT_EQ(a.strike, 0.0);
  EXPECT_EQ(a.dip, 30.0);
  EXPECT_EQ(a.rake, 85.0);  // the column, not the header's 110
  EXPECT_EQ(a.length, 20000.0);
  EXPECT_EQ(a.width, 10000.0);
  EXPECT_EQ(a.slip, 2.5);
  EXPECT_EQ(a.start, 0.0);
  const auto& b = cntl.subfaults[1];
  EXPECT_NEAR(b.lat, 38.1799 - 0.0899322, 1e-5);
  EXPECT_EQ(b.rake, 95.0);
  EXPECT_EQ(b.slip, 1.25);
  EXPECT_EQ(b.start, 8.5);
}

// Columns found by name in another order; no TRUP or RAKE column (start 0 s,
// the header's rake); slip stated in cm.
TEST(Fsp, ColumnsByNameDefaultsAndCentimetres) {
  scratch_dir tmp;
  write_text(tmp / "cm.fsp", header("SLIP  Z  LON  LAT  X==EW  Y==NS", "cm") +
                                 "  250.0  10.0  142.0  38.0  0 0\n"
                                 "  125.0  12.5  142.0  38.2  0 0\n");
  const auto m = convert::read_fsp((tmp / "cm.fsp").string());
  ASSERT_EQ(m.subfaults.size(), 2u);
  EXPECT_FALSE(m.has_trup);
  EXPECT_FALSE(m.has_rake);
  const auto& f = m.subfaults[1];
  EXPECT_EQ(f.lat, 38.2);
  EXPECT_EQ(f.lon, 142.0);
  EXPECT_EQ(f.z_km, 12.5);
  EXPECT_EQ(f.slip_m, 1.25);
  EXPECT_EQ(f.rake, 110.0);
  EXPECT_EQ(f.start_s, 0.0);
  EXPECT_EQ(f.dx_km, 20.0);  // Dx, not the LEN = 3 s of the time windows
  const std::string text = convert::cntl_text(m, japan());
  EXPECT_NE(text.find(" 110.00 20000.0 10000.0 2.5000 0.00\n"), std::string::npos) << text;
}

// Per-segment strike, dip and subfault size.
TEST(Fsp, MultiSegmentGeometry) {
  scratch_dir tmp;
  const std::string cols = "%    LAT    LON    X==EW   Y==NS   Z   SLIP   RAKE   TRUP   RISE   SF_MOMENT\n";
  write_text(tmp / "seg.fsp",
             "% Size : LEN = 30 km  WID = 10 km  Mw = 7.0\n"
             "% Mech : STRK = 200  DIP = 15  RAKE = 90\n"
             "% Invs : Dx = 10 km  Dz = 10 km\n"
             "% Nsbfs = 2 subfaults\n"
             "% Coordinates are given for center of each subfault or segment: |'|\n"
             "% SEGMENT # 1: STRIKE = 0 deg  DIP = 90 deg\n"
             "%  LEN = 10 km  WID = 10 km\n"
             "%  Nsbfs = 1 subfaults\n" +
                 cols +
                 " 38 142 0 0 10 1 90 0 1 1e18\n"
                 "% SEGMENT # 2: STRIKE = 90 deg  DIP = 30 deg\n"
                 "%  Dx = 20 km  Dz = 10 km\n"
                 "%  Nsbfs = 1 subfaults\n" +
                 cols + " 38 142 0 0 10 2 80 12 1 1e18\n");
  const auto m = convert::read_fsp((tmp / "seg.fsp").string());
  EXPECT_EQ(m.segments, 2);
  ASSERT_EQ(m.subfaults.size(), 2u);
  const auto a = convert::reference_of(m.subfaults[0]);  // Dx = Dz = 10 km of the model
  EXPECT_NEAR(a.lat, 38 - 5 / 111.1949266, 1e-7);
  EXPECT_NEAR(a.lon, 142.0, 1e-9);
  EXPECT_NEAR(a.depth_m, 5000.0, 1e-6);
  const auto b = convert::reference_of(m.subfaults[1]);  // the hand-computed strike 90, dip 30 case
  EXPECT_NEAR(b.lat, 38.0389418, 1e-7);
  EXPECT_NEAR(b.lon, 141.8858745, 1e-7);
  EXPECT_NEAR(b.depth_m, 7500.0, 1e-6);
  EXPECT_EQ(m.subfaults[1].start_s, 12.0);
}

// The upper edge at the sea floor within the model's rounding is accepted;
// clearly above it, and other faults of the file, are errors naming the file
// and line.
TEST(Fsp, Rejections) {
  scratch_dir tmp;
  const std::string h = header(full_columns, "m", 1);
  const std::string at_data = ":26: ";  // the line after the heading block
  // Dz/2 sin(30) = 2.5 km: the shallowest allowed centre.
  write_text(tmp / "edge.fsp", h + " 38 142 0 0 2.4996 1 90 0 1 1e18\n");
  const std::string ok = convert::cntl_text(convert::read_fsp((tmp / "edge.fsp").string()), japan());
  EXPECT_NE(ok.find(" 0.0 0.00 30.00 "), std::string::npos) << ok;

  struct bad {
    std::string text, expect;
  };
  const std::vector<bad> cases = {
      {h + " 38 142 0 0 2.0 1 90 0 1 1e18\n",
       at_data + "subfault 1 (centre depth Z = 2 km, width Dz = 10 km, dip 30 deg) would have "
                 "its upper edge 500 m above the sea floor"},
      {h + " 38 142 0 0 10 1 90 0 1\n",
       at_data + "expected a subfault row of 10 numbers as the column heading on line 24 names, found 9 fields"},
      {h + " 38 142 0 0 10 1 90 0 1 abc\n", at_data + "'abc' is not a number (a subfault row was expected)"},
      {header(full_columns, "m", 3) + " 38 142 0 0 10 1 90 0 1 1e18\n",
       "announces Nsbfs = 3 subfaults but 1 data lines"},
      {"% Mech : STRK = 0 DIP = 30 RAKE = 90\n% Coordinates are given for center of each subfault\n"
       "% LAT LON Z SLIP\n 38 142 10 1\n",
       ":4: no subfault size"},
      {"% Dx = 1 km Dz = 1 km\n 38 142 10 1\n", ": no column heading line such as '% LAT LON"},
      {"% Mech : STRK = 0 DIP = 30 RAKE = 90\n% Invs : Dx = 1e999 km Dz = 10 km\n",
       ":2: the header value Dx = 1e999 is out of range"},
      {"% LAT LON Z SLIP\n%\n", ":1: no subfault data lines follow this column heading"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expect);
    const std::string path = (tmp / "bad.fsp").string();
    write_text(path, c.text);
    const std::string msg = message_of([&] { convert::cntl_text(convert::read_fsp(path), japan()); });
    EXPECT_EQ(msg.rfind(path, 0), 0u) << msg;
    EXPECT_NE(msg.find(c.expect), std::string::npos) << msg;
  }
}

// Where LAT/LON/Z sit: the header's statement (centre or top-centre), the
// user's --position, or a refusal.  Hand-computed for a point at 38 N, 142 E,
// Z = 10 km, strike 0, dip 30, Dx = 20 km, Dz = 10 km (values above): from
// the centre, 10 km back along strike (south) and 4.330127 km up dip (west),
// 2.5 km up; from the top-centre, 10 km back along strike only.
TEST(Fsp, CoordinateConventions) {
  scratch_dir tmp;
  const std::string path = (tmp / "c.fsp").string();
  auto model = [](const std::string& statement) {
    return "% Mech : STRK = 0  DIP = 30  RAKE = 90\n% Invs : Dx = 20 km  Dz = 10 km\n" + statement +
           "% LAT LON Z SLIP\n 38 142 10 1\n";
  };
  const std::string centre = "%\tCoordinates are given for center of each subfault or segment: |'|\n";
  const std::string top = "% \t Coordinates are given for top-center of each subfault or segment\n";
  const std::string other = "% Coordinates are given for bottom-left corner of each subfault\n";
  struct row {
    std::string what, text;
    std::optional<convert::fsp_position> option;
    double lat, lon, depth_m;
    std::size_t warnings;
  };
  using convert::fsp_position;
  const std::vector<row> rows = {
      {"centre", model(centre), std::nullopt, 37.9100678, 141.9505822, 7500, 0},
      {"top-centre", model(top), std::nullopt, 37.9100678, 142.0, 10000, 0},
      {"none, --position top-centre", model(""), fsp_position::top_centre, 37.9100678, 142.0, 10000, 0},
      {"other, --position centre", model(other), fsp_position::centre, 37.9100678, 141.9505822, 7500, 1},
      {"centre, --position top-centre", model(centre), fsp_position::top_centre, 37.9100678, 142.0, 10000, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    write_text(path, r.text);
    const auto m = convert::read_fsp(path, {r.option});
    EXPECT_EQ(m.warnings.size(), r.warnings);
    const auto p = convert::reference_of(m.subfaults.at(0));
    EXPECT_NEAR(p.lat, r.lat, 1e-7);
    EXPECT_NEAR(p.lon, r.lon, 1e-7);
    EXPECT_NEAR(p.depth_m, r.depth_m, 1e-6);
  }
  // The top-centre's subfault centre lies 4.330127 km down dip (east).
  write_text(path, model(top));
  const auto c = convert::centre_of(convert::read_fsp(path).subfaults.at(0));
  EXPECT_NEAR(c.lat, 38.0, 1e-9);
  EXPECT_NEAR(c.lon, 142.0 + 4.330127 / 87.622798, 1e-7);

  struct refusal {
    std::string text, expect;
  };
  const std::vector<refusal> refusals = {
      {model(""), ":4: the header does not say where LAT, LON and Z of a subfault sit"},
      {model(other), ":3: the subfault coordinates are given for 'bottom-left corner'"},
      {model(centre + top), ":4: the subfault coordinates are said to be given for 'top-center', but line 3"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.expect);
    write_text(path, r.text);
    const std::string msg = message_of([&] { convert::read_fsp(path); });
    EXPECT_EQ(msg.rfind(path, 0), 0u) << msg;
    EXPECT_NE(msg.find(r.expect), std::string::npos) << msg;
  }
}

// A source must lie in the window (the simulator lifts only its cells): none
// inside the domain or the window is refused, saying where the source is; some
// outside is a warning with their number.
TEST(Fsp, SourceOutsideTheDomainOrWindow) {
  scratch_dir tmp;
  const std::string path = (tmp / "s.fsp").string();
  auto model = [](const std::string& rows) {
    return "% Mech : STRK = 0  DIP = 30  RAKE = 90\n% Invs : Dx = 20 km  Dz = 10 km\n"
           "% Coordinates are given for center of each subfault\n% LAT LON Z SLIP\n" +
           rows;
  };
  struct row {
    std::string rows;
    convert::window w;
    std::string expect;  // the error, or the warning when `warns`
    bool warns;
  };
  const std::vector<row> rows = {
      {" -33.0 -72.5 20 5\n -34.0 -72.0 20 5\n", japan(),
       "no subfault lies inside the simulation domain 120-160 E, 20-60 N: the subfault centres lie at lat -34 to -33, "
       "lon -72.5 to -72",
       false},
      {" 38 142 20 5\n 39 143 20 5\n", runfolder::window_of(21, 30, 121, 130, "test", 0),
       "no subfault lies inside the window 21-30 N, 121-130 E (the source lifts only the window's cells): the subfault "
       "centres lie at lat 38 to 39, lon 142 to 143. Choose a window that holds them, such as 37 40 141 144",
       false},
      {" 38 142 20 5\n 38 155 20 5\n 10 150 20 5\n", japan(),
       "2 of 3 subfault centres lie outside the window 30-45 N, 130-150 E (1 outside the domain", true},
      {" 38 142 20 5\n", japan(), "", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.rows);
    write_text(path, model(r.rows));
    const auto m = convert::read_fsp(path);
    if (!r.warns) {
      const std::string msg = message_of([&] { convert::cntl_text(m, r.w); });
      EXPECT_EQ(msg.rfind(path + ": ", 0), 0u) << msg;
      EXPECT_NE(msg.find(r.expect), std::string::npos) << msg;
      continue;
    }
    const auto warnings = convert::check_placement(m, r.w);
    ASSERT_EQ(warnings.size(), r.expect.empty() ? 0u : 1u);
    if (!r.expect.empty()) {
      EXPECT_NE(warnings[0].find(r.expect), std::string::npos) << warnings[0];
    }
    EXPECT_NE(convert::cntl_text(m, r.w).find("\n" + std::to_string(m.subfaults.size()) + "\n"), std::string::npos);
  }
}

// Published headers are hand-edited: a row of numbers without its '%' in the
// inversion parameters (header, with one warning naming the line), blank and
// blank-looking lines, tabs, CR LF, several segments each with its own block
// and column heading, no RAKE or TRUP column.  All of these convert.
TEST(Fsp, HandEditedHeadersConvert) {
  const std::string head =
      "% Event : TEST\n% Size : LEN = 40 km  WID = 10 km  Mw = 7.3\n% Mech : STRK = 0  DIP = 30  RAKE = 110\n"
      "% Invs : Dx = 20 km  Dz = 10 km\n";
  const std::string rmin = "% Invs : Rmin : \n\t  0.50   1.00   2.00\n  \t  3.00   4.00   5.00\n";
  const std::string coords = "% Coordinates are given for center of each subfault or segment: |'|\n";
  const std::string cols = "%   LAT   LON   X==EW   Y==NS   Z   SLIP   RAKE   TRUP   RISE   SF_MOMENT\n";
  const std::string row1 = "  38.0  142.0  0  0  10.0  2.0  90  5.0  2  1e18\n";
  const std::string row2 = "  38.2  142.0  0  0  10.0  1.0  95  6.0  2  1e18\n";
  auto crlf = [](std::string t) {
    std::string out;
    for (char c : t) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  struct row {
    std::string what, text;
    std::size_t subfaults;
    std::string warning;  // part of the one warning expected, or empty
  };
  const std::vector<row> rows = {
      {"a bare continuation row of Rmin", head + rmin + coords + cols + row1 + row2, 2,
       "m.fsp:6: a line without '%' before the column heading was read as header text (2 such lines)"},
      {"blank lines, tabs, CR LF", crlf(head + "\n \t\n" + coords + "%\n" + cols + "\n" + row1 + "\t\n" + row2), 2, ""},
      {"two segments, each with its block and heading",
       head + coords + "%  SEGMENT # 1: STRIKE = 10 deg  DIP = 20 deg\n%  Nsbfs = 1 subfaults\n" + cols + row1 +
           "%  SEGMENT # 2: STRIKE = 30 deg  DIP = 40 deg\n%  coordinates of top-center\n%  LAT = 38.1, LON = 142.1\n"
           "%  Nsbfs = 1 subfaults\n" +
           cols + row2,
       2, ""},
      {"no RAKE and no TRUP column", head + coords + "% LAT LON X==EW Y==NS Z SLIP\n 38 142 0 0 10 2\n", 1, ""},
  };
  scratch_dir tmp;
  const std::string path = (tmp / "m.fsp").string();
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    write_text(path, r.text);
    const auto m = convert::read_fsp(path);
    ASSERT_EQ(m.subfaults.size(), r.subfaults);
    ASSERT_EQ(m.warnings.size(), r.warning.empty() ? 0u : 1u);
    if (!r.warning.empty()) {
      EXPECT_NE(m.warnings[0].find(r.warning), std::string::npos) << m.warnings[0];
    }
    // Centres stay centres: the segment's "coordinates of top-center" line
    // describes the segment's own LAT/LON, not the subfault rows.
    for (const auto& f : m.subfaults) EXPECT_EQ(f.position, convert::fsp_position::centre);
    EXPECT_EQ(m.subfaults[0].slip_m, 2.0);
    EXPECT_NO_THROW(convert::cntl_text(m, japan()));
  }
}

}  // namespace
