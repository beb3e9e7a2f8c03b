// The reduction on three tiny scenario folders (tests/reduce_fixture.h):
// maxima, the scenario that gave them and weighted exceedance probabilities
// checked by hand, the gauge table, the partial mark, errors naming the
// file, and identical bytes from identical inputs.
#include <netcdf.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <sstream>

#include "ensemble/tests/reduce_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace reduce_fixture;

// The process id keeps parallel test processes apart, and removing the folder first clears what an
// earlier call with the same name left, which the loop over the error cases relies on. Nothing
// removes the folder after the test, so its files stay for inspection.
fs::path fresh(const std::string& name) {
  const fs::path d = fs::temp_directory_path() / ("reduce-test-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// Binary mode keeps both line-end bytes, on which the offsets in field() depend. A file that
// cannot be opened reads as an empty string, so it shows up as a failed comparison and not as an
// error here.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The 9-character field at row r, column c of a grid file.
std::string field(const std::string& grid, int r, int c) {
  // A row is 21 fields of 9 characters plus two line-end bytes, 191 in all, so cell (10, 10)
  // starts at byte 10 * 191 + 90 = 2000.
  return grid.substr(std::size_t(r) * (n * 9 + 2) + std::size_t(c) * 9, 9);
}

// The expected values are whole fields with their leading blanks, so width and rounding are
// checked along with the number. "which" counts scenarios from 1 in the order they are passed; 0
// means that none flooded the cell.
struct cell_case {
  const char* what;
  int r, c;
  const char *max, *which, *p05, *p1, *p2, *p5;
};

TEST(Reduce, MaximumWhichAndWeightedExceedance) {
  const fs::path dir = fresh("grids");
  ensemble::reduce(write_ensemble(dir), dir / "summary", {});
  const fs::path out = dir / "summary";
  const std::string max = read(out / "height-max.dat"), which = read(out / "which-max.dat");
  const std::string p05 = read(out / "exceedance-0.5.dat"), p1 = read(out / "exceedance-1.dat"),
                    p2 = read(out / "exceedance-2.dat"), p5 = read(out / "exceedance-5.dat");
  // Stops the test before field() cuts cells out of a grid whose size does not fit its offsets.
  ASSERT_EQ(max.size(), std::size_t(n) * (n * 9 + 2));
  // Weights A 1, B 1, C 2 (total 4).
  const cell_case cases[] = {
      {"sea: B's 1.5 is the maximum; 0.5 reached by B and C (C exactly)", 15, 15, "    1.500", "    2.000",
       "    0.750", "    0.250", "    0.000", "    0.000"},
      {"A and B tie at 2.0: the first wins; 2.0 reached exactly", 10, 10, "    2.000", "    1.000", "    0.500",
       "    0.500", "    0.500", "    0.000"},
      {"land flooded by C only", 3, 4, "    1.200", "    3.000", "    0.500", "    0.500", "    0.000", "    0.000"},
      {"land never flooded keeps its elevation (km), no scenario", 0, 0, "    0.250", "    0.000", "    0.000",
       "    0.000", "    0.000", "    0.000"},
  };
  // Each probability is the weight of the scenarios that reach the threshold over the total of 4:
  // at the sea cell B and C reach 0.5 m, (1 + 2) / 4 = 0.75, and B alone reaches 1 m, 1 / 4 =
  // 0.25.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(field(max, k.r, k.c), k.max);
    EXPECT_EQ(field(which, k.r, k.c), k.which);
    EXPECT_EQ(field(p05, k.r, k.c), k.p05);
    EXPECT_EQ(field(p1, k.r, k.c), k.p1);
    EXPECT_EQ(field(p2, k.r, k.c), k.p2);
    EXPECT_EQ(field(p5, k.r, k.c), k.p5);
  }

  // The same in summary.nc, at full precision and with latitude ascending.
  int nc = -1, var = -1;
  ASSERT_EQ(nc_open((out / "summary.nc").c_str(), NC_NOWRITE, &nc), NC_NOERR);
  // Grid rows run from the north, the netCDF ones from the south. Row 10 is the middle and maps to
  // itself, so only row 3, which becomes 17, can show a missing flip.
  const int lat_of_row10 = n - 1 - 10, lat_of_row3 = n - 1 - 3;
  float v = 0;
  int w = -1;
  std::size_t at[3] = {std::size_t(lat_of_row10), 10, 0};
  ASSERT_EQ(nc_inq_varid(nc, "max_height", &var), NC_NOERR);
  ASSERT_EQ(nc_get_var1_float(nc, var, at, &v), NC_NOERR);
  EXPECT_EQ(v, 2.0f);
  ASSERT_EQ(nc_inq_varid(nc, "which_scenario", &var), NC_NOERR);
  at[0] = std::size_t(lat_of_row3), at[1] = 4;
  ASSERT_EQ(nc_get_var1_int(nc, var, at, &w), NC_NOERR);
  EXPECT_EQ(w, 3);
  ASSERT_EQ(nc_inq_varid(nc, "exceedance_probability", &var), NC_NOERR);
  // Latitude index 5 is grid row 15, so this is the sea cell of the first case above. 0.75 and 2.0
  // have exact float values, which is why plain equality works here.
  const std::size_t p_at[3] = {0, 5, 15};  // threshold 0.5 m, a sea cell
  ASSERT_EQ(nc_get_var1_float(nc, var, p_at, &v), NC_NOERR);
  EXPECT_EQ(v, 0.75f);
  nc_close(nc);
}

TEST(Reduce, ACellWhereARunBlewUpIsNaN) {
  const fs::path dir = fresh("nan");
  const auto all = write_ensemble(dir);
  // A overflowed the field at (12, 12); B wrote NaN at (12, 13).
  for (const auto& [name, col, text] : {std::tuple{"A", 12, "*********"}, std::tuple{"B", 13, "      NaN"}}) {
    std::string t = read(dir / "runs" / name / "height-max.dat");
    // Both texts fill exactly nine characters, so the rows keep their length and only the value of
    // the cell changes.
    t.replace(12 * (n * 9 + 2) + std::size_t(col) * 9, 9, text);
    write_text(dir / "runs" / name / "height-max.dat", t);
  }
  ensemble::reduce(all, dir / "summary", {});
  const std::string max = read(dir / "summary" / "height-max.dat"), which = read(dir / "summary" / "which-max.dat"),
                    p05 = read(dir / "summary" / "exceedance-0.5.dat");
  EXPECT_EQ(field(max, 12, 12), "      NaN");
  // Where the maximum is NaN, this grid gives the number of the run that blew up, here A, although
  // B has the highest finite value at that cell.
  EXPECT_EQ(field(which, 12, 12), "    1.000");
  EXPECT_EQ(field(p05, 12, 12), "      NaN");
  EXPECT_EQ(field(max, 12, 13), "      NaN");
  EXPECT_EQ(field(which, 12, 13), "    2.000");
  EXPECT_EQ(field(p05, 12, 13), "      NaN");
  // The next cell still has B's 1.5, so a NaN stays in its own cell.
  EXPECT_EQ(field(max, 12, 14), "    1.500");
}

// Scenario C has sea, dry land and a flooded land cell, so the byte comparison covers all three
// kinds of cell.
TEST(Reduce, OneScenarioGivesItsOwnMaximumFile) {
  const fs::path dir = fresh("single");
  const auto one = write_scenario(dir, 2);
  ensemble::reduce({one}, dir / "summary", {});
  EXPECT_EQ(read(dir / "summary" / "height-max.dat"), read(one.run_dir / "height-max.dat"));
}

// The maximum is signed: A's G1 gives 0.250 at 40 s although -0.300 at 30 s is larger in size. Of
// equal maxima the earliest time counts, so B's G1 gives 20 s and not 30 s.
TEST(Reduce, GaugeTable) {
  const fs::path dir = fresh("gauges");
  ensemble::reduce(write_ensemble(dir), dir / "summary", {});
  // Arrival: the first |h| >= 0.01 m (B's G2 at -0.010, not C's 0.009; C's
  // G1 at t = 0 over the uplift).  A's G2 is dry throughout: no values.
  EXPECT_EQ(read(dir / "summary" / "gauges.csv"),
            "scenario,gauge,max_m,max_time_s,arrival_s\n"
            "A,G1,0.250,40,20\n"
            "A,G2,,,\n"
            "B,G1,1.100,20,10\n"
            "B,G2,0.000,0,10\n"
            "C,G1,0.500,0,0\n"
            "C,G2,0.009,10,\n");
}

// Also returns false if the file does not open, so a check for absence means something only beside
// one that finds another attribute. The length comes from the file because netCDF text need not
// end in a null; value is left alone when the attribute is absent.
bool has_attribute(const fs::path& nc_file, const char* name, std::string* value) {
  int nc = -1;
  std::size_t len = 0;
  if (nc_open(nc_file.c_str(), NC_NOWRITE, &nc) != NC_NOERR) return false;
  const bool found = nc_inq_attlen(nc, NC_GLOBAL, name, &len) == NC_NOERR;
  if (found) {
    value->assign(len, '\0');
    nc_get_att_text(nc, NC_GLOBAL, name, value->data());
  }
  nc_close(nc);
  return found;
}

TEST(Reduce, PartialSummaryIsMarkedAndTheMarkGoesWithACompleteOne) {
  const fs::path dir = fresh("partial");
  const auto all = write_ensemble(dir);
  ensemble::reduce_options opt;
  opt.partial = true;
  // These names have no run folders; they only add to the count, 3 present + 2 missing = 5.
  opt.missing = {"D", "E"};
  ensemble::reduce(all, dir / "summary", opt);
  const fs::path out = dir / "summary";
  EXPECT_NE(read(out / "index.html").find("PARTIAL: missing D, E (2 of 5 scenarios)"), std::string::npos);
  EXPECT_EQ(read(out / "PARTIAL.txt"), "PARTIAL summary of 3 scenarios; missing: D E\n");
  std::string partial, missing;
  EXPECT_TRUE(has_attribute(out / "summary.nc", "partial", &partial));
  EXPECT_TRUE(has_attribute(out / "summary.nc", "missing_scenarios", &missing));
  EXPECT_EQ(partial, "yes");
  EXPECT_EQ(missing, "D E");

  // Writes into the same folder on purpose: the PARTIAL.txt of the first call must be removed, not
  // merely left unwritten.
  ensemble::reduce(all, out, {});
  EXPECT_FALSE(fs::exists(out / "PARTIAL.txt"));
  EXPECT_EQ(read(out / "index.html").find("PARTIAL"), std::string::npos);
  EXPECT_TRUE(has_attribute(out / "summary.nc", "partial", &partial));
  EXPECT_EQ(partial, "no");
  EXPECT_FALSE(has_attribute(out / "summary.nc", "missing_scenarios", &missing));
}

TEST(Reduce, IdenticalInputsGiveIdenticalBytes) {
  const fs::path dir = fresh("bytes");
  const auto all = write_ensemble(dir);
  ensemble::reduce(all, dir / "one", {});
  // The second output folder has another name, so output that contained its own path would differ.
  ensemble::reduce(all, dir / "two", {});
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir / "one")) {
    if (!e.is_regular_file()) continue;
    ++files;
    const fs::path rel = fs::relative(e.path(), dir / "one");
    EXPECT_EQ(read(e.path()), read(dir / "two" / rel)) << rel;
  }
  // 6 grids, gauges.csv, summary.nc, index.html, 5 maps; no leftovers.
  EXPECT_EQ(files, 14);
}

