// Whole runs through the driver, stopped early where the full 6001 steps add
// nothing: console layout, files written, and every failure path.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#ifdef _OPENMP
#include <omp.h>
#endif

#include <cstdio>
#include <map>
#include <string>

#include "driver/run.h"
#include "tests/test_support.h"
#include "tools/synthetic.h"

namespace {

using testing_support::count_dat_files;
using testing_support::read_file;
using testing_support::run_in;
using testing_support::scratch_dir;
using testing_support::write_text;

const std::string two_faults = tools::control_text(
    testing_support::test_window(36, 40, 140, 146), {"39.000 144.000 8000.0 190.0 14.0 90.0 60000.0 50000.0 4.0 0.0",
                              "38.450 143.870 8000.0 190.0 14.0 90.0 60000.0 50000.0 6.0 20.0"});

TEST(Run, ShortRunWritesCrLfLinesAndWindowGrids) {
  scratch_dir dir;
  testing_support::write_topo(dir.path());
  write_text(dir / "cntl.txt", two_faults);
  const auto o = run_in(dir.path(), 30);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const std::string head =
      " Reading sea floor data...\r\n Preparing sea floor data...\r\n Initialization...\r\n"
      " Now Start Simulation...\r\nT(s):    0.0 max height:     0.000\r\n";
  EXPECT_EQ(o.out.substr(0, head.size()), head);
  EXPECT_EQ(o.out.size(), head.size() + 30 * 36);
  // topo, the initial surface, snapshots 10, 20, 30 and the maxima.
  EXPECT_EQ(count_dat_files(dir.path()), 6);
  for (const char* name : {"topo.dat", "height.t-0000.dat", "height.t-0010.dat", "height.t-0030.dat",
                           "height-max.dat"}) {
    const std::string t = read_file(dir / name);
    const std::size_t line = 121 * 9 + 2;  // 6 degrees of longitude, 121 columns
    ASSERT_EQ(t.size(), 81 * line) << name;
    for (std::size_t k = line; k <= t.size(); k += line)
      ASSERT_EQ(t.substr(k - 2, 2), "\r\n") << name;
  }
  // The first field is the north-west corner (140 E, 40 N), one degree inland
  // of the synthetic coast: land 667 m high, shown in km.
  EXPECT_EQ(read_file(dir / "topo.dat").substr(0, 9), "    0.667");
}

// The source lifts only the window's cells.  A source that cannot move any
// of them by a millimetre gets a warning on standard error at the start; the
// status and the console are those of any run.  A source just beyond the
// window's edge, also a vertical strike-slip one (no uplift right above its
// trace), still reaches into it.
TEST(Run, SourceThatCannotLiftTheWindowIsReported) {
  struct row {
    const char* what;
    std::string fault;
    bool warns;
  };
  const row rows[] = {
      {"off Chile", "-33.000 -72.000 8000.0 10.0 14.0 90.0 60000.0 50000.0 4.0 0.0", true},
      {"in the domain, 10 degrees east of the window", "38.000 156.000 8000.0 190.0 14.0 90.0 60000.0 50000.0 4.0 0.0",
       true},
      {"30 km east of the window", "38.000 146.350 8000.0 190.0 14.0 90.0 60000.0 50000.0 4.0 0.0", false},
      {"strike-slip, 20 km south of the window", "35.820 142.000 2000.0 90.0 90.0 0.0 60000.0 20000.0 4.0 0.0", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    scratch_dir dir;
    testing_support::write_topo(dir.path());
    write_text(dir / "cntl.txt", tools::control_text(testing_support::test_window(36, 40, 140, 146), {r.fault}));
    const auto o = run_in(dir.path(), 0);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.substr(0, 28), " Reading sea floor data...\r\n");
    const std::string warning =
        "tsunami: warning: no subfault moves any cell of the window 36.00-40.00 N, 140.00-146.00 E by 0.001 m or more";
    EXPECT_EQ(o.err.substr(0, r.warns ? warning.size() : 0), r.warns ? warning : "") << o.err;
    if (!r.warns) {
      EXPECT_EQ(o.err, "");
    }
  }
}

TEST(Run, EmptyControlFileStopsAfterTheFirstMessage) {
  scratch_dir dir;
  testing_support::write_topo(dir.path());
  write_text(dir / "cntl.txt", "");
  const auto o = run_in(dir.path(), 10);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, " Reading sea floor data...\r\n");
  EXPECT_NE(o.err.find("cntl.txt"), std::string::npos) << o.err;
  EXPECT_EQ(count_dat_files(dir.path()), 0);
}

