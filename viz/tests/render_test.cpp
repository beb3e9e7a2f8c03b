#include "viz/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "fixture.h"
#include "viz/colour.h"
#include "viz/grid.h"
#include "viz/image.h"
#include "viz/map.h"

namespace viz {
namespace {

using namespace viz_test;

TEST(Render, ColoursEachCellByTheRulesOfItsSnapshot) {
  const fs::path run = make_run();
  fs::create_directories(run / "maps");
  write_text(run / "maps" / "frame-9999.png", "stale");  // from an earlier rendering
  render_options opt;
  opt.scale = 4;
  std::ostringstream log;
  const render_summary sum = render_run(run, opt, log);
  EXPECT_EQ(sum.frames, 3);
  EXPECT_FALSE(fs::exists(run / "maps" / "frame-9999.png"));

  const window w = read_window(run / "cntl.txt");
  const grid topo = read_grid(run / "topo.dat", w);
  const map_painter geometry(w, topo, 4, default_font);
  const colour_scale div = diverging_scale(sum.limit), seq = sequential_scale(sum.max_limit);
  auto pixel = [&](const image& img, int r, int c) { return img.get(geometry.cell_x(c) + 2, geometry.cell_y(r) + 2); };

  const image f0 = read_png(run / "maps" / "frame-0000.png");
  const image f10 = read_png(run / "maps" / "frame-0010.png");
  const image f20 = read_png(run / "maps" / "frame-0020.png");
  const image mx = read_png(run / "maps" / "max.png");
  for (const image* i : {&f0, &f10, &f20, &mx}) {
    EXPECT_EQ(i->width, geometry.width());
    EXPECT_EQ(i->height, geometry.height());
  }
  const double top_km = 0.25;  // the highest land of the fixture
  EXPECT_EQ(pixel(f0, 10, 15), div(1.0)) << "initial surface is in km";
  EXPECT_EQ(pixel(f0, 10, 16), div(0.0));
  EXPECT_EQ(pixel(f10, 10, 5), div(0.0)) << "the wet strip at rest";
  EXPECT_EQ(pixel(f20, 10, 5), land_colour(0.0, top_km)) << "the strip fallen dry is drawn as land";
  EXPECT_EQ(pixel(f20, 10, 6), div(-2.95));
  EXPECT_EQ(pixel(f20, 3, 12), div(-1.0)) << "a wet cell at its own -depth/1000 stays sea";
  EXPECT_EQ(pixel(f20, 10, 2), land_colour(0.15, top_km));
  EXPECT_EQ(pixel(mx, 10, 15), seq(1.0));
  EXPECT_EQ(pixel(mx, 10, 2), land_colour(0.15, top_km));
  // The coastline runs on the land side of the land-sea edge.
  EXPECT_EQ(f10.get(geometry.cell_x(5) - 1, geometry.cell_y(10) + 2), hex(0x303030));
  EXPECT_NE(div(1.0), div(0.0));

  const std::string page = read_file(run / "index.html");
  EXPECT_NE(page.find("[0,\"maps/frame-0000.png\"],\n[10,\"maps/frame-0010.png\"],\n[20,\"maps/frame-0020.png\"]"),
            std::string::npos);
  EXPECT_NE(page.find("\"max\":\"maps/max.png\""), std::string::npos);
  EXPECT_EQ(page.find("__DATA__"), std::string::npos);
  EXPECT_EQ(page.find("__TITLE__"), std::string::npos);
}

TEST(Render, ScalesFollowTheRunUnlessGiven) {
  double limit = 0, top = 0;
  std::vector<double> v(1000);
  for (int k = 0; k < 1000; ++k) v[std::size_t(k)] = k / 1000.0 * 2.0;  // 0 .. 2 m
  v.push_back(NAN);
  default_limits(v, limit, top);
  EXPECT_DOUBLE_EQ(limit, 2.0);  // 95th percentile 1.9 m, rounded up
  EXPECT_DOUBLE_EQ(top, 2.0);    // 99th percentile 1.98 m
  default_limits(std::vector<double>(10, 0.0), limit, top);
  EXPECT_GT(limit, 0);  // a still sea still gets a scale

  const fs::path run = make_run();
  render_options opt;
  opt.limit = 0.5;
  opt.max_limit = 4;
  std::ostringstream log;
  const render_summary s = render_run(run, opt, log);
  EXPECT_DOUBLE_EQ(s.limit, 0.5);
  EXPECT_DOUBLE_EQ(s.max_limit, 4);
}

TEST(Render, PageEscapesWhatItEmbeds) {
  const std::string html = page_html("run <b>&</b>", {{0, "maps/a\"</script>.png"}}, "maps/max.png", {});
  EXPECT_NE(html.find("<title>run &lt;b&gt;&amp;&lt;/b&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("maps/a\\\"\\u003c/script>.png"), std::string::npos);
}

// A window of one row (S = N), which the simulator runs, renders too: every
// cell of the row gets its colour, and the pictures have the row's height.
TEST(Render, OneRowWindow) {
  const fs::path run = fresh_dir();
  const window w = testing_support::test_window(38, 38, 141, 142);
  auto write = [&](const char* name, double (*f)(int)) {
    write_text(run / name, runfolder::grid_text(w, [&](int i, int) { return f(i - w.iw); }));
  };
  write_text(run / "cntl.txt", tools::control_text(w, {}));
  write("topo.dat", [](int c) { return c < 5 ? 0.1 : -1.0; });
  write("height.t-0000.dat", [](int c) { return c < 5 ? 0.1 : 0.0; });
  write("height.t-0010.dat", [](int c) { return c < 5 ? 0.1 : 0.05 * c; });
  write("height-max.dat", [](int c) { return c < 5 ? 0.0 : 0.05 * c; });
  render_options opt;
  opt.scale = 4;
  opt.limit = 1;
  opt.max_limit = 1;
  std::ostringstream log;
  const render_summary sum = render_run(run, opt, log);
  EXPECT_EQ(sum.frames, 2);
  const grid topo = read_grid(run / "topo.dat", w);
  const map_painter geometry(w, topo, 4, default_font);
  const image f10 = read_png(run / "maps" / "frame-0010.png");
  EXPECT_EQ(f10.height, geometry.height());
  const colour_scale div = diverging_scale(1);
  EXPECT_EQ(f10.get(geometry.cell_x(20) + 2, geometry.cell_y(0) + 2), div(1.0));
  EXPECT_EQ(f10.get(geometry.cell_x(2) + 2, geometry.cell_y(0) + 2), land_colour(0.1, 0.2));  // tint range of at least 0.2 km
}

TEST(Labels, TicksAndTimes) {
  EXPECT_EQ(model_time(1200), "t = 00:20:00 (1200 s)");
  EXPECT_EQ(model_time(6000), "t = 01:40:00 (6000 s)");
  EXPECT_EQ(lon_label(142, 2), "142\u00B0E");
  EXPECT_EQ(lon_label(-70.5, 0.5), "70.5\u00B0W");
  EXPECT_EQ(lat_label(-0.25, 0.25), "0.25\u00B0S");
  EXPECT_EQ(lat_label(0, 1), "0\u00B0");
  double step = 0;
  EXPECT_EQ(nice_ticks(-2, 2, 9, &step), (std::vector<double>{-2, -1.5, -1, -0.5, 0, 0.5, 1, 1.5, 2}));
  EXPECT_EQ(tick_label(-1.5, step), "\u22121.5");
  EXPECT_EQ(nice_ticks(0, 100, 11, &step).size(), 11u);
  EXPECT_EQ(tick_label(40, step), "40");
  EXPECT_DOUBLE_EQ(nice_ceil(1.59), 2.0);
  EXPECT_DOUBLE_EQ(nice_ceil(2.774), 3.0);
  EXPECT_DOUBLE_EQ(nice_ceil(0.0123), 0.015);
  EXPECT_DOUBLE_EQ(degree_step(40, 70), 2.0);
  EXPECT_EQ(auto_scale(testing_support::test_window(30, 45, 130, 150)), 2);
  EXPECT_EQ(auto_scale(testing_support::test_window(38, 39, 141, 142)), 16);
}

TEST(RenderCommand, FailsWithTheFileNamed) {
  const fs::path run = make_run();
  std::string text = read_file(run / "height.t-0010.dat");
  text.replace(3 * (21 * 9 + 2) + 6 * 9, 9, "   1.0.00");
  write_text(run / "height.t-0010.dat", text);
  const std::string exe = VIZ_RENDER_EXE;
  struct row {
    std::string args, message;
  } cases[] = {
      {run.string(), "height.t-0010.dat: line 4, field 7: '   1.0.00' is not a number"},
      {(run / "nothing").string(), "cntl.txt: cannot open"},
      {"--scale 0 " + run.string(), "--scale: '0' is not a whole number of pixels from 1 to 64"},
      {"--limit -1 " + run.string(), "--limit: '-1' is not a positive number of metres"},
      {run.string() + " " + run.string(), "unexpected argument " + run.string()},
      {"--bogus " + run.string(), "unknown option --bogus"},
      {"", "usage: render"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(run_command(exe + " " + c.args, &err), 2) << c.args;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace viz
