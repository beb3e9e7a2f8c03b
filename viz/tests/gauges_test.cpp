#include "viz/gauges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "fixture.h"
#include "viz/image.h"
#include "viz/text.h"

namespace viz {
namespace {

using namespace viz_test;

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const input_error& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(GaugeList, ReadsNamesPointsAndRecords) {
  const fs::path d = fresh_dir();
  write_text(d / "g.txt",
             "# name lat lon [record]\n\nA 38.5 141.75\r\nB,38.2,141.1, obs.txt  # with a record\n"
             "C\t38.9\t141.9\t/abs/rec.txt\n");
  const auto g = read_gauge_list(d / "g.txt");
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].name, "A");
  EXPECT_DOUBLE_EQ(g[0].lon, 141.75);
  EXPECT_TRUE(g[0].observed.empty());
  EXPECT_EQ(g[1].observed, d / "obs.txt");  // relative to the list
  EXPECT_EQ(g[1].line, 4);
  EXPECT_EQ(g[2].observed, fs::path("/abs/rec.txt"));

  struct row {
    const char* text;
    const char* message;
  } cases[] = {
      {"A 38.5\n", "g.txt: line 1: expected 'name latitude longitude [observed-record]', found 2 fields"},
      {"A 38.5 141 x y\n", "found 5 fields"},
      {"a/b 38.5 141\n", "gauge name 'a/b' may hold only"},
      {".hidden 38.5 141\n", "gauge name '.hidden'"},
      {"A 91 141\n", "latitude '91'"},
      {"A 38.5 east\n", "longitude 'east'"},
      {"A 38 141\n# x\nA 39 141\n", "g.txt: line 3: gauge name 'A' is used twice"},
      {"# nothing\n", "g.txt: lists no gauge"},
  };
  for (const auto& c : cases) {
    write_text(d / "g.txt", c.text);
    const std::string e = error_of([&] { read_gauge_list(d / "g.txt"); });
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
  }
}

TEST(GaugeCell, NearestSeaCellWithinReach) {
  const fs::path run = make_run();
  const window w = read_window(run / "cntl.txt");
  const grid topo = read_grid(run / "topo.dat", w);
  gauge g{"G", 38.5, 141.75, {}, 7};
  gauge_cell c = find_gauge_cell(g, w, topo, "g.txt");
  EXPECT_EQ(c.row, 10);
  EXPECT_EQ(c.col, 15);
  EXPECT_DOUBLE_EQ(c.depth_m, 1000);
  EXPECT_NEAR(c.distance_km, 0, 1e-9);
  g.lon = 141.1;  // on land, three cells from the 1 m strip
  c = find_gauge_cell(g, w, topo, "g.txt");
  EXPECT_EQ(c.col, 5);
  EXPECT_DOUBLE_EQ(c.depth_m, 1);
  EXPECT_NEAR(c.distance_km, 0.15 * runfolder::km_per_degree * std::cos(38.5 * M_PI / 180), 1e-6);
  EXPECT_NE(error_of([&] { find_gauge_cell(g, w, topo, "g.txt", 2); })
                .find("g.txt: line 7: no sea cell (topo <= 0) within 2 cells of gauge G"),
            std::string::npos);
  g.lat = 40;
  EXPECT_NE(error_of([&] { find_gauge_cell(g, w, topo, "g.txt"); }).find("lies outside the run's window 38-39 N, 141-142 E"),
            std::string::npos);
}

