// The ensemble program end to end with a stand-in simulator that takes a
// moment per scenario: planning, the local pool and GNU parallel, the disk
// policy, a failed scenario, resumption after a killed run, changed inputs
// and runs of two different simulators.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "ensemble/error.h"
#include "ensemble/plan/layout.h"
#include "ensemble/plan/manifest.h"
#include "ensemble/run/progress.h"
#include "ensemble/run/spawn.h"
#include "ensemble/tests/program.h"
#include "runfolder/seafloor.h"

namespace ensemble {
namespace {

namespace fs = std::filesystem;

using test_program::result;
using test_program::run;

bool same_bytes(const fs::path& a, const fs::path& b) { return read_text(a) == read_text(b); }

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("ensemble-cli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    // A bathymetry record of the right frame: sea 100 m deep everywhere (the
    // stand-in simulator does not look at it; planning checks the gauges' sea).
    runfolder::write_seafloor(root / "seafloor.topo", std::vector<float>(640000, 100.0f));
    write_text(root / "gauges.txt", "# two gauges\nNorth 40.0 141.5\nOffshore 38.5 144.0\n");
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(root);
  }
  // A table of scenarios with these names, one Mw 7.5-8.0 rupture each.
  fs::path table(const std::vector<std::string>& names) {
    const double mw0 = 7.5;
    std::string t = "name,south,north,west,east,mw,lat,lon,depth_km,strike,dip,rake,weight\n";
    for (std::size_t k = 0; k < names.size(); ++k)
      t += names[k] + ",37,41,140,145," + std::to_string(mw0 + 0.1 * k) + ",38.5,143.5,20,193,14,90," +
           std::to_string(k + 1) + "\n";
    write_text(root / "table.csv", t);
    return root / "table.csv";
  }
  result plan(const fs::path& dir) {
    return run({"plan", (root / "table.csv").string(), dir.string(), "--topo", (root / "seafloor.topo").string(),
                "--gauges", (root / "gauges.txt").string()});
  }
  result run_in(const fs::path& dir, std::vector<std::string> extra = {}) {
    std::vector<std::string> a = {"run", dir.string(), "--simulator", FAKE_SIMULATOR};
    a.insert(a.end(), extra.begin(), extra.end());
    return run(a);
  }
  fs::path root;
};

int count_of(const std::string& out, const std::string& what) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("(\\d+) " + what))) return -1;
  return std::stoi(m[1]);
}

// Every run folder lists the gauges and the extra points for the simulator's
// points.csv; the points are checked like the gauges, and a change of the
// points is a change of every scenario's inputs.
TEST_F(Cli, PointsGoToEveryRunFolderWithTheGauges) {
  table({"a", "b"});
  const fs::path dir = root / "ens";
  write_text(root / "points.txt", "# buoys\nB1 39.0 144.5\nB2,38.0,144.5\n");
  auto plan_with = [&](const fs::path& points) {
    return run({"plan", (root / "table.csv").string(), dir.string(), "--topo", (root / "seafloor.topo").string(),
                "--gauges", (root / "gauges.txt").string(), "--points", points.string()});
  };
  ASSERT_EQ(plan_with(root / "points.txt").status, 0);
  const std::string listed = read_text(dir / "runs" / "a" / "points.txt");
  EXPECT_EQ(listed, read_text(dir / "points.txt"));
  for (const char* line : {"\nNorth 40 141.5\n", "\nOffshore 38.5 144\n", "\nB1 39 144.5\n", "\nB2 38 144.5\n"})
    EXPECT_NE(listed.find(line), std::string::npos) << line << " in\n" << listed;
  const std::string hash = read_manifest(dir).scenarios[0].input_hash;
  write_text(root / "points.txt", "B1 39.0 144.6\n");
  ASSERT_EQ(plan_with(root / "points.txt").status, 0);
  EXPECT_NE(read_manifest(dir).scenarios[0].input_hash, hash);

  for (auto [text, message] : {std::pair{"Offshore 38.0 144.5\n", "points.txt:1: point Offshore: the name is also a gauge's"},
                               std::pair{"Far 30.0 144.5\n", "points.txt:1: point Far lies outside the window"},
                               std::pair{"B1 39.0\n", "points.txt: line 1: expected 'NAME lat lon'"}}) {
    write_text(root / "points.txt", text);
    const result r = plan_with(root / "points.txt");
    EXPECT_EQ(r.status, 2) << text;
    EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
  }
}

