// An ensemble on a run file's grid (ensemble plan --run-file): a small
// NetCDF relief, three scenarios planned, run by the real simulator through
// the local pool and reduced; the summary against each scenario's own max.nc
// and points.csv; the run file each scenario folder gets; and the run files
// refused.
#include <gtest/gtest.h>
#include <netcdf.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ensemble/plan/hash.h"
#include "ensemble/plan/layout.h"
#include "ensemble/tests/program.h"
#include "runfolder/points.h"
#include "runfolder/run_file.h"
#include "runfolder/seafloor.h"

namespace ensemble {
namespace {

namespace fs = std::filesystem;

using test_program::result;
using test_program::run;

void check(int status, const char* what) { ASSERT_EQ(status, NC_NOERR) << what << ": " << nc_strerror(status); }

// A CF relief of 60 x 40 nodes at 0.1 degree over 140.0-145.9 E, 36.0-39.9
// N: a sea 4000 m deep with land 50 m high west of 140.95 E.
void write_relief(const fs::path& file) {
  int id = -1, dlat = -1, dlon = -1, vlat = -1, vlon = -1, vz = -1;
  check(nc_create(file.c_str(), NC_CLOBBER, &id), "create");
  check(nc_def_dim(id, "lat", 40, &dlat), "lat");
  check(nc_def_dim(id, "lon", 60, &dlon), "lon");
  check(nc_def_var(id, "lat", NC_DOUBLE, 1, &dlat, &vlat), "lat");
  check(nc_def_var(id, "lon", NC_DOUBLE, 1, &dlon, &vlon), "lon");
  const int dims[2] = {dlat, dlon};
  check(nc_def_var(id, "elevation", NC_FLOAT, 2, dims, &vz), "elevation");
  check(nc_put_att_text(id, vlat, "units", 13, "degrees_north"), "units");
  check(nc_put_att_text(id, vlon, "units", 12, "degrees_east"), "units");
  check(nc_put_att_text(id, vz, "units", 1, "m"), "units");
  check(nc_enddef(id), "enddef");
  std::vector<double> lat(40), lon(60);
  for (int k = 0; k < 40; ++k) lat[std::size_t(k)] = (360 + k) / 10.0;
  for (int k = 0; k < 60; ++k) lon[std::size_t(k)] = (1400 + k) / 10.0;
  std::vector<float> z;
  for (int j = 0; j < 40; ++j)
    for (int i = 0; i < 60; ++i) z.push_back(lon[std::size_t(i)] < 140.95 ? 50.0f : -4000.0f);
  check(nc_put_var_double(id, vlat, lat.data()), "lat");
  check(nc_put_var_double(id, vlon, lon.data()), "lon");
  check(nc_put_var_float(id, vz, z.data()), "elevation");
  check(nc_close(id), "close");
}

// A float variable of a NetCDF file, whole.
std::vector<float> read_floats(const fs::path& file, const char* var) {
  int id = -1, v = -1, nd = 0;
  EXPECT_EQ(nc_open(file.c_str(), NC_NOWRITE, &id), NC_NOERR) << file;
  EXPECT_EQ(nc_inq_varid(id, var, &v), NC_NOERR) << var;
  nc_inq_varndims(id, v, &nd);
  std::vector<int> dims(static_cast<std::size_t>(nd));
  nc_inq_vardimid(id, v, dims.data());
  std::size_t n = 1;
  for (int d : dims) {
    std::size_t len = 0;
    nc_inq_dimlen(id, d, &len);
    n *= len;
  }
  std::vector<float> out(n);
  EXPECT_EQ(nc_get_var_float(id, v, out.data()), NC_NOERR) << var;
  nc_close(id);
  return out;
}

double to_mm(double h) { return std::nearbyint(h * 1000.0) / 1000.0; }

class RunFileEnsemble : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("ensemble-run-file-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    write_relief(root / "relief.nc");
    // Neither a window nor a source: the whole grid is the window, and the
    // rows give the sources.
    write_text(root / "run.toml",
               "[grid]\nrelief = \"relief.nc\"\n[time]\nduration_s = 1800\n[output]\nsnapshot_interval_s = 600\n"
               "[physics]\nsponge = 5\n");
    write_text(root / "gauges.txt", "Coast 38.0 141.2\nOffshore 37.2 144.5\n");
    write_text(root / "table.csv",
               "name,mw,lat,lon,depth_km,strike,dip,rake,weight\n"
               "a,7.5,38.0,143.0,20,193,14,90,1\n"
               "b,7.9,38.2,143.3,20,193,14,90,1\n"
               "c,7.7,37.8,142.8,20,193,14,90,2\n");
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(root);
  }
  fs::path root;
};

// The summary's maxima, scenario numbers and probabilities are those of the
// scenarios' own max.nc (to the millimetre of the grid files), its gauge
// table that of their points.csv; every folder holds its run file and the
// outputs of a run file's run.
TEST_F(RunFileEnsemble, SummaryHoldsTheScenariosOwnMaxima) {
  const fs::path dir = root / "ens";
  const result r = run({"all", (root / "table.csv").string(), dir.string(), "--run-file",
                                     (root / "run.toml").string(), "--gauges", (root / "gauges.txt").string(),
                                     "--jobs", "3", "--simulator", TSUNAMI_EXE});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("60 x 40 cells"), std::string::npos) << r.out;