TEST(GaugeRecord, TwoColumnsInTimeOrder) {
  const fs::path d = fresh_dir();
  write_text(d / "r.txt", "# DART\n# seconds metres\n37 0.02\n97\t-0.5\r\n\n112, 0.003 # note\n");
  const time_series s = read_record(d / "r.txt");
  EXPECT_EQ(s.t, (std::vector<double>{37, 97, 112}));
  EXPECT_EQ(s.h, (std::vector<double>{0.02, -0.5, 0.003}));
  const peak p = find_peak(s);
  EXPECT_DOUBLE_EQ(p.t, 37);
  EXPECT_DOUBLE_EQ(find_peak(s, 100).h, 0.003);
  struct row {
    const char* text;
    const char* message;
  } cases[] = {
      {"1 2\n3 x\n", "r.txt: line 2: expected two numbers 'seconds metres', found '3 x'"},
      {"1 2 3\n", "line 1: expected two numbers"},
      {"5 1\n5 2\n", "times must increase (5 s follows 5 s)"},
      {"# only comments\n", "holds no data lines"},
  };
  for (const auto& c : cases) {
    write_text(d / "r.txt", c.text);
    const std::string e = error_of([&] { read_record(d / "r.txt"); });
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
  }
  EXPECT_NE(error_of([&] { read_record(d / "missing.txt"); }).find("missing.txt: cannot open"), std::string::npos);
}

bool has_colour_near(const image& img, rgb want) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const rgb p = img.get(x, y);
      if (std::abs(p.r - want.r) + std::abs(p.g - want.g) + std::abs(p.b - want.b) < 12) return true;
    }
  return false;
}

TEST(Gauges, SeriesFilesAndPlots) {
  const fs::path run = make_run();
  write_text(run / "obs.txt", "# seconds metres\n0 0\n10 0.8\n20 0.3\n");
  write_text(run / "list.txt", "Offshore 38.5 141.75 obs.txt\nCoast 38.5 141.1\n");
  std::ostringstream log;
  write_gauges(run, run / "list.txt", log, default_font);
  // Initial surface converted from km; 1.0 and 0.2 m later.
  EXPECT_EQ(read_file(run / "gauges" / "Offshore.csv"), "time_s,height_m\n0,1.000\n10,1.000\n20,0.200\n");
  // The strip cell: at rest, then dry.
  EXPECT_EQ(read_file(run / "gauges" / "Coast.csv"), "time_s,height_m\n0,0.000\n10,0.000\n20,NaN\n");
  EXPECT_NE(log.str().find("Offshore: cell 38.50\u00B0N 141.75\u00B0E (0.0 km, depth 1000 m); model peak 1.000 m at 0 s; "
                           "observed peak 0.800 m at 10 s"),
            std::string::npos)
      << log.str();

  const image with_obs = read_png(run / "gauges" / "Offshore.png");
  const image model_only = read_png(run / "gauges" / "Coast.png");
  EXPECT_EQ(with_obs.width, 960);
  EXPECT_EQ(with_obs.height, 440);
  EXPECT_TRUE(has_colour_near(with_obs, hex(0x1f5fa8)));   // model line
  EXPECT_TRUE(has_colour_near(with_obs, hex(0xe6781e)));   // observed line and its legend
  EXPECT_TRUE(has_colour_near(model_only, hex(0x1f5fa8)));
  EXPECT_FALSE(has_colour_near(model_only, hex(0xe6781e)));
}

TEST(GaugesCommand, FailsWithTheFileNamed) {
  const fs::path run = make_run();
  write_text(run / "far.txt", "# list\nFar 45.0 141.5\n");
  write_text(run / "norec.txt", "A 38.5 141.75 none.txt\n");
  const std::string exe = VIZ_GAUGES_EXE;
  struct row {
    std::string args, message;
  } cases[] = {
      {run.string() + " " + (run / "far.txt").string(), "far.txt: line 2: gauge Far at 45.000\u00B0N 141.500\u00B0E lies outside"},
      {run.string() + " " + (run / "norec.txt").string(), "none.txt: cannot open observed record"},
      {run.string() + " " + (run / "absent.txt").string(), "absent.txt: cannot open"},
      {run.string(), "gauges: GAUGES.txt is required\nusage: gauges [options] RUN_DIR GAUGES.txt"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(run_command(exe + " " + c.args, &err), 2) << c.args;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace viz