TEST(Run, MissingInputsAreNamedAndNotCreated) {
  {
    scratch_dir dir;
    write_text(dir / "cntl.txt", two_faults);
    const auto o = run_in(dir.path(), 10);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("seafloor.topo"), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "seafloor.topo"));
  }
  {
    scratch_dir dir;
    testing_support::write_topo(dir.path());
    const auto o = run_in(dir.path(), 10);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("cntl.txt"), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "cntl.txt"));
  }
}

TEST(Run, ReadOnlyInputsAreEnough) {
  scratch_dir dir;
  testing_support::write_topo(dir.path());
  write_text(dir / "cntl.txt", two_faults);
  std::filesystem::permissions(dir / "cntl.txt", std::filesystem::perms::owner_read);
  std::filesystem::permissions(dir / "seafloor.topo", std::filesystem::perms::owner_read);
  EXPECT_EQ(run_in(dir.path(), 0).status, 0);
}

TEST(Run, UnwritableSnapshotEndsTheRunAndKeepsEarlierFiles) {
  scratch_dir dir;
  testing_support::write_topo(dir.path());
  write_text(dir / "cntl.txt", two_faults);
  std::filesystem::create_symlink("/dev/full", dir / "height.t-0020.dat");
  const auto o = run_in(dir.path(), 40);
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("height.t-0020.dat"), std::string::npos) << o.err;
  EXPECT_EQ(read_file(dir / "height.t-0010.dat").size(), 81u * (121 * 9 + 2));
  EXPECT_FALSE(std::filesystem::exists(dir / "height.t-0030.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir / "height-max.dat"));
  // The progress stops at the step whose snapshot failed.
  EXPECT_NE(o.out.find("T(s):   20.0"), std::string::npos);
  EXPECT_EQ(o.out.find("T(s):   21.0"), std::string::npos);
}

// Every byte of every output file and of the console is the same whatever
// the number of threads, and whoever formats the snapshots' text: the
// writer's own thread where the process has a core to spare for it (one
// thread on a machine of several cores), the sweep's threads where it has
// not (the third run, held to one core).
TEST(Run, SameBytesWithOneAndTwoThreads) {
#ifdef _OPENMP
  const int before = omp_get_max_threads();
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::map<std::string, std::string> files[3];
  std::string console[3];
  for (int k = 0; k < 3; ++k) {
    omp_set_num_threads(k == 1 ? 2 : 1);
    if (k == 2) {
      cpu_set_t one;
      CPU_ZERO(&one);
      for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
          CPU_SET(c, &one);
          break;
        }
      ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    }
    scratch_dir dir;
    testing_support::write_topo(dir.path());
    write_text(dir / "cntl.txt", two_faults);
    const auto o = run_in(dir.path(), 80);
    ASSERT_EQ(o.status, 0) << o.err;
    console[k] = o.out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().extension() == ".dat") files[k][e.path().filename().string()] = read_file(e.path());
  }
  omp_set_num_threads(before);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  ASSERT_EQ(files[0].size(), 11u);
  for (int k = 1; k < 3; ++k) {
    EXPECT_EQ(console[0], console[k]) << "run " << k;
    for (const auto& [name, bytes] : files[0]) EXPECT_TRUE(bytes == files[k][name]) << name << ", run " << k;
  }
#else
  GTEST_SKIP() << "built without OpenMP";
#endif
}

}  // namespace