  const char* names[] = {"a", "b", "c"};
  const double weights[] = {1, 1, 2};
  std::vector<std::vector<float>> max;
  for (const char* n : names) {
    const fs::path run = dir / "runs" / n;
    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator(run)) files.insert(e.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"cntl.txt", "points.txt", "run.toml", "max.nc", "points.csv",
                                            "stdout.txt", "stderr.txt"}))
        << n;
    // Its run file: the given keys, its own source, points and folder.
    const runfolder::run_file own = runfolder::read_run_file(run / "run.toml");
    EXPECT_EQ(own.grid.relief, fs::absolute(root / "relief.nc").lexically_normal());
    EXPECT_EQ(own.source.subfaults, fs::absolute(run / "cntl.txt").lexically_normal());
    EXPECT_EQ(own.output.points, fs::absolute(run / "points.txt").lexically_normal());
    EXPECT_EQ(own.output.dir, fs::absolute(run).lexically_normal());
    EXPECT_EQ(own.time.duration_s, 1800.0);
    EXPECT_EQ(own.output.snapshot_interval_s, 600.0);
    EXPECT_EQ(own.physics.sponge_cells, 5);
    max.push_back(read_floats(run / "max.nc", "max_height"));
    ASSERT_EQ(max.back().size(), 2400u);
  }
  EXPECT_NE(read_text(dir / "manifest.csv").find("# run file sha256: " + sha256_file(root / "run.toml")),
            std::string::npos);

  // The waves of these Mw 7.5-7.9 sources reach a few decimetres.
  const result red = run({"reduce", dir.string(), "--thresholds", "0.02,0.05,0.1,0.2"});
  ASSERT_EQ(red.status, 0) << red.out;
  const fs::path nc = dir / "summary" / "summary.nc";
  const std::vector<float> smax = read_floats(nc, "max_height"), which = read_floats(nc, "which_scenario"),
                           prob = read_floats(nc, "exceedance_probability");
  ASSERT_EQ(smax.size(), 2400u);
  ASSERT_EQ(prob.size(), 4 * 2400u);
  const double thresholds[] = {0.02, 0.05, 0.1, 0.2};
  int mixed = 0, land = 0;
  for (std::size_t c = 0; c < 2400; ++c) {
    SCOPED_TRACE("cell " + std::to_string(c));
    if (std::isnan(max[0][c])) {  // land none flooded
      ++land;
      EXPECT_TRUE(std::isnan(smax[c]));
      EXPECT_EQ(which[c], 0.0f);
      continue;
    }
    double best = -1e300, expect_p[4] = {};
    int k_best = 0;
    for (int k = 0; k < 3; ++k) {
      const double h = to_mm(max[std::size_t(k)][c]);
      if (h > best) best = h, k_best = k + 1;
      for (int t = 0; t < 4; ++t) expect_p[t] += h >= thresholds[t] ? weights[k] / 4.0 : 0.0;
    }
    EXPECT_FLOAT_EQ(smax[c], float(best));
    EXPECT_EQ(which[c], float(k_best));
    for (int t = 0; t < 4; ++t) EXPECT_FLOAT_EQ(prob[std::size_t(t) * 2400 + c], float(expect_p[t]));
    mixed += prob[c] > 0 && prob[c] < 1;
  }
  EXPECT_EQ(land, 10 * 40);
  EXPECT_GT(mixed, 10);  // the weights matter somewhere

  // The gauge table: each scenario's peak at each gauge, from its points.csv.
  const std::string table = read_text(dir / "summary" / "gauges.csv");
  for (const char* n : names) {
    const runfolder::point_series s = runfolder::read_point_series(dir / "runs" / n / "points.csv");
    ASSERT_EQ(s.names, (std::vector<std::string>{"Coast", "Offshore"}));
    for (std::size_t g = 0; g < 2; ++g) {
      double peak = -1e300;
      for (double h : s.h[g])
        if (std::isfinite(h)) peak = std::max(peak, h);
      char row[128];
      std::snprintf(row, sizeof row, "\n%s,%s,%.3f,", n, s.names[g].c_str(), peak);
      EXPECT_NE(table.find(row), std::string::npos) << row << " in\n" << table;
    }
  }
  const result st = run({"status", dir.string()});
  EXPECT_EQ(st.status, 0) << st.out;
}

