// A database on a run file's grid (forecast build --run-file): a small
// NetCDF relief of 0.1 degree, two unit sources run by the real simulator
// through the ensemble; the database holds each unit's points.csv at every
// 10 s and the grid and window the runs had, so that the inversion's
// cntl.txt and the page's map lie on that grid; and the run files refused.
#include <gtest/gtest.h>
#include <netcdf.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ensemble/plan/run_grid.h"
#include "ensemble/plan/table.h"
#include "ensemble/run/spawn.h"
#include "forecast/database.h"
#include "netcdf/netcdf_cf.h"
#include "runfolder/points.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

using testing_support::write_text;

struct result {
  int status;
  std::string out;
};

result forecast_program(std::vector<std::string> args) {
  args.insert(args.begin(), FORECAST_EXE);
  int status = 0;
  std::string out = ensemble::capture(args, status, ensemble::errors_to::output);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128, out};
}

// A CF relief of 60 x 40 nodes at 0.1 degree over 140.0-145.9 E, 36.0-39.9
// N (written as the programs write theirs, netcdf/netcdf_cf.h): land 20 m
// high west of 142.15 E, a shelf 200 m deep to 142.55 E, then a sea 5000 m
// deep.
void write_relief(const fs::path& file) {
  netcdf_cf::file f(file);
  const int dlat = f.dim("lat", 40), dlon = f.dim("lon", 60);
  const int lat = f.var("lat", NC_DOUBLE, {dlat}), lon = f.var("lon", NC_DOUBLE, {dlon});
  const int z = f.var("z", NC_FLOAT, {dlat, dlon});
  f.lat_lon_attributes(lat, lon);
  f.text(z, "units", "m");
  f.end_definitions();
  std::vector<double> lats, lons;
  for (int k = 0; k < 40; ++k) lats.push_back((360 + k) / 10.0);
  for (int k = 0; k < 60; ++k) lons.push_back((1400 + k) / 10.0);
  std::vector<float> height;
  for (std::size_t row = 0; row < lats.size(); ++row)
    for (double x : lons) height.push_back(x < 142.15 ? 20.0f : x < 142.55 ? -200.0f : -5000.0f);
  f.check(nc_put_var_double(f.id(), lat, lats.data()), "lat");
  f.check(nc_put_var_double(f.id(), lon, lons.data()), "lon");
  f.check(nc_put_var_float(f.id(), z, height.data()), "z");
  f.commit();
}

class RunFileDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    write_relief(dir / "relief.nc");
    write_text(dir / "points.txt", "# deep water, over the trench, the shelf\nT1 38.2 144.6\nT2 37.4 143.9\nC1 38.0 142.3\n");
    write_text(dir / "trace.txt", "38.8 143.6\n37.8 143.4\n");
    // Steps of 5 s: every second one is a sample of the database.
    write_text(dir / "run.toml",
               "[grid]\nrelief = \"relief.nc\"\n[time]\nstep_s = 5\nduration_s = 1800\n[output]\n"
               "text_grids = false\npoints = \"points.txt\"\n[physics]\nsponge = 5\n");
    const result u = forecast_program({"units", (dir / "units").string(), "--window", "37,39,142,145", "--length-km",
                                       "100", "--width-km", "50", "--top-km", "5", "--dips", "12,20",
                                       (dir / "trace.txt").string()});
    ASSERT_EQ(u.status, 0) << u.out;
  }
  result build(const std::string& run_file, const std::string& db) {
    return forecast_program({"build", (dir / "units" / "units.csv").string(), (dir / "points.txt").string(),
                             (dir / db).string(), "--run-file", (dir / run_file).string(), "--jobs", "2",
                             "--threads", "1", "--simulator", TSUNAMI_EXE});
  }
  testing_support::scratch_dir dir;
};

