// Export of a run folder to NetCDF, read back through the NetCDF C API.
#include "tools/convert/run_export.h"

#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <functional>

#include "runfolder/dry.h"
#include "runfolder/gridfile.h"
#include "runfolder/snapshots.h"
#include "tests/test_support.h"

namespace {

using testing_support::message_of;
using testing_support::scratch_dir;
using testing_support::write_text;

// A run folder of the 1-degree window 30-31 N, 140-141 E: 21 x 21 cells.
// File rows r run from north (0) to south, columns c from west.
// Land: rows 0-2, columns 0-3 (0.250 km high).  Sea depth 1000 + 10 c m,
// except 5 m at cell (10, 10).  In the 10 s snapshot cell (10, 10) is dry: it
// holds its land value and its neighbours are drawn down to 5 m below sea
// level; cell (15, 15) shows its land value by coincidence, with wet
// neighbours metres above its floor.
constexpr int n = 21;

bool land(int r, int c) { return r < 3 && c < 4; }
double topo_km(int r, int c) {
  if (r == 10 && c == 10) return -0.005;
  return land(r, c) ? 0.25 : -(1000.0 + 10.0 * c) / 1000.0;
}

// A grid of the window by the simulator's grid writer.
std::string grid_text(const std::function<double(int, int)>& v) { return runfolder::grid_text(n, n, v); }

double eta10(int r, int c) {
  if (std::abs(r - 10) + std::abs(c - 10) == 1) return -5.0;
  return 0.01 * (r * n + c);
}

void write_run(const std::filesystem::path& dir, bool with_cntl = true) {
  if (with_cntl) write_text(dir / "cntl.txt", "a\nb\nc\nd\ne\nf\n30 31 140 141    window: S N W E\nx\ny\n0\n");
  write_text(dir / "topo.dat", grid_text(topo_km));
  // t = 0 in km: 2 m at cell (5, 5); land cells hold their elevation.
  write_text(dir / "height.t-0000.dat",
             grid_text([](int r, int c) { return land(r, c) ? topo_km(r, c) : (r == 5 && c == 5 ? 0.002 : 0.0); }));
  write_text(dir / "height.t-0010.dat",
             grid_text([](int r, int c) {
               return land(r, c) || (r == 10 && c == 10) || (r == 15 && c == 15) ? topo_km(r, c) : eta10(r, c);
             }));
  write_text(dir / "height.t-0020.dat", grid_text([](int r, int c) { return land(r, c) ? topo_km(r, c) : -0.5; }));
  write_text(dir / "height-max.dat", grid_text([](int r, int c) { return land(r, c) ? 0.25 : 1.234; }));
}

std::string text_att(int nc, int var, const char* name) {
  std::size_t len = 0;
  if (nc_inq_attlen(nc, var, name, &len) != NC_NOERR) return "(none)";
  std::string s(len, '\0');
  nc_get_att_text(nc, var, name, s.data());
  return s;
}

struct reader {
  int id = -1;
  explicit reader(const std::string& path) { EXPECT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id), NC_NOERR); }
  ~reader() {
    if (id >= 0) nc_close(id);
  }
  int var(const char* name) const {
    int v = -1;
    EXPECT_EQ(nc_inq_varid(id, name, &v), NC_NOERR) << name;
    return v;
  }
  std::size_t dim(const char* name) const {
    int d;
    std::size_t len = 0;
    EXPECT_EQ(nc_inq_dimid(id, name, &d), NC_NOERR) << name;
    nc_inq_dimlen(id, d, &len);
    return len;
  }
  // Value at output indices (lat ascending): file row r is lat index n-1-r.
  float at(const char* name, std::size_t t, int r, int c) const {
    float v;
    const int vid = var(name);
    int nd = 0;
    nc_inq_varndims(id, vid, &nd);
    const std::size_t i3[3] = {t, std::size_t(n - 1 - r), std::size_t(c)};
    nc_get_var1_float(id, vid, nd == 3 ? i3 : i3 + 1, &v);
    return v;
  }
};

// Exports the test run folder written into tmp; returns the output's path.
std::string exported(const scratch_dir& tmp, const char* name, const convert::export_options& opt = {}) {
  write_run(tmp.path());
  const std::string out = (tmp / name).string();
  convert::export_run(tmp.path().string(), out, opt);
  return out;
}

