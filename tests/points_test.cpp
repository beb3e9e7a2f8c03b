// The point series of points.txt: the heights at full precision after every
// step, the same surface as the snapshots, the cell rule, the refusals, and
// not a bit of the other outputs changed by it or by leaving out snapshots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <map>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "driver/run.h"
#include "runfolder/dry.h"
#include "runfolder/points.h"
#include "runfolder/snapshots.h"
#include "tests/test_support.h"

namespace {

using testing_support::read_file;
using testing_support::run_in;
using testing_support::scratch_dir;
using testing_support::write_text;

const std::string faults = testing_support::control(
    {"39.000 144.000 8000.0 190.0 14.0 90.0 60000.0 50000.0 4.0 0.0",
     "38.450 143.870 8000.0 190.0 14.0 90.0 60000.0 50000.0 6.0 20.0"});

std::map<std::string, std::string> dat_files(const scratch_dir& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().extension() == ".dat") out[e.path().filename().string()] = read_file(e.path());
  return out;
}

struct env_guard {
  explicit env_guard(const char* value) { setenv("TSUNAMI_SNAPSHOTS", value, 1); }
  ~env_guard() { unsetenv("TSUNAMI_SNAPSHOTS"); }
};

// A run with snapshots and no points against one with points and without
// snapshots: the same console and the same files where both write them, and
// every tenth step of the series is the snapshot's value at the point's cell.
TEST(Points, SeriesMatchTheSnapshotsAndChangeNothingElse) {
  const int last = 40;
  scratch_dir plain, pointed;
  for (const scratch_dir* d : {&plain, &pointed}) {
    testing_support::write_topo(d->path());
    write_text(*d / "cntl.txt", faults);
  }
  // Deep water by the source, the slope, and a point on land whose nearest
  // sea cell is on the strip of exact shoreline, dry at rest; with a comment
  // and a comma-separated line.
  write_text(pointed / "points.txt",
             "# name lat lon\nDEEP 38.7 144.5\nslope,38.0,142.6  # commas\n\ncoast-1 38.3 140.95\n");
  const auto a = run_in(plain.path(), last);
  testing_support::outcome b;
  {
    env_guard off("0");
    b = run_in(pointed.path(), last);
  }
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.err, b.err);
  const auto da = dat_files(plain), db = dat_files(pointed);
  ASSERT_EQ(db.size(), 3u);  // topo.dat, height.t-0000.dat, height-max.dat
  for (const auto& [name, text] : db) EXPECT_TRUE(text == da.at(name)) << name;
  EXPECT_EQ(da.size(), 3u + last / 10);
  EXPECT_FALSE(std::filesystem::exists(pointed / "points.csv.part"));

  const auto series = runfolder::read_point_series(pointed / "points.csv");
  ASSERT_EQ(series.names, (std::vector<std::string>{"DEEP", "slope", "coast-1"}));
  ASSERT_EQ(series.t.size(), std::size_t(last + 1));
  for (int t = 0; t <= last; ++t) EXPECT_EQ(series.t[t], t);

  const auto& w = testing_support::run_window;
  const auto topo = runfolder::read_grid(pointed / "topo.dat", w);
  const auto points = runfolder::read_points(pointed / "points.txt");
  const auto cells = runfolder::point_cells(points, w, topo, "points.txt");
  EXPECT_GT(cells[2].distance_km, 0.0);  // the land point moved to the sea
  double largest = 0;
  for (int t = 10; t <= last; t += 10) {
    const auto snap = runfolder::read_grid(plain / runfolder::snapshot_name(t), w);
    for (std::size_t k = 0; k < cells.size(); ++k) {
      const double h = series.h[k][std::size_t(t)];
      if (k == 2) {  // a dry cell: NaN, where the snapshot shows the sea floor
        EXPECT_TRUE(std::isnan(h)) << h;
        EXPECT_TRUE(runfolder::matches_topo(topo.at(cells[k].row, cells[k].col), snap.at(cells[k].row, cells[k].col)));
        continue;
      }
      ASSERT_TRUE(std::isfinite(h)) << points[k].name << " at " << t;
      char field[runfolder::field_width];
      runfolder::format_f93(field, h);
      std::int32_t milli = 0;
      ASSERT_TRUE(runfolder::parse_field({field, sizeof field}, milli));
      EXPECT_EQ(milli, snap.at(cells[k].row, cells[k].col)) << points[k].name << " at " << t << " s";
      largest = std::max(largest, std::fabs(h));
    }
  }
  EXPECT_GT(largest, 0.01);  // the wave reached the points: the comparison is not of zeros
  // Every value is printed to round-trip: the text holds more than the grid's
  // three decimals.
  const std::string text = read_file(pointed / "points.csv");
  EXPECT_NE(text.find("# point: coast-1 38.3 140.95 -> 38.30 141.10 0 "), std::string::npos) << text.substr(0, 900);
  EXPECT_NE(text.find("\nt_s,DEEP,slope,coast-1\n0,"), std::string::npos);
}