// spoil damages one thing in a freshly written ensemble, so the error can be traced to that
// change.
struct error_case {
  const char* what;
  std::function<void(const fs::path& runs)> spoil;
  const char* file;     // the message starts with this file (relative to runs/)
  const char* detail;   // and holds this
};

TEST(Reduce, BadInputIsRefusedNamingTheFile) {
  const error_case cases[] = {
      {"a line of the wrong length", [](const fs::path& runs) {
         // Removes the first byte of the fourth row (offset 573), leaving that line one character
         // short; the message counts lines from 1.
         std::string t = read(runs / "B" / "height-max.dat");
         t.erase(3 * (n * 9 + 2), 1);
         write_text(runs / "B" / "height-max.dat", t);
       }, "B/height-max.dat", "line 4"},
      {"a field that is not a number", [](const fs::path& runs) {
         std::string t = read(runs / "C" / "height-max.dat");
         // Still nine characters wide, so the line length is right and only the number in row 0,
         // column 7 is bad.
         t.replace(9 * 7, 9, "    1.2.3");
         write_text(runs / "C" / "height-max.dat", t);
       }, "C/height-max.dat", "1.2.3"},
      {"another window", [](const fs::path& runs) {
         runfolder::write_control(runs / "B" / "cntl.txt", {"x", "", "", "", "", ""},
                                  runfolder::window_of(38, 40, 141, 142, "test", 0), {});
       }, "B/cntl.txt", "window"},
      {"a gauge missing", [](const fs::path& runs) { fs::remove(runs / "C" / "gauges" / "G2.csv"); },
       "C/gauges", "G1"},
      {"a broken gauge series", [](const fs::path& runs) {
         write_text(runs / "B" / "gauges" / "G1.csv", "time_s,height_m\n0,0.1\n10,x\n");
       }, "B/gauges/G1.csv", "line 3"},
      {"a run without its log", [](const fs::path& runs) { fs::remove(runs / "A" / "stdout.txt"); },
       "A/stdout.txt", "cannot open"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const fs::path dir = fresh("errors");
    const auto all = write_ensemble(dir);
    k.spoil(dir / "runs");
    try {
      ensemble::reduce(all, dir / "summary", {});
      ADD_FAILURE() << "no error";
    } catch (const ensemble::error& e) {
      const std::string msg = e.what();
      // rfind with position 0 matches only at the start of the message.
      EXPECT_EQ(msg.rfind((dir / "runs" / k.file).string(), 0), 0u) << msg;
      EXPECT_NE(msg.find(k.detail), std::string::npos) << msg;
    }
    // A refused input must leave no summary page behind.
    EXPECT_FALSE(fs::exists(dir / "summary" / "index.html"));
  }
}

TEST(Reduce, BadOptionsAreRefused) {
  const fs::path dir = fresh("options");
  const auto all = write_ensemble(dir);
  auto with = [&](std::function<void(std::vector<ensemble::scenario_result>&, ensemble::reduce_options&)> f) {
    auto s = all;
    ensemble::reduce_options o;
    f(s, o);
    // Copies s and o, which are gone once with() returns; the reduction runs only at the trailing
    // () of each check.
    return [=] { ensemble::reduce(s, dir / "summary", o); };
  };
  EXPECT_THROW(with([](auto& s, auto&) { s.clear(); })(), ensemble::error);
  EXPECT_THROW(with([](auto& s, auto&) { s[1].name = "A"; })(), ensemble::error);
  EXPECT_THROW(with([](auto& s, auto&) { s[1].weight = -1; })(), ensemble::error);
  // With all weights 0 there is no total to divide by.
  EXPECT_THROW(with([](auto& s, auto&) { for (auto& x : s) x.weight = 0; })(), ensemble::error);
  // A repeated threshold is refused, and so is one of zero.
  EXPECT_THROW(with([](auto&, auto& o) { o.thresholds = {1.0, 1.0}; })(), ensemble::error);
  EXPECT_THROW(with([](auto&, auto& o) { o.thresholds = {0.0}; })(), ensemble::error);
}

}  // namespace