TEST(RunExport, StructureAndCoordinates) {
  scratch_dir tmp;
  write_run(tmp.path());
  const std::string out = (tmp / "run.nc").string();
  const auto sum = convert::export_run(tmp.path().string(), out, {});
  EXPECT_EQ(sum.window_from, "cntl.txt");
  // Dry: 12 land cells in each of 3 snapshots, and cell (10, 10) once.
  EXPECT_EQ(sum.dry, 3u * 12u + 1u);
  EXPECT_EQ(sum.dry_sea, 1u);
  EXPECT_FALSE(std::filesystem::exists(out + ".part"));

  reader f(out);
  int format;
  nc_inq_format(f.id, &format);
  EXPECT_EQ(format, NC_FORMAT_NETCDF4_CLASSIC);
  EXPECT_EQ(f.dim("time"), 3u);
  EXPECT_EQ(f.dim("lat"), 21u);
  EXPECT_EQ(f.dim("lon"), 21u);
  double lat[n], lon[n], time[3];
  nc_get_var_double(f.id, f.var("lat"), lat);
  nc_get_var_double(f.id, f.var("lon"), lon);
  nc_get_var_double(f.id, f.var("time"), time);
  EXPECT_EQ(lat[0], 30.0);
  EXPECT_EQ(lat[1], 30.05);
  EXPECT_EQ(lat[20], 31.0);
  EXPECT_EQ(lon[0], 140.0);
  EXPECT_EQ(lon[20], 141.0);
  EXPECT_EQ(time[0], 0.0);
  EXPECT_EQ(time[2], 20.0);
  EXPECT_EQ(text_att(f.id, f.var("lat"), "units"), "degrees_north");
  EXPECT_EQ(text_att(f.id, f.var("lon"), "axis"), "X");
  EXPECT_EQ(text_att(f.id, f.var("time"), "axis"), "T");
  EXPECT_EQ(text_att(f.id, f.var("time"), "units"), "s");  // no origin: a plain duration
  EXPECT_EQ(text_att(f.id, NC_GLOBAL, "Conventions"), "CF-1.8");
  for (const char* g : {"title", "history", "source"}) EXPECT_NE(text_att(f.id, NC_GLOBAL, g), "(none)") << g;
}

// Storage: float32, deflate level 4, one time step per chunk, NaN fill.
TEST(RunExport, StorageIsCompressedOneTimeStepPerChunk) {
  scratch_dir tmp;
  reader f(exported(tmp, "run.nc"));
  nc_type type;
  nc_inq_vartype(f.id, f.var("eta"), &type);
  EXPECT_EQ(type, NC_FLOAT);
  int shuffle, deflate, level, storage;
  nc_inq_var_deflate(f.id, f.var("eta"), &shuffle, &deflate, &level);
  EXPECT_EQ(deflate, 1);
  EXPECT_EQ(level, 4);
  std::size_t chunk[3];
  nc_inq_var_chunking(f.id, f.var("eta"), &storage, chunk);
  EXPECT_EQ(storage, NC_CHUNKED);
  EXPECT_EQ(chunk[0], 1u);
  EXPECT_EQ(chunk[1], 21u);
  EXPECT_EQ(chunk[2], 21u);
  float fill;
  nc_get_att_float(f.id, f.var("eta"), "_FillValue", &fill);
  EXPECT_TRUE(std::isnan(fill));
}

