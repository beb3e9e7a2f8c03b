// Run files: every bad key or value refused naming the file, the key and the
// value; and a small run on a NetCDF relief of its own grid, its CF outputs
// read back.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "driver/run_file.h"
#include "runfolder/fsp.h"
#include "runfolder/points.h"
#include "runfolder/run_file.h"
#include "test_support.h"

namespace {

using testing_support::scratch_dir;

const char* good_head = "[grid]\nrelief = \"relief.nc\"\n[time]\nduration_s = 600\n[source]\nsubfaults = \"faults.txt\"\n";

struct refusal {
  const char* name;
  std::string text;
  const char* expected;  // a part of the message
};

class RunFileRefuses : public testing::TestWithParam<refusal> {};

TEST_P(RunFileRefuses, NamingTheKeyAndValue) {
  const refusal& c = GetParam();
  try {
    runfolder::parse_run_file(c.text, "dir/run.toml");
    FAIL() << "accepted";
  } catch (const base::file_error& e) {
    const std::string m = e.what();
    EXPECT_EQ(m.rfind("dir/run.toml: ", 0), 0u) << m;
    EXPECT_NE(m.find(c.expected), std::string::npos) << m;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RunFileRefuses,
    testing::Values(
        refusal{"unknown_key", std::string(good_head) + "[output]\nwindw = [1, 2, 3, 4]\n", "output.windw: unknown key"},
        refusal{"unknown_table", std::string(good_head) + "[phisics]\n", "phisics: unknown key"},
        refusal{"missing_relief", "[grid]\n[time]\nduration_s = 6\n[source]\nsubfaults = \"f\"\n", "grid.relief: missing"},
        refusal{"wrong_type", std::string(good_head) + "[output]\ntext_grids = \"yes\"\n", "output.text_grids: must be true or false"},
        refusal{"negative_step", "[grid]\nrelief = \"r.nc\"\n[time]\nduration_s = 6\nstep_s = -1\n[source]\nsubfaults = \"f\"\n", "time.step_s: -1 must be positive"},
        refusal{"missing_duration", "[grid]\nrelief = \"r.nc\"\n[time]\n[source]\nsubfaults = \"f\"\n", "time.duration_s: missing"},
        refusal{"bad_scheme", std::string(good_head) + "[physics]\nscheme = \"flat\"\n", "physics.scheme: \"flat\""},
        refusal{"bad_sponge", std::string(good_head) + "[physics]\nsponge = \"edge\"\n", "physics.sponge: \"edge\""},
        refusal{"open_with_sponge", std::string(good_head) + "[physics]\nboundary = \"open\"\nsponge = 5\n", "physics.sponge: a sponge with boundary = \"open\""},
        refusal{"bad_boundary", std::string(good_head) + "[physics]\nboundary = \"wall\"\n", "physics.boundary: \"wall\""},
        refusal{"bad_precision", std::string(good_head) + "[physics]\nprecision = \"half\"\n", "physics.precision: \"half\": expected \"double\" or \"single\""},
        refusal{"single_text_grids", std::string(good_head) + "[output]\ntext_grids = true\n[physics]\nprecision = \"single\"\n", "physics.precision: \"single\" with output.text_grids"},
        refusal{"short_window", std::string(good_head) + "[output]\nwindow = [1, 2, 3]\n", "output.window: must be [south, north, west, east]"},
        refusal{"crossed_crop", "[grid]\nrelief = \"r.nc\"\nwest = 200\neast = 120\n[time]\nduration_s = 6\n[source]\nsubfaults = \"f\"\n", "grid.west: west 200 must lie west of east 120"},
        refusal{"crop_of_fixed_grid", "[grid]\nrelief = \"s.topo\"\nwest = 130\n[time]\nduration_s = 6\n[source]\nsubfaults = \"f\"\n", "grid.relief: a seafloor.topo is the fixed grid"},
        refusal{"not_toml", "[grid\n", "line 1"},
        refusal{"bad_fsp_position", "[grid]\nrelief = \"r.nc\"\n[time]\nduration_s = 6\n[source]\nsubfaults = \"m.fsp\"\nfsp_position = \"bottom\"\n", "source.fsp_position: \"bottom\": expected \"centre\" or \"top-centre\""},
        refusal{"fsp_position_of_a_control_file", std::string(good_head) + "fsp_position = \"centre\"\n", "source.fsp_position: applies to an .fsp model"},
        // toml++ 3.3 would reach undefined behaviour on such characters.
        refusal{"beyond_ascii", std::string(good_head) + "# Montr\xc3\xa9" "al\n", "line 7: a character beyond ASCII"}),
    [](const testing::TestParamInfo<refusal>& i) { return std::string(i.param.name); });

// A relief of 60 x 40 nodes at `step` degrees from 140 E, 30 N: a flat sea
// 4000 m deep, with land along the southern rows.
void write_relief(const std::filesystem::path& file, double step = 0.1) {
  int id, dlon, dlat, vlon, vlat, vz;
  ASSERT_EQ(nc_create(file.c_str(), NC_CLOBBER, &id), NC_NOERR);
  nc_def_dim(id, "lon", 60, &dlon);
  nc_def_dim(id, "lat", 40, &dlat);
  nc_def_var(id, "lon", NC_DOUBLE, 1, &dlon, &vlon);
  nc_def_var(id, "lat", NC_DOUBLE, 1, &dlat, &vlat);
  const int dims[2] = {dlat, dlon};
  nc_def_var(id, "z", NC_FLOAT, 2, dims, &vz);
  nc_put_att_text(id, vlon, "units", 12, "degrees_east");
  nc_put_att_text(id, vlat, "units", 13, "degrees_north");
  nc_enddef(id);
  std::vector<double> lon(60), lat(40);
  for (int i = 0; i < 60; ++i) lon[std::size_t(i)] = 140.0 + step * i;
  for (int j = 0; j < 40; ++j) lat[std::size_t(j)] = 30.0 + step * j;
  std::vector<float> z(60 * 40, -4000.0f);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 60; ++i) z[std::size_t(j) * 60 + std::size_t(i)] = 100.0f;
  nc_put_var_double(id, vlon, lon.data());
  nc_put_var_double(id, vlat, lat.data());
  nc_put_var_float(id, vz, z.data());
  ASSERT_EQ(nc_close(id), NC_NOERR);
}

// One thrust of 2 m under the middle of the grid.
void write_faults(const std::filesystem::path& file) {
  std::ofstream f(file);
  f << "h\nh\nh\nh\nh\nh\n0 0 0 0    window (not read)\nh\nh\n1\n"
    << "33.0 142.8 5000 0 15 90 40000 30000 2 0\n";
}

struct small_run {
  scratch_dir dir;
  std::string err;
  int status = -1;
  // `source` goes into [source], `extra` after it; `head` is the run
  // file's start up to [source].
  explicit small_run(const std::string& extra, const std::string& source = "", double step = 0.1,
                     const std::string& head = good_head);
};

std::vector<float> read_var(const std::filesystem::path& file, const char* name, std::size_t n) {
  int id, v;
  std::vector<float> out(n);
  EXPECT_EQ(nc_open(file.c_str(), NC_NOWRITE, &id), NC_NOERR);
  EXPECT_EQ(nc_inq_varid(id, name, &v), NC_NOERR);
  EXPECT_EQ(nc_get_var_float(id, v, out.data()), NC_NOERR);
  nc_close(id);
  return out;
}

int run_in(const std::filesystem::path& dir, std::string& err);

small_run::small_run(const std::string& extra, const std::string& source, double step, const std::string& head) {
  write_relief(dir / "relief.nc", step);
  write_faults(dir / "faults.txt");
  std::ofstream(dir / "points.txt") << "P1 33.5 143.5\n";
  std::ofstream(dir / "run.toml") << head << source << extra;
  status = run_in(dir.path(), err);
}

// The largest max_height of a run's out/max.nc over its wet cells, and the
// largest difference there of another run's.
struct height_spread {
  float peak = 0, worst = 0;
};
height_spread max_height_difference(const small_run& reference, const small_run& other) {
  const auto a = read_var(reference.dir / "out/max.nc", "max_height", 60 * 40);
  const auto b = read_var(other.dir / "out/max.nc", "max_height", 60 * 40);
  height_spread d;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (std::isnan(a[k])) continue;
    d.peak = std::max(d.peak, a[k]);
    d.worst = std::max(d.worst, std::fabs(b[k] - a[k]));
  }
  return d;
}