// On the fixed grid through a run file with text grids, the summary of one
// scenario, read from its max.nc, is its own height-max.dat byte for byte:
// the maximum and the land come back from the NetCDF file as the text grids
// hold them.
TEST_F(RunFileEnsemble, OnTheFixedGridTheSummaryIsTheRunsOwnTextGrid) {
  std::vector<float> depth(640000, 3000.0f);
  for (int i = 1; i <= 420; ++i)  // land up to 141 E, rising to the west
    for (int j = 1; j <= 800; ++j) depth[runfolder::seafloor_index(i, j)] = -0.5f * float(421 - i);
  runfolder::write_seafloor(root / "sf.topo", depth);
  write_text(root / "fixed.toml",
             "[grid]\nrelief = \"sf.topo\"\n[time]\nstep_s = 1\nduration_s = 120\n"
             "[output]\ntext_grids = true\nnetcdf = true\n[physics]\nscheme = \"classic\"\nsponge = \"window\"\n");
  write_text(root / "table.csv",
             "name,south,north,west,east,mw,lat,lon,depth_km,strike,dip,rake\nm,37,40,140,145,7.7,38.5,142.0,20,193,14,90\n");
  const fs::path dir = root / "ens";
  const result r = run({"all", (root / "table.csv").string(), dir.string(), "--run-file", (root / "fixed.toml").string(),
                        "--threads", "2", "--simulator", TSUNAMI_EXE});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_text(dir / "summary" / "height-max.dat"), read_text(dir / "runs" / "m" / "height-max.dat"));
}

// A run file the ensemble cannot take is refused with status 2 before
// anything is written, the message naming the file and the key.
TEST_F(RunFileEnsemble, RunFilesRefusedNamingTheFileAndKey) {
  struct refusal {
    const char* name;
    std::string text, named;
  };
  const std::string grid = "[grid]\nrelief = \"relief.nc\"\n";
  const refusal cases[] = {
      {"duration_not_a_number", grid + "[time]\nduration_s = \"long\"\n", "time.duration_s: must be a number"},
      {"unknown_key", grid + "[time]\nduration_s = 60\n[output]\nwindows = [36, 39, 141, 145]\n",
       "output.windows: unknown key"},
      {"not_toml", grid + "[time\nduration_s = 60\n", "run.toml: line 3"},
      {"initial_surface", grid + "[time]\nduration_s = 60\n[source]\ninitial_surface = \"hump.nc\"\n",
       "source.initial_surface"},
      {"no_netcdf", grid + "[time]\nduration_s = 60\n[output]\nnetcdf = false\n", "output.netcdf"},
      {"window_off_the_grid", grid + "[time]\nduration_s = 60\n[output]\nwindow = [10, 20, 141, 145]\n",
       "output.window: [10, 20, 141, 145] holds no cell"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(root / "run.toml", c.text);
    const fs::path dir = root / "ens";
    const result r = run(
        {"plan", (root / "table.csv").string(), dir.string(), "--run-file", (root / "run.toml").string()});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find((root / "run.toml").string()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.named), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir));
  }
}

// A source off the run file's grid and a gauge on its land are the
// ensemble's own refusals, named by the grid.
TEST_F(RunFileEnsemble, SourcesAndGaugesCheckedAgainstTheGrid) {
  write_text(root / "table.csv", "name,mw,lat,lon,depth_km,strike,dip,rake\nfar,7.5,38.0,147.5,20,193,14,90\n");
  const result off = run({"plan", (root / "table.csv").string(), (root / "ens").string(), "--run-file",
                                       (root / "run.toml").string()});
  EXPECT_EQ(off.status, 2);
  EXPECT_NE(off.out.find("table.csv:2:"), std::string::npos) << off.out;
  EXPECT_NE(off.out.find("reaches outside the grid 140-145.9 E, 36-39.9 N of"), std::string::npos) << off.out;

  write_text(root / "table.csv", "name,mw,lat,lon,depth_km,strike,dip,rake\nnear,7.5,38.0,143.0,20,193,14,90\n");
  write_text(root / "gauges.txt", "Inland 38.0 140.0\n");
  const result land = run({"plan", (root / "table.csv").string(), (root / "ens").string(),
                                        "--run-file", (root / "run.toml").string(), "--gauges",
                                        (root / "gauges.txt").string()});
  EXPECT_EQ(land.status, 2);
  EXPECT_NE(land.out.find("gauges.txt:1: gauge Inland has no sea cell within 5 cells in"), std::string::npos)
      << land.out;
  EXPECT_FALSE(fs::exists(root / "ens"));
}