// The series do not depend on the threads that format them: with many
// points each line is cut into parts for the threads, and the file must hold
// the bytes that one thread writes.
TEST(Points, ManyThreadsWriteTheBytesOfOne) {
#ifndef _OPENMP
  GTEST_SKIP() << "built without OpenMP";
#else
  std::string list;
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 15; ++j)
      // Piece by piece: GCC 12 warns falsely (-Wrestrict) on a chain of + here.
      list.append("P").append(std::to_string(15 * i + j)).append(" ").append(std::to_string(37.0 + 0.25 * i))
          .append(" ").append(std::to_string(143.0 + 0.2 * j)).append("\n");
  const int before = omp_get_max_threads();
  std::string text[2];
  const int threads[2] = {1, 9};
  for (int r = 0; r < 2; ++r) {
    omp_set_num_threads(threads[r]);
    scratch_dir dir;
    testing_support::write_topo(dir.path());
    write_text(dir / "cntl.txt", faults);
    write_text(dir / "points.txt", list);
    env_guard off("0");
    const auto o = run_in(dir.path(), 29);
    ASSERT_EQ(o.status, 0) << o.err;
    text[r] = read_file(dir / "points.csv");
  }
  omp_set_num_threads(before);
  EXPECT_TRUE(text[0] == text[1]);
  // A line of 150 heights for each of the 30 steps.
  const std::size_t rows = text[0].find("\n0,");
  ASSERT_NE(rows, std::string::npos);
  EXPECT_EQ(std::count(text[0].begin() + long(rows) + 1, text[0].end(), '\n'), 30);
  const std::size_t last = text[0].find("\n29,");
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(std::count(text[0].begin() + long(last), text[0].end(), ','), 150);
#endif
}

TEST(Points, BadListsAreRefusedNamingFileAndLine) {
  struct bad {
    const char* text;
    const char* message;
  };
  const bad cases[] = {
      {"A 38 144 9\n", "points.txt: line 1: expected 'NAME lat lon', found 4 fields"},
      {"A 38\n", "points.txt: line 1: expected 'NAME lat lon', found 2 fields"},
      {"A 38 144\nB nan 144\n", "points.txt: line 2: latitude 'nan'"},
      {"A 38 east\n", "points.txt: line 1: longitude 'east'"},
      {"A 38 144\n#\nA 39 144\n", "points.txt: line 3: point name 'A' is used twice"},
      {"a/b 38 144\n", "points.txt: line 1: point name 'a/b' may hold only"},
      {"# nothing\n", "points.txt: lists no point"},
      {"FAR 30 144\n", "points.txt: line 1: point FAR at 30.0000 N 144.0000 E lies outside the run's window"},
      {"INLAND 38 140.1\n", "points.txt: line 1: no sea cell (topo <= 0) within 5 cells of point INLAND"},
  };
  for (const bad& c : cases) {
    scratch_dir dir;
    testing_support::write_topo(dir.path());
    write_text(dir / "cntl.txt", faults);
    write_text(dir / "points.txt", c.text);
    const auto o = run_in(dir.path(), 0);
    EXPECT_EQ(o.status, 2) << c.text;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.text << " gave: " << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "points.csv")) << c.text;
  }
  scratch_dir dir;
  testing_support::write_topo(dir.path());
  write_text(dir / "cntl.txt", faults);
  env_guard bad_value("none");
  const auto o = run_in(dir.path(), 0);
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("TSUNAMI_SNAPSHOTS=none"), std::string::npos) << o.err;
}

}  // namespace