TEST(RunFile, SmallRunWritesItsMaximaArrivalsAndPoints) {
  small_run r("[output]\ndir = \"out\"\npoints = \"points.txt\"\nsnapshot_interval_s = 120\n[physics]\nsponge = 5\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto out = r.dir.path() / "out";
  const auto h = read_var(out / "max.nc", "max_height", 60 * 40);
  const auto t = read_var(out / "max.nc", "arrival_time", 60 * 40);
  const auto e = read_var(out / "max.nc", "elevation", 60 * 40);
  // Rows ascend in latitude: row 0 is land (NaN), the source's cells rose.
  EXPECT_TRUE(std::isnan(h[5]));
  EXPECT_EQ(e[5], 100.0f);
  EXPECT_EQ(e[20 * 60 + 30], -4000.0f);
  const std::size_t over_source = std::size_t(std::lround((33.0 - 30.0) / 0.1)) * 60 + 28;
  EXPECT_GT(h[over_source], 0.1f);
  EXPECT_LE(t[over_source], 60.0f);
  // The wave travels at about sqrt(g h) = 198 m/s: the cell at 144 E, some
  // 0.9 degree of longitude (84 km) east of the fault's lower edge, sees it
  // within the run and no sooner than that speed allows.
  const std::size_t far = std::size_t(std::lround((33.0 - 30.0) / 0.1)) * 60 + 40;
  EXPECT_GT(t[far], 0.6 * 84000.0 / 198.0);
  EXPECT_LT(t[far], 600.0);
  EXPECT_TRUE(std::filesystem::exists(out / "snapshots.nc"));
  const auto series = runfolder::read_point_series(out / "points.csv");
  ASSERT_EQ(series.names, std::vector<std::string>{"P1"});
  EXPECT_DOUBLE_EQ(series.t.back(), 600.0);
}

// Without text grids nothing shows the window's running maximum, which the
// sweep then does not keep (base::model_config::running_maximum): the frames
// of snapshots.nc and the maxima of max.nc are, bit for bit, those of the
// same run keeping it for its height-max.dat.
TEST(RunFile, FramesAndMaximaDoNotDependOnTheRunningMaximum) {
  const std::string out = "[output]\ndir = \"out\"\nsnapshot_interval_s = 120\nnetcdf = true\n";
  const std::string physics = "[physics]\nsponge = 5\n";
  small_run without(out + physics);
  small_run with(out + "text_grids = true\n" + physics);
  ASSERT_EQ(without.status, 0) << without.err;
  ASSERT_EQ(with.status, 0) << with.err;
  EXPECT_FALSE(std::filesystem::exists(without.dir / "out/height-max.dat"));
  EXPECT_TRUE(std::filesystem::exists(with.dir / "out/height-max.dat"));
  const auto same_bits = [](const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
  };
  const std::size_t frames = 600 / 120 + 1, cells = 60 * 40;
  EXPECT_TRUE(same_bits(read_var(without.dir / "out/snapshots.nc", "eta", frames * cells),
                        read_var(with.dir / "out/snapshots.nc", "eta", frames * cells)));
  for (const char* name : {"max_height", "time_of_max_height", "arrival_time"})
    EXPECT_TRUE(same_bits(read_var(without.dir / "out/max.nc", name, cells), read_var(with.dir / "out/max.nc", name, cells)))
        << name;
}

// The source's reach (ten times a subfault's size by default) leaves out
// only the far field of the uplift, a thousandth of its peak: the largest
// heights of the run stay within 1 % of the peak of those of a source
// evaluated on every cell.  Cells of a quarter degree, so that the grid
// (15 x 10 degrees) reaches beyond the 440 km of the subfault's reach.
TEST(RunFile, SourceReachChangesTheMaximaByLessThanAPercent) {
  small_run near("[output]\ndir = \"out\"\n", "", 0.25);
  small_run everywhere("[output]\ndir = \"out\"\n", "reach = 0\n", 0.25);
  ASSERT_EQ(near.status, 0) << near.err;
  ASSERT_EQ(everywhere.status, 0) << everywhere.err;
  const auto [peak, worst] = max_height_difference(everywhere, near);
  EXPECT_GT(peak, 0.01f);
  EXPECT_GT(worst, 0.0f);  // the reach does leave something out
  EXPECT_LT(worst, 0.01f * peak);
}

// [physics] boundary and coriolis reach the engine: over 1800 s the wave
// runs 360 km, into the 20 cells (2 degrees) of the default sponge at the
// east edge, which damps it there, where the open boundary lets it pass
// at full height; the Earth's rotation (f t = 0.15 at 33 N) changes the
// maxima a little and no more.
TEST(RunFile, OpenBoundaryAndCoriolisReachTheEngine) {
  const std::string head = "[grid]\nrelief = \"relief.nc\"\n[time]\nduration_s = 1800\n"
                           "[source]\nsubfaults = \"faults.txt\"\n[output]\ndir = \"out\"\n[physics]\n";
  small_run sponge("", "", 0.1, head);
  small_run open("boundary = \"open\"\n", "", 0.1, head);
  small_run turning("boundary = \"open\"\ncoriolis = true\n", "", 0.1, head);
  for (const small_run* r : {&sponge, &open, &turning}) ASSERT_EQ(r->status, 0) << r->err;
  const auto a = read_var(sponge.dir / "out/max.nc", "max_height", 60 * 40);
  const auto b = read_var(open.dir / "out/max.nc", "max_height", 60 * 40);
  const auto c = read_var(turning.dir / "out/max.nc", "max_height", 60 * 40);
  float in_band_sponge = 0, in_band_open = 0, peak = 0, turned = 0;
  for (int j = 0; j < 40; ++j)
    for (int i = 0; i < 60; ++i) {
      const std::size_t k = std::size_t(j) * 60 + std::size_t(i);
      if (std::isnan(b[k])) continue;
      peak = std::max(peak, b[k]);
      turned = std::max(turned, std::fabs(c[k] - b[k]));
      if (i >= 45) {
        in_band_sponge = std::max(in_band_sponge, a[k]);
        in_band_open = std::max(in_band_open, b[k]);
      }
    }
  std::printf("east band: largest height %.4f m in the sponge, %.4f m open; the rotation moves the maxima by %.4f "
              "of %.4f m\n", in_band_sponge, in_band_open, turned, peak);
  EXPECT_GT(in_band_open, 1.2f * in_band_sponge);
  EXPECT_GT(turned, 0.0f);
  EXPECT_LT(turned, 0.05f * peak);
}

// precision = "single" reaches the engine: the same run's maxima, arrival
// times and point series within a part in 1e5 of the double run's (a float
// holds 7 digits) but not the same bits.
TEST(RunFile, SinglePrecisionStaysNearDouble) {
  const std::string out = "[output]\ndir = \"out\"\npoints = \"points.txt\"\n";
  small_run twice(out);
  small_run once(out + "[physics]\nprecision = \"single\"\n");
  ASSERT_EQ(twice.status, 0) << twice.err;
  ASSERT_EQ(once.status, 0) << once.err;
  const auto [peak, worst] = max_height_difference(twice, once);
  EXPECT_GT(worst, 0.0f);
  EXPECT_LT(worst, 1e-5f * peak);
  const auto p = runfolder::read_point_series(twice.dir / "out/points.csv");
  const auto q = runfolder::read_point_series(once.dir / "out/points.csv");
  ASSERT_EQ(p.t, q.t);
  ASSERT_EQ(p.h.size(), q.h.size());
  for (std::size_t n = 0; n < p.h.size(); ++n)
    for (std::size_t k = 0; k < p.h[n].size(); ++k) ASSERT_NEAR(p.h[n][k], q.h[n][k], 1e-5 * peak) << k;
}

// The status and the standard error of a run of the run file in `dir`.
int run_in(const std::filesystem::path& dir, std::string& err) {
  std::FILE* out = std::tmpfile();
  std::FILE* e = std::tmpfile();
  const int status = driver::run_file(dir / "run.toml", out, e);
  std::rewind(e);
  char buf[4096];
  err.assign(buf, std::fread(buf, 1, sizeof buf, e));
  std::fclose(out);
  std::fclose(e);
  return status;
}

TEST(RunFile, RefusesAStepAboveTheStableLimitNamingTheCell) {
  scratch_dir d;
  write_relief(d / "relief.nc");
  write_faults(d / "faults.txt");
  std::ofstream(d / "run.toml") << "[grid]\nrelief = \"relief.nc\"\n[time]\nduration_s = 600\nstep_s = 60\n"
                                   "[source]\nsubfaults = \"faults.txt\"\n";
  std::string msg;
  EXPECT_EQ(run_in(d.path(), msg), 2);
  EXPECT_NE(msg.find("time.step_s: 60 s is above the stable limit"), std::string::npos) << msg;
  EXPECT_NE(msg.find("4000 m deep"), std::string::npos) << msg;
}

TEST(RunFile, RefusesAGridTooLargeForTheMemoryWithTheEstimate) {
  scratch_dir d;
  write_relief(d / "relief.nc");
  write_faults(d / "faults.txt");
  // 6 x 4 degrees at a thousandth of a minute: 360000 x 240000 cells.
  std::ofstream(d / "run.toml") << "[grid]\nrelief = \"relief.nc\"\nwest = 140\neast = 146\nsouth = 30\n"
                                   "north = 34\nspacing_arcmin = 0.001\n[time]\nduration_s = 600\n"
                                   "[source]\nsubfaults = \"faults.txt\"\n";
  std::string msg;
  EXPECT_EQ(run_in(d.path(), msg), 2);
  EXPECT_NE(msg.find("grid.relief: a grid of 360000 x 240000 cells needs about"), std::string::npos) << msg;
  EXPECT_NE(msg.find("GiB available"), std::string::npos) << msg;
}

TEST(RunFile, MissingReliefNamesTheFile) {
  scratch_dir d;
  write_faults(d / "faults.txt");
  std::ofstream(d / "run.toml") << good_head;
  std::string msg;
  EXPECT_EQ(run_in(d.path(), msg), 2);
  EXPECT_NE(msg.find("relief.nc"), std::string::npos) << msg;
}

// A finite-fault model of two subfaults (one row each in `rows`) under the
// middle of the grid of write_relief, slip in cm; `position` is the header's
// line saying where the rows' points sit, or empty.  The rows start on line
// 7, or 8 after a position line.
std::string fsp_model(const std::string& position, const std::string& rows) {
  return "% Event : TEST EVENT\n% Size : LEN = 80 km  WID = 30 km  Mw = 7.4\n% Mech : STRK = 20  DIP = 15  RAKE = 90\n"
         "% Invs : Dx = 40 km  Dz = 30 km\n% X,Y,Z coordinates in km; SLIP in cm\n" +
         position + "% LAT LON X==EW Y==NS Z SLIP RAKE TRUP\n" + rows;
}
const std::string fsp_centre = "% Coordinates are given for center of each subfault\n";
const std::string fsp_rows = "33.0000 142.8000 0 0 10.0 200.0 85.0 0.0\n33.3381 142.9591 0 37.6 10.0 125.0 95.0 12.5\n";

std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A run of the scratch folder's relief, points and `subfaults` (plus the
// [source] keys of `extra`) into DIR/`out`.
int run_source(const scratch_dir& d, const std::string& subfaults, const std::string& extra, const char* out,
               std::string& err) {
  std::ofstream(d / "run.toml") << "[grid]\nrelief = \"relief.nc\"\n[time]\nduration_s = 600\n[source]\nsubfaults = \""
                                << subfaults << "\"\n" << extra << "[output]\ndir = \"" << out
                                << "\"\npoints = \"points.txt\"\n[physics]\nsponge = 5\n";
  return run_in(d.path(), err);
}

struct fsp_case {
  const char* name;
  std::string model;
  const char* converter_options;  // fsp_to_cntl's
  const char* source_keys;        // the run file's
  const char* warning;            // a part of the run's warning, or ""
};

class FspRun : public testing::TestWithParam<fsp_case> {};

// An .fsp run has the bits of a run of the control file that fsp_to_cntl
// writes of the model: the converter's reference points, sizes, slip in m,
// rupture times and the decimals it keeps, on every point of every step.
TEST_P(FspRun, HasTheBitsOfTheConvertersControlFile) {
#ifndef FSP_TO_CNTL
  GTEST_SKIP() << "built without the converters";
#else
  const fsp_case& c = GetParam();
  scratch_dir d;
  write_relief(d / "relief.nc");
  std::ofstream(d / "points.txt") << "P1 33.5 143.5\nP2 33.2 142.6\n";
  std::ofstream(d / "model.fsp") << c.model;
  const std::string convert = "cd '" + d.path().string() + "' && '" FSP_TO_CNTL "' model.fsp 30 34 140 146 " +
                              c.converter_options + " > cntl.txt 2> convert.err";
  ASSERT_EQ(std::system(convert.c_str()), 0) << read_bytes(d / "convert.err");
  std::string err_fsp, err_cntl;
  ASSERT_EQ(run_source(d, "model.fsp", c.source_keys, "fsp", err_fsp), 0) << err_fsp;
  ASSERT_EQ(run_source(d, "cntl.txt", "", "cntl", err_cntl), 0) << err_cntl;
  EXPECT_NE(err_fsp.find(c.warning), std::string::npos) << err_fsp;
  const std::string series = read_bytes(d / "fsp/points.csv");
  EXPECT_EQ(series, read_bytes(d / "cntl/points.csv"));
  for (const char* var : {"max_height", "time_of_max_height", "arrival_time"}) {
    const auto a = read_var(d / "fsp/max.nc", var, 60 * 40), b = read_var(d / "cntl/max.nc", var, 60 * 40);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << var;
  }
  // The source did lift the sea: the heights over it are not at rest.
  const auto h = read_var(d / "fsp/max.nc", "max_height", 60 * 40);
  float peak = 0;
  for (const float v : h) peak = v > peak ? v : peak;  // land and dry cells are NaN
  EXPECT_GT(peak, 0.1f);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Models, FspRun,
    testing::Values(fsp_case{"centres_as_the_header_says", fsp_model(fsp_centre, fsp_rows), "", "", ""},
                    fsp_case{"top_centres_by_the_run_file_over_the_header", fsp_model(fsp_centre, fsp_rows),
                             "--position top-centre", "fsp_position = \"top-centre\"\n",
                             "model.fsp:6: the header gives the coordinates for 'center'; they are converted as the "
                             "top-centre of each subfault, as source.fsp_position says"},
                    fsp_case{"top_centres_where_the_header_is_silent", fsp_model("", fsp_rows),
                             "--position top-centre", "fsp_position = \"top-center\"\n", ""}),
    [](const testing::TestParamInfo<fsp_case>& i) { return std::string(i.param.name); });

struct fsp_refusal {
  const char* name;
  std::string model;  // empty: no model file
  const char* expected;
};

class FspRunRefuses : public testing::TestWithParam<fsp_refusal> {};

// What the converter refuses, a run refuses too, naming the run file, the
// key and the model's line.
TEST_P(FspRunRefuses, NamingTheRunFileTheKeyAndTheLine) {
  const fsp_refusal& c = GetParam();
  scratch_dir d;
  write_relief(d / "relief.nc");
  std::ofstream(d / "points.txt") << "P1 33.5 143.5\n";
  if (!c.model.empty()) std::ofstream(d / "model.fsp") << c.model;
  std::string msg;
  EXPECT_EQ(run_source(d, "model.fsp", "", "out", msg), 2);
  const std::string head = "tsunami: " + (d / "run.toml").string() + ": source.subfaults: " + (d / "model.fsp").string();
  EXPECT_EQ(msg.rfind(head, 0), 0u) << msg;
  EXPECT_NE(msg.find(c.expected), std::string::npos) << msg;
  EXPECT_FALSE(std::filesystem::exists(d / "out"));
}

INSTANTIATE_TEST_SUITE_P(
    Models, FspRunRefuses,
    testing::Values(
        fsp_refusal{"missing", "", "model.fsp: cannot open for reading"},
        fsp_refusal{"position_not_said", fsp_model("", fsp_rows),
                    "model.fsp:7: the header does not say where LAT, LON and Z of a subfault sit (a line such as "
                    "'% Coordinates are given for center of each subfault'); set fsp_position = \"centre\" or "
                    "\"top-centre\" in [source]"},
        fsp_refusal{"unknown_position", fsp_model("% Coordinates are given for hypocentre of each subfault\n", fsp_rows),
                    "model.fsp:6: the subfault coordinates are given for 'hypocentre'"},
        fsp_refusal{"not_a_number", fsp_model(fsp_centre, "33.0 142.8 0 0 10.0 ten 85.0 0.0\n"),
                    "model.fsp:8: 'ten' is not a number"},
        fsp_refusal{"upper_edge_above_the_sea_floor", fsp_model(fsp_centre, "33.0 142.8 0 0 1.0 200 85.0 0.0\n"),
                    "model.fsp:8: subfault 1 (centre depth Z = 1 km, width Dz = 30 km, dip 15 deg) would have its "
                    "upper edge"},
        fsp_refusal{"reference_point_off_the_globe", fsp_model(fsp_centre, "33.0 1000 0 0 10.0 200 85.0 0.0\n"),
                    "model.fsp:8: subfault 1 has its reference point off the globe"}),
    [](const testing::TestParamInfo<fsp_refusal>& i) { return std::string(i.param.name); });

// The key round-trips through the writer of run files.
TEST(RunFile, FspPositionRoundTrips) {
  const runfolder::run_file a = runfolder::parse_run_file(
      "[grid]\nrelief = \"r.nc\"\n[time]\nduration_s = 6\n[source]\nsubfaults = \"m.fsp\"\nfsp_position = \"Top Center\"\n",
      "dir/run.toml");
  ASSERT_EQ(a.source.fsp_position_of, runfolder::fsp_position::top_centre);
  const std::string text = runfolder::run_file_text(a);
  const runfolder::run_file b = runfolder::parse_run_file(text, "/elsewhere/copy.toml");
  EXPECT_EQ(b.source.fsp_position_of, a.source.fsp_position_of);
  EXPECT_EQ(runfolder::run_file_text(b), text);
}

}  // namespace
