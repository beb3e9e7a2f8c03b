// .fsp finite-fault models: header and column parsing, the move from the
// subfault centre to the reference point, and the control file as the
// simulator reads it.
#include "tools/convert/fsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "driver/control.h"
#include "tests/test_support.h"

namespace {

using testing_support::message_of;
using testing_support::scratch_dir;
using testing_support::write_text;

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
  const std::string text = convert::cntl_text(m, {30, 45, 130, 150});
  EXPECT_NE(text.substr(0, text.find('\n')).find("m.fsp (Mw 7.25)"), std::string::npos) << text;

  auto s = std::make_unique<driver::model_state>();
  driver::parse_control(text, "cntl.txt", *s);
  EXPECT_EQ(s->window.iw, 200);
  EXPECT_EQ(s->window.jn, 500);
  ASSERT_EQ(s->nflt, 2);
  const auto& a = s->srcpr[0];
  EXPECT_NEAR(a[driver::col_lat], 37.91007, 1e-9);  // hand values above, to 5 decimals
  EXPECT_NEAR(a[driver::col_lon], 141.95058, 1e-9);
  EXPECT_NEAR(a[driver::col_depth], 7500.0, 1e-9);
  EXPECT_EQ(a[driver::col_strike], 0.0);
  EXPECT_EQ(a[driver::col_dip], 30.0);
  EXPECT_EQ(a[driver::col_rake], 85.0);  // the column, not the header's 110
  EXPECT_EQ(a[driver::col_length], 20000.0);
  EXPECT_EQ(a[driver::col_width], 10000.0);
  EXPECT_EQ(a[driver::col_slip], 2.5);
  EXPECT_EQ(a[driver::col_start], 0.0);
  const auto& b = s->srcpr[1];
  EXPECT_NEAR(b[driver::col_lat], 38.1799 - 0.0899322, 1e-5);
  EXPECT_EQ(b[driver::col_rake], 95.0);
  EXPECT_EQ(b[driver::col_slip], 1.25);
  EXPECT_EQ(b[driver::col_start], 8.5);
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
  const std::string text = convert::cntl_text(m, {30, 45, 130, 150});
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
  const std::string at_data = ":24: ";  // the line after the heading block
  // Dz/2 sin(30) = 2.5 km: the shallowest allowed centre.
  write_text(tmp / "edge.fsp", h + " 38 142 0 0 2.4996 1 90 0 1 1e18\n");
  const std::string ok = convert::cntl_text(convert::read_fsp((tmp / "edge.fsp").string()), {30, 45, 130, 150});
  EXPECT_NE(ok.find(" 0.0 0.00 30.00 "), std::string::npos) << ok;

  struct bad {
    std::string text, expect;
  };
  const std::vector<bad> cases = {
      {h + " 38 142 0 0 2.0 1 90 0 1 1e18\n",
       at_data + "subfault 1 (centre depth Z = 2 km, width Dz = 10 km, dip 30 deg) would have "
                 "its upper edge 500 m above the sea floor"},
      {h + " 38 142 0 0 10 1 90 0 1\n", at_data + "9 numbers, but the column heading names 10"},
      {h + " 38 142 0 0 10 1 90 0 1 abc\n", "'abc' is not a number"},
      {header(full_columns, "m", 3) + " 38 142 0 0 10 1 90 0 1 1e18\n",
       "announces Nsbfs = 3 subfaults but 1 data lines"},
      {"% Mech : STRK = 0 DIP = 30 RAKE = 90\n% LAT LON Z SLIP\n 38 142 10 1\n", ":3: no subfault size"},
      {"% Dx = 1 km Dz = 1 km\n 38 142 10 1\n", ":2: a data line before the '%' column heading"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expect);
    const std::string path = (tmp / "bad.fsp").string();
    write_text(path, c.text);
    const std::string msg = message_of([&] { convert::cntl_text(convert::read_fsp(path), {30, 45, 130, 150}); });
    EXPECT_EQ(msg.rfind(path, 0), 0u) << msg;
    EXPECT_NE(msg.find(c.expect), std::string::npos) << msg;
  }
}

}  // namespace