TEST_F(Cli, RunsEveryScenarioKeepsTheOutputsAndSkipsThemNextTime) {
  table({"a", "b", "c"});
  const fs::path dir = root / "ens";
  ASSERT_EQ(plan(dir).status, 0);
  const result r = run_in(dir, {"--jobs", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("3 ran, 0 failed"), std::string::npos) << r.out;
  // Default disk policy: the maximum (text and NetCDF), topo, gauge series
  // and console output stay; the snapshots go.
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(dir / "runs" / "b")) files.insert(e.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"cntl.txt", "seafloor.topo", "points.txt", "height-max.dat", "height-max.nc",
                                          "topo.dat", "stdout.txt", "stderr.txt", "gauges"}));
  EXPECT_TRUE(fs::is_regular_file(dir / "runs" / "b" / "gauges" / "Offshore.csv"));
  EXPECT_TRUE(fs::is_symlink(dir / "runs" / "b" / "seafloor.topo"));
  EXPECT_EQ(fs::file_size(dir / "runs" / "b" / "seafloor.topo"), 4000008u);

  const result again = run_in(dir);
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(count_of(again.out, "finished before \\(skipped\\)"), 3) << again.out;
  const result st = run({"status", dir.string()});
  EXPECT_EQ(st.status, 0) << st.out;
  EXPECT_NE(st.out.find("done 3 / running 0 / failed 0 / queued 0"), std::string::npos) << st.out;
  const result red = run({"reduce", dir.string()});
  EXPECT_EQ(red.status, 0) << red.out;
  for (const char* f : {"height-max.dat", "exceedance-0.5.dat", "gauges.csv", "summary.nc", "index.html"})
    EXPECT_TRUE(fs::is_regular_file(dir / "summary" / f)) << f;

  // --keep all is another disk policy: the runs are redone and keep everything.
  const result all = run_in(dir, {"--keep", "all"});
  EXPECT_EQ(count_of(all.out, "to run"), 3) << all.out;
  EXPECT_TRUE(fs::is_regular_file(dir / "runs" / "a" / "height.t-0020.dat"));
}