// The run-file writer: a run file with every key set reads back as it was,
// its paths made absolute.
TEST(RunFileText, EveryKeyReadsBack) {
  const std::string text =
      "[grid]\nrelief = \"in/relief \\\"1\\\".nc\"\nrelief_variable = \"z\"\nwest = 120.5\neast = 200\n"
      "south = -10.25\nnorth = 60\nspacing_arcmin = 2.5\n"
      "[time]\nstep_s = 0.3\nduration_s = 14400\ncfl_safety = 0.7\n"
      "[source]\nsubfaults = \"faults.txt\"\ninitial_surface = \"hump.nc\"\nreach = 0\n"
      "[output]\ndir = \"out\"\nwindow = [30.5, 45, 130, 150.125]\nsnapshot_interval_s = 60\npoints = \"p.txt\"\n"
      "text_grids = true\nnetcdf = true\narrival_threshold_m = 0.02\n"
      "[physics]\nscheme = \"classic\"\nsponge = \"window\"\n";
  const runfolder::run_file a = runfolder::parse_run_file(text, "/data/case/run.toml");
  const runfolder::run_file b = runfolder::parse_run_file(runfolder::run_file_text(a), "/elsewhere/copy.toml");
  EXPECT_EQ(b.grid.relief, fs::path("/data/case/in/relief \"1\".nc"));
  EXPECT_EQ(b.grid.relief_variable, "z");
  EXPECT_EQ(b.grid.west, 120.5);
  EXPECT_EQ(b.grid.east, 200.0);
  EXPECT_EQ(b.grid.south, -10.25);
  EXPECT_EQ(b.grid.north, 60.0);
  EXPECT_EQ(b.grid.spacing_arcmin, 2.5);
  EXPECT_EQ(b.time.step_s, 0.3);
  EXPECT_EQ(b.time.duration_s, 14400.0);
  EXPECT_EQ(b.time.cfl_safety, 0.7);
  EXPECT_EQ(b.source.subfaults, fs::path("/data/case/faults.txt"));
  EXPECT_EQ(b.source.initial_surface, fs::path("/data/case/hump.nc"));
  EXPECT_EQ(b.source.reach, 0.0);
  EXPECT_EQ(b.output.dir, fs::path("/data/case/out"));
  EXPECT_EQ(b.output.window, (std::array<double, 4>{30.5, 45, 130, 150.125}));
  EXPECT_EQ(b.output.snapshot_interval_s, 60.0);
  EXPECT_EQ(b.output.points, fs::path("/data/case/p.txt"));
  EXPECT_TRUE(b.output.text_grids);
  EXPECT_TRUE(b.output.netcdf);
  EXPECT_EQ(b.output.arrival_threshold_m, 0.02);
  EXPECT_EQ(b.physics.scheme, base::scheme::classic);
  EXPECT_TRUE(b.physics.sponge_window);
  // Written again, the text is the same: nothing is lost or added.
  EXPECT_EQ(runfolder::run_file_text(b), runfolder::run_file_text(a));
}

// The opt-in physics reach a scenario's run file: the Coriolis force, the
// open boundary (with no sponge) and single precision.
TEST(RunFileText, OptInPhysicsReadsBack) {
  const std::string text =
      "[grid]\nrelief = \"relief.nc\"\n[time]\nduration_s = 600\n[source]\nsubfaults = \"f.txt\"\n"
      "[physics]\ncoriolis = true\nboundary = \"open\"\nprecision = \"single\"\n";
  const runfolder::run_file a = runfolder::parse_run_file(text, "/data/run.toml");
  const runfolder::run_file b = runfolder::parse_run_file(runfolder::run_file_text(a), "/elsewhere/copy.toml");
  EXPECT_TRUE(b.physics.coriolis);
  EXPECT_EQ(b.physics.boundary, runfolder::boundary_kind::open);
  EXPECT_EQ(b.physics.sponge_cells, 0);
  EXPECT_FALSE(b.physics.sponge_window);
  EXPECT_TRUE(b.physics.single);
  EXPECT_EQ(runfolder::run_file_text(b), runfolder::run_file_text(a));
}

}  // namespace
}  // namespace ensemble