// The series are each unit's points.csv at t = 0, 10, ..., 1800 s (every
// second step), the grid and the window those of the run file as the
// ensemble planned them; the inversion's source and the page are drawn on
// that window.
TEST_F(RunFileDatabase, HoldsTheRunsSeriesAndTheirGrid) {
  const result r = build("run.toml", "db");
  ASSERT_EQ(r.status, 0) << r.out;
  const forecast::database db = forecast::read_database(dir / "db" / "database.nc");
  ASSERT_EQ(db.units, (std::vector<std::string>{"trace01a", "trace01b"}));
  ASSERT_EQ(db.points, (std::vector<std::string>{"T1", "T2", "C1"}));
  ASSERT_EQ(db.nt(), 181u);
  EXPECT_EQ(db.time.back(), 1800.0);
  double peak = 0;
  for (std::size_t u = 0; u < db.units.size(); ++u) {
    const runfolder::point_series s =
        runfolder::read_point_series(dir / "db" / "units" / "runs" / db.units[u] / runfolder::points_output);
    ASSERT_EQ(s.t.size(), 361u);
    for (std::size_t p = 0; p < db.points.size(); ++p)
      for (std::size_t k = 0; k < db.nt(); ++k) {
        ASSERT_EQ(s.t[2 * k], db.time[k]);
        EXPECT_EQ(db.series(u, p)[k], float(s.h[p][2 * k])) << db.units[u] << " " << db.points[p] << " at " << db.time[k];
        peak = std::max(peak, std::fabs(double(db.series(u, p)[k])));
      }
  }
  EXPECT_GT(peak, 0.01) << "no wave reached the points";

  // The grid as the ensemble's plan samples it, and the table's window on it.
  ASSERT_TRUE(db.any_grid);
  const runfolder::run_file rf = ensemble::read_ensemble_run_file(dir / "run.toml");
  const ensemble::run_grid g = ensemble::read_run_grid(rf, ensemble::read_table(dir / "units" / "units.csv", nullptr, {true}));
  EXPECT_EQ(db.grid_lon, g.grid.lon);
  EXPECT_EQ(db.grid_lat, g.grid.lat);
  const runfolder::window w = db.window();
  EXPECT_TRUE(w == g.window);
  EXPECT_EQ(w.ncol, 31);
  EXPECT_EQ(w.nrow, 21);
  EXPECT_DOUBLE_EQ(w.lon(0), 142.0);
  EXPECT_DOUBLE_EQ(w.lat(0), 39.0);

  // Records of 1.5 and 0.5 m on the two units: the slips come back; the
  // source's window line is the window's; the page's map takes the relief
  // of the unit's max.nc.
  std::ofstream rec(dir / "records.txt");
  for (const char* name : {"T1", "T2", "C1"}) {
    rec << name << " 0 0 " << name << ".txt\n";
    std::ofstream f(dir / (std::string(name) + ".txt"));
    const std::size_t p = db.point_index(name);
    f.precision(9);
    for (std::size_t k = 0; k < db.nt(); ++k)
      f << db.time[k] << " " << 1.5 * double(db.series(0, p)[k]) + 0.5 * double(db.series(1, p)[k]) << "\n";
  }
  rec.close();
  const result inv = forecast_program({"invert", (dir / "db").string(), (dir / "records.txt").string(),
                                       (dir / "inv").string(), "--delays", "0", "--damping", "0"});
  ASSERT_EQ(inv.status, 0) << inv.out;
  std::ifstream weights(dir / "inv" / "weights.csv");
  std::string line, all;
  while (std::getline(weights, line)) all += line + "\n";
  EXPECT_NE(all.find("trace01a,0,1.5"), std::string::npos) << all;
  EXPECT_NE(all.find("trace01b,0,0.5"), std::string::npos) << all;
  std::ifstream cntl(dir / "inv" / "cntl.txt");
  for (int k = 0; k < 7; ++k) std::getline(cntl, line);
  EXPECT_EQ(line.substr(0, 14), "37 39 142 145 ") << line;
  const result pred = forecast_program({"predict", (dir / "db").string(), (dir / "inv" / "weights.csv").string(),
                                        "--records", (dir / "records.txt").string()});
  ASSERT_EQ(pred.status, 0) << pred.out;
  EXPECT_GT(fs::file_size(dir / "inv" / "slip.png"), 0u);
  EXPECT_TRUE(fs::exists(dir / "inv" / "series.csv"));
}

// A step that does not divide the 10 s sampling (or none: the simulator's
// own), and points other than the database's, are refused before anything
// runs, naming the run file and the key; --topo and --run-file together, or
// neither, by the command line.
TEST_F(RunFileDatabase, RunFilesRefused) {
  const struct {
    const char* name;
    std::string text, expected;
  } cases[] = {
      {"no_step", "[grid]\nrelief = \"relief.nc\"\n[time]\nduration_s = 600\n",
       "time.step_s: not given: the database samples every 10 s"},
      {"step_of_3_s", "[grid]\nrelief = \"relief.nc\"\n[time]\nstep_s = 3\nduration_s = 600\n",
       "time.step_s: 3: the database samples every 10 s"},
      {"other_points", "[grid]\nrelief = \"relief.nc\"\n[time]\nstep_s = 2\nduration_s = 600\n[output]\npoints = "
                       "\"trace.txt\"\n",
       "output.points: "},
      {"unknown_key", "[grid]\nrelief = \"relief.nc\"\n[time]\nstep_s = 2\nduration_s = 600\nspeed = 2\n",
       "time.speed"},
  };
  for (const auto& c : cases) {
    write_text(dir / (std::string(c.name) + ".toml"), c.text);
    const result r = build(std::string(c.name) + ".toml", c.name);
    EXPECT_EQ(r.status, 2) << c.name << ": " << r.out;
    EXPECT_NE(r.out.find((dir / (std::string(c.name) + ".toml")).string()), std::string::npos) << c.name << ": " << r.out;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.name << ": " << r.out;
    EXPECT_FALSE(fs::exists(dir / c.name / "units")) << c.name << ": planned all the same";
  }
}

}  // namespace