TEST_F(Cli, PlanRefusesBadGaugesAndBathymetryBeforeWritingAnything) {
  table({"a"});
  const fs::path dir = root / "ens";
  write_text(root / "gauges.txt", "# gauges\nNorth 40.0 141.5\nFar 30.0 141.5\n");
  result r = plan(dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("gauges.txt:3: gauge Far lies outside the window"), std::string::npos) << r.out;
  write_text(root / "gauges.txt", "North 40.0 141.5\n");
  write_text(root / "seafloor.topo", "not a bathymetry");
  r = plan(dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find((root / "seafloor.topo").string() + ": file ends after 12 of the 4000000 bytes"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(dir));
}

// Planning reads the bathymetry as the simulator reads it: the 1,000,000
// values after a length field of at least their 4,000,000 bytes, whatever
// follows them.  A length field beyond the values, padding after them and a
// record without its trailing length are records the simulator runs, so they
// are planned (and their depths read: the gauges find their sea).
TEST_F(Cli, PlanTakesEveryBathymetryRecordTheSimulatorRuns) {
  table({"a"});
  const std::vector<unsigned char> record = runfolder::seafloor_record(std::vector<float>(640000, 100.0f));
  const std::string whole(record.begin(), record.end()), values = whole.substr(4, 4000000);
  const std::string n = whole.substr(0, 4), longer = {char(0x10), char(0x09), char(0x3d), char(0x00)};  // 4000016
  const std::pair<const char*, std::string> records[] = {
      {"length_beyond_the_values", longer + values + longer},
      {"padding_after_the_values", longer + values + std::string(16, '\0') + longer},
      {"no_trailing_length", n + values},
  };
  for (const auto& [name, bytes] : records) {
    SCOPED_TRACE(name);
    write_text(root / "seafloor.topo", bytes);
    const fs::path dir = root / name;
    const result r = plan(dir);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(same_bytes(dir / "seafloor.topo", root / "seafloor.topo"));
    EXPECT_TRUE(fs::is_regular_file(dir / "runs" / "a" / "seafloor.topo"));
  }
}

TEST_F(Cli, AFailedScenarioIsReportedAndTheOthersFinish) {
  table({"a", "fail-b", "c"});
  const fs::path dir = root / "ens";
  ASSERT_EQ(plan(dir).status, 0);
  const result r = run_in(dir);
  EXPECT_EQ(r.status, 1) << r.out;
  const std::string expected = "FAILED fail-b (" + (dir / "runs" / "fail-b").string() +
                               "): the simulator ended with exit status 2: cntl.txt: failing as this scenario asks";
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 ran, 1 failed"), std::string::npos) << r.out;
  EXPECT_EQ(read_record(dir, "a").status, "done");
  EXPECT_EQ(read_record(dir, "c").status, "done");

  const result st = run({"status", dir.string()});
  EXPECT_EQ(st.status, 1);
  EXPECT_NE(st.out.find("done 2 / running 0 / failed 1"), std::string::npos) << st.out;
  // No summary from an incomplete set, unless asked for a partial one.
  const result red = run({"reduce", dir.string()});
  EXPECT_EQ(red.status, 2);
  EXPECT_NE(red.out.find("1 of 3 scenarios have not finished (fail-b)"), std::string::npos) << red.out;
  EXPECT_FALSE(fs::exists(dir / "summary" / "height-max.dat"));
  const result part = run({"reduce", dir.string(), "--partial"});
  EXPECT_EQ(part.status, 0) << part.out;
  EXPECT_NE(part.out.find("Summary of 2 scenarios (PARTIAL: fail-b missing)"), std::string::npos) << part.out;
  EXPECT_TRUE(fs::is_regular_file(dir / "summary" / "index.html"));
}

TEST_F(Cli, ResumesAfterAKilledRun) {
  table({"slow-0", "slow-1", "slow-2", "slow-3"});
  const fs::path dir = root / "ens";
  ASSERT_EQ(plan(dir).status, 0);
  spawn_options so;
  so.new_group = true;
  so.out = root / "killed.txt";
  so.err_to_out = true;
  const pid_t pid = spawn({ENSEMBLE_EXE, "run", dir.string(), "--jobs", "1", "--simulator", FAKE_SIMULATOR}, so);
  // Kill the whole run (pool, task and simulator) once the first scenario is done.
  for (int k = 0; k < 600 && read_record(dir, "slow-0").status != "done"; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(-pid, SIGKILL);
  wait_for(pid);
  ASSERT_EQ(read_record(dir, "slow-0").status, "done");
  const auto first_stdout = fs::last_write_time(dir / "runs" / "slow-0" / "stdout.txt");

  const result r = run_in(dir, {"--jobs", "2"});
  EXPECT_EQ(r.status, 0) << r.out;
  const int skipped = count_of(r.out, "finished before \\(skipped\\)");
  EXPECT_GE(skipped, 1) << r.out;
  EXPECT_EQ(count_of(r.out, "to run"), 4 - skipped) << r.out;
  EXPECT_EQ(fs::last_write_time(dir / "runs" / "slow-0" / "stdout.txt"), first_stdout);
  for (const char* n : {"slow-0", "slow-1", "slow-2", "slow-3"}) EXPECT_EQ(read_record(dir, n).status, "done") << n;
}

TEST_F(Cli, ChangedInputsRunAgainAndTwoSimulatorsNeverMix) {
  table({"a", "b"});
  const fs::path dir = root / "ens";
  ASSERT_EQ(plan(dir).status, 0);
  ASSERT_EQ(run_in(dir).status, 0);
  // A changed magnitude changes b's inputs only.
  std::string text = read_text(root / "table.csv");
  text.replace(text.find("7.600000"), 8, "7.700000");
  write_text(root / "table.csv", text);
  ASSERT_EQ(plan(dir).status, 0);
  const result r = run_in(dir);
  EXPECT_EQ(count_of(r.out, "to run"), 1) << r.out;

  // Scenario a run again by another simulator build: no summary mixes them.
  write_text(root / "other-simulator", std::string("#!/bin/sh\nexec '") + FAKE_SIMULATOR + "' \"$@\"\n");
  fs::permissions(root / "other-simulator", fs::perms::owner_all);
  const result t = run({"task", dir.string(), "0", "--simulator", (root / "other-simulator").string()});
  ASSERT_EQ(t.status, 0) << t.out;
  const result red = run({"reduce", dir.string()});
  EXPECT_EQ(red.status, 2);
  EXPECT_NE(red.out.find("the runs come from different simulator builds"), std::string::npos) << red.out;
  EXPECT_NE(red.out.find(": a\n"), std::string::npos) << red.out;
  // The run command brings a back to the simulator it runs with.
  const result again = run_in(dir);
  EXPECT_EQ(count_of(again.out, "to run"), 1) << again.out;
}

// GNU parallel, through its local login ':' as a host list: the same bytes
// as the local pool, with a folder name that a shell would split and expand.
TEST_F(Cli, GnuParallelGivesTheBytesOfTheLocalPool) {
  int status = 0;
  try {
    capture({"parallel", "--version"}, status);
  } catch (const error&) {
    status = -1;
  }
  if (status != 0) GTEST_SKIP() << "GNU parallel is not installed";
  table({"a", "b", "c"});
  const fs::path local = root / "local", par = root / "it's a $HOME; folder";
  ASSERT_EQ(plan(local).status, 0);
  ASSERT_EQ(plan(par).status, 0);
  write_text(root / "hosts", ":\n");
  const result a = run_in(local, {"--jobs", "2"});
  ASSERT_EQ(a.status, 0) << a.out;
  const result b = run_in(par, {"--backend", "parallel", "--hosts", (root / "hosts").string(), "--jobs", "2"});
  ASSERT_EQ(b.status, 0) << b.out;
  for (const char* n : {"a", "b", "c"})
    for (const char* f : {"height-max.dat", "height-max.nc", "stdout.txt", "gauges/North.csv"}) {
      SCOPED_TRACE(std::string(n) + "/" + f);
      EXPECT_TRUE(same_bytes(local / "runs" / n / f, par / "runs" / n / f));
    }
}

// Every command refuses an unknown option, a malformed or missing value and
// a word too many or too few with status 2, naming what is wrong above the
// usage line of the command, before it reads or writes anything.
TEST(CommandLine, WrongCallsAreRefusedNamingTheWord) {
  const fs::path d = fs::temp_directory_path() / ("ensemble-words-" + std::to_string(::getpid()));
  const std::string dir = d.string(), table = (d / "table.csv").string(), topo = (d / "seafloor.topo").string();
  struct call {
    const char* name;
    std::vector<std::string> words;
    std::string named, usage;
  };
  const call calls[] = {
      {"program_unknown_option", {"--no-such-option"}, "--no-such-option", "usage: ensemble"},
      {"plan_unknown_option", {"plan", table, dir, "--topo", topo, "--no-such-option"},
       "--no-such-option", "usage: ensemble plan"},
      {"run_unknown_option", {"run", dir, "--no-such-option"}, "--no-such-option",
       "usage: ensemble run"},
      {"all_unknown_option", {"all", table, dir, "--topo", topo, "--no-such-option"},
       "--no-such-option", "usage: ensemble all"},
      {"status_unknown_option", {"status", dir, "--no-such-option"}, "--no-such-option",
       "usage: ensemble status"},
      {"reduce_unknown_option", {"reduce", dir, "--no-such-option"}, "--no-such-option",
       "usage: ensemble reduce"},
      {"task_unknown_option", {"task", dir, "0", "--no-such-option"}, "--no-such-option",
       "usage: ensemble task"},
      {"no_command", {}, "a command is needed", "usage: ensemble"},
      {"unknown_command", {"launch", dir}, "launch", "usage: ensemble"},
      {"jobs_zero", {"run", dir, "--jobs", "0"}, "--jobs: '0' is not a positive whole number", "usage: ensemble run"},
      {"jobs_not_a_number", {"all", table, dir, "--topo", topo, "--jobs", "2x"}, "--jobs: '2x'", "usage: ensemble all"},
      {"jobs_without_value", {"run", dir, "--jobs"}, "--jobs", "usage: ensemble run"},
      {"backend_unknown", {"run", dir, "--backend", "cloud"}, "--backend: 'cloud' is not one of local, parallel, slurm",
       "usage: ensemble run"},
      {"hosts_without_parallel", {"run", dir, "--hosts", table}, "--hosts is for --backend parallel",
       "usage: ensemble run"},
      {"keep_unknown", {"task", dir, "0", "--keep", "some"}, "--keep: 'some' is not outputs or all",
       "usage: ensemble task"},
      {"index_not_a_number", {"task", dir, "first"}, "INDEX: 'first' is not a scenario index", "usage: ensemble task"},
      {"thresholds_negative", {"reduce", dir, "--thresholds", "0.5,-1"}, "--thresholds: '0.5,-1'",
       "usage: ensemble reduce"},
      {"plan_without_topo", {"plan", table, dir}, "--topo", "usage: ensemble plan"},
      {"status_word_too_many", {"status", dir, dir}, dir, "usage: ensemble status"},
  };
  for (const call& c : calls) {
    SCOPED_TRACE(c.name);
    const result r = run(c.words);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("ensemble: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.named), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n" + c.usage + " "), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(d));
  }
}

// --help of the program and of every command starts with its usage line,
// exits 0, and lists the variables of the environment where they apply.
TEST(CommandLine, HelpOfEveryCommandInOneLayout) {
  const std::pair<const char*, std::vector<std::string>> helps[] = {
      {"", {"options:", "--version", "commands:", "plan", "run", "all", "status", "reduce", "task"}},
      {"plan", {"arguments:", "TABLE", "DIR", "--topo SEAFLOOR", "--gauges", "--points", "columns name"}},
      {"run", {"--backend", "--jobs N", "--no-reduce-job", "environment:", "TSUNAMI_ISA", "OMP_NUM_THREADS",
               "TSUNAMI_SNAPSHOTS"}},
      {"all", {"--topo SEAFLOOR", "--jobs N", "--partial", "environment:", "TSUNAMI_SNAPSHOTS"}},
      {"status", {"DIR"}},
      {"reduce", {"--partial", "--thresholds"}},
      {"task", {"INDEX", "--keep", "environment:", "ENSEMBLE_PARENT_PID"}},
  };
  for (const auto& [command, shows] : helps) {
    SCOPED_TRACE(command);
    std::vector<std::string> words;
    if (*command) words.push_back(command);
    words.push_back("--help");
    const result r = run(words);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.rfind(std::string("usage: ensemble") + (*command ? " " : "") + command, 0), 0u) << r.out;
    for (const std::string& s : shows) EXPECT_NE(r.out.find(s), std::string::npos) << s << " in\n" << r.out;
  }
}

// The progress line while running and the status report count by one rule:
// every state a record or the report can give lands in exactly one count.
TEST(StateCounts, EveryStateCountsOnceByOneRule) {
  state_counts c;
  for (const char* s : {"done", "failed", "lost", "incomplete", "running", "queued", "requeued", "planned",
                        "changed", ""})
    c.add(s);
  EXPECT_EQ(c, (state_counts{1, 1, 3, 5}));
  EXPECT_EQ(c.total(), 10);
  EXPECT_EQ(counts_text(c), "done 1 / running 1 / failed 3 / queued 5");
  EXPECT_EQ(progress_text(c, 65), "done 1 / running 1 / failed 3 / queued 5, elapsed 1:05, left ~1:38");
}

}  // namespace
}  // namespace ensemble