// Values in m, rows flipped to ascending latitude; NaN on dry cells.
TEST(RunExport, ValuesInMetresAndDryCells) {
  scratch_dir tmp;
  reader f(exported(tmp, "run.nc"));
  EXPECT_FLOAT_EQ(f.at("elevation", 0, 0, 0), 250.0f);  // north-west land
  EXPECT_FLOAT_EQ(f.at("elevation", 0, 10, 7), -1070.0f);
  EXPECT_FLOAT_EQ(f.at("eta", 0, 5, 5), 2.0f);  // 0.002 km at t = 0
  EXPECT_FLOAT_EQ(f.at("eta", 0, 6, 5), 0.0f);
  EXPECT_FLOAT_EQ(f.at("eta", 1, 4, 6), float(eta10(4, 6)));
  EXPECT_FLOAT_EQ(f.at("eta", 1, 20, 0), float(eta10(20, 0)));  // south-west corner
  EXPECT_FLOAT_EQ(f.at("eta", 2, 10, 10), -0.5f);               // wet again
  EXPECT_TRUE(std::isnan(f.at("eta", 1, 10, 10)));              // dry in the 10 s snapshot
  EXPECT_FLOAT_EQ(f.at("eta", 1, 10, 11), -5.0f);               // its drawn-down neighbour
  EXPECT_FLOAT_EQ(f.at("eta", 1, 15, 15), -1.15f);              // the coincidence: wet
  for (std::size_t t = 0; t < 3; ++t) EXPECT_TRUE(std::isnan(f.at("eta", t, 2, 3))) << t;  // land
  EXPECT_FLOAT_EQ(f.at("eta", 1, 2, 4), float(eta10(2, 4)));  // first sea cell east of the land
  EXPECT_FLOAT_EQ(f.at("max_height", 0, 15, 15), 1.234f);
  EXPECT_TRUE(std::isnan(f.at("max_height", 0, 0, 0)));  // never wet
  EXPECT_FLOAT_EQ(f.at("max_height", 0, 10, 10), 1.234f);
}

// --dry land: only land is dry; the repeated field reads as metres.  A time
// origin makes the time axis a calendar one.
TEST(RunExport, DryLandAndTimeOrigin) {
  scratch_dir tmp;
  write_run(tmp.path());
  convert::export_options land_only;
  land_only.dry_by_field = false;
  land_only.time_origin = "2011-03-11 05:46:18";
  const std::string out = (tmp / "land.nc").string();
  EXPECT_EQ(convert::export_run(tmp.path().string(), out, land_only).dry, 3u * 12u);
  reader g(out);
  EXPECT_FLOAT_EQ(g.at("eta", 1, 10, 10), -0.005f);
  EXPECT_TRUE(std::isnan(g.at("eta", 1, 2, 3)));
  EXPECT_EQ(text_att(g.id, g.var("time"), "units"), "seconds since 2011-03-11 05:46:18");
}

// The window: cntl.txt of the run, else --window; both must agree; files
// that do not fit the window are errors naming the file and line.
TEST(RunExport, WindowSourcesAndMismatches) {
  scratch_dir tmp;
  write_run(tmp.path(), false);
  const std::string dir = tmp.path().string(), out = (tmp / "o.nc").string();
  EXPECT_NE(message_of([&] {
              convert::export_run(dir, out, {});
            }).find("no cntl.txt in the run folder: give the window with --window"),
            std::string::npos);
  convert::export_options opt;
  opt.given_window = runfolder::window_of(30, 31, 140, 141, "test", 0);
  EXPECT_EQ(convert::export_run(dir, out, opt).window_from, "--window");

  write_text(tmp / "cntl.txt", "a\nb\nc\nd\ne\nf\n30 32 140 141\n");
  std::string msg = message_of([&] { convert::export_run(dir, out, opt); });
  EXPECT_NE(msg.find("differs from --window"), std::string::npos) << msg;
  msg = message_of([&] { convert::export_run(dir, out, {}); });  // 41 rows expected, 21 given
  EXPECT_NE(msg.find("topo.dat: has 21 lines, expected 41 (one per row of the window 30-32 N, 140-141 E)"), std::string::npos) << msg;

  std::filesystem::remove(tmp / "cntl.txt");
  std::string topo = testing_support::read_file(tmp / "topo.dat");
  const std::size_t line = 21 * 9 + 2;
  topo.erase(3 * line + 9, 9);  // line 4 one field short
  write_text(tmp / "topo.dat", topo);
  msg = message_of([&] { convert::export_run(dir, out, opt); });
  EXPECT_NE(msg.find("topo.dat: line 4 has 180 characters, expected 189 (21 fields of 9)"), std::string::npos)
      << msg;
  EXPECT_FALSE(std::filesystem::exists(out + ".part"));
}

// A snapshot missing from the series t = 0, 10, 20 is an error naming the
// file; with allow_gaps its slice is NaN and the summary names it.  A file
// off the series' times is an error too.
TEST(RunExport, MissingSnapshot) {
  scratch_dir tmp;
  write_run(tmp.path());
  const std::string dir = tmp.path().string(), out = (tmp / "o.nc").string();
  std::filesystem::remove(tmp / "height.t-0010.dat");
  std::string msg = message_of([&] { convert::export_run(dir, out, {}); });
  EXPECT_EQ(msg.rfind((tmp / "height.t-0010.dat").string() + ": missing", 0), 0u) << msg;
  EXPECT_FALSE(std::filesystem::exists(out));

  convert::export_options gaps;
  gaps.allow_gaps = true;
  const auto sum = convert::export_run(dir, out, gaps);
  EXPECT_EQ(sum.times, (std::vector<int>{0, 10, 20}));
  ASSERT_EQ(sum.missing.size(), 1u);
  EXPECT_NE(sum.missing[0].find("height.t-0010.dat"), std::string::npos);
  reader f(out);
  EXPECT_TRUE(std::isnan(f.at("eta", 1, 15, 15)));
  EXPECT_FLOAT_EQ(f.at("eta", 2, 15, 15), -0.5f);

  write_text(tmp / "height.t-0015.dat", testing_support::read_file(tmp / "height.t-0020.dat"));
  msg = message_of([&] { convert::export_run(dir, out, gaps); });
  EXPECT_NE(msg.find("height.t-0015.dat: t = 15 s is not a snapshot time of the simulator (every 10 s)"),
            std::string::npos)
      << msg;
}

// --time-origin: a real date and time, an optional zone turned into UTC;
// anything else is refused with the accepted form.
TEST(RunExport, TimeOrigin) {
  const std::pair<const char*, const char*> good[] = {
      {"2011-03-11 05:46:18", "2011-03-11 05:46:18"},
      {"2011-03-11T05:46:18Z", "2011-03-11 05:46:18"},
      {"2011-03-11", "2011-03-11 00:00:00"},
      {"2011-03-11 05:46", "2011-03-11 05:46:00"},
      {"2011-03-11 14:46:18.5 +09:00", "2011-03-11 05:46:18.5"},
      {"2012-02-29 23:30:00 -0100", "2012-03-01 00:30:00"},
      {"2011-03-11 05:46:18 UTC", "2011-03-11 05:46:18"},
  };
  for (const auto& [in, expect] : good) EXPECT_EQ(convert::parse_time_origin(in), expect) << in;
  for (const char* bad : {"2011-13-45 99:00:00", "2011-02-29 00:00:00", "2011-03-11 24:00:00", "2011-03-11 05:60:00",
                          "2011-03-11 05:46:61", "0000-01-01", "11.3.2011", "2011-03-11 05:46:18 +15:00",
                          "2011-03-11 05:46:18 JST"}) {
    const std::string msg = message_of([&] { convert::parse_time_origin(bad); });
    EXPECT_EQ(msg.rfind("--time-origin: '", 0), 0u) << bad << ": " << msg;
    EXPECT_NE(msg.find("YYYY-MM-DD hh:mm:ss"), std::string::npos) << msg;
  }
}

// The export's dry mask is the run folder's one rule, the mask every viewer
// of the run shows: NaN exactly on the cells runfolder::dry_cells marks.
TEST(RunExport, DryMaskIsTheRunFolderRule) {
  scratch_dir tmp;
  write_run(tmp.path());
  const std::string out = (tmp / "run.nc").string();
  convert::export_run(tmp.path().string(), out, {});
  const auto w = runfolder::window_of(30, 31, 140, 141, "test", 0);
  const auto topo = runfolder::read_grid(tmp / "topo.dat", w);
  reader f(out);
  std::size_t dry_cells = 0;
  for (const auto& s : runfolder::list_snapshots(tmp.path())) {
    const auto dry = runfolder::dry_cells(topo, runfolder::read_grid(s.file, w), s.unit());
    const std::size_t t = std::size_t(s.seconds / 10);
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) {
        const bool mask = dry[std::size_t(r * n + c)] != 0;
        dry_cells += mask;
        EXPECT_EQ(std::isnan(f.at("eta", t, r, c)), mask) << "t " << t << " cell " << r << ", " << c;
      }
  }
  EXPECT_EQ(dry_cells, 3u * 12u + 1u);
}

}  // namespace
