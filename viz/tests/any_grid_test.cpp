// A run file's run folder on a grid across 180 E, drawn by render, gauges
// and validate: max.nc and snapshots.nc written through the CF library as
// the simulator writes them, points.csv through the run-folder library.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "fixture.h"
#include "netcdf/netcdf_cf.h"
#include "runfolder/points.h"
#include "viz/colour.h"
#include "viz/gauges.h"
#include "viz/image.h"
#include "viz/map.h"
#include "viz/render.h"
#include "viz/run_folder.h"
#include "viz/text.h"
#include "viz/validate.h"

namespace viz {
namespace {

using namespace viz_test;

// 20 x 10 cells of 0.1 degree: columns 179.0 .. 180.9 E (column 10 at
// 180), rows 40.0 .. 40.9 N.  Columns 0-3 land (200, 150, 100, 50 m),
// column 4 at 0 m (land to the simulator), the rest 1000 m deep.
constexpr int ncol = 20, nrow = 10;
double elevation(int c) { return c < 4 ? 50.0 * (4 - c) : c == 4 ? 0.0 : -1000.0; }
bool sea(int c) { return c > 4; }
// Rows r from the north, as the text grids count them.
double max_height(int, int c) { return sea(c) ? 0.05 * (c - 4) : NAN; }
double eta(int k, int r, int c) {
  if (!sea(c)) return NAN;
  return k == 0 ? 0.02 * (c - 4) : (r == 4 && c == 15) ? 0.3 : 0.0;
}
const double snapshot_times[] = {60, 120};

runfolder::window fixture_grid(int columns = ncol) {
  base::grid g;
  g.lon = base::make_axis(179.0, 0.1, columns);
  g.lat = base::make_axis(40.0, 0.1, nrow);
  return runfolder::window_in(g, std::nullopt, false, 0, "fixture", "grid");
}

// A CF grid variable of the window in the file's order (latitude ascending).
std::vector<float> layer(const runfolder::window& w, const std::function<double(int, int)>& v) {
  return netcdf_cf::south_up<float>(w.nrow, w.ncol, [&](std::size_t k) {
    return float(v(int(k / std::size_t(w.ncol)), int(k % std::size_t(w.ncol))));
  });
}

void write_max(const fs::path& file, bool with_elevation = true) {
  const runfolder::window w = fixture_grid();
  netcdf_cf::file f(file);
  const int dlat = f.dim("lat", nrow), dlon = f.dim("lon", ncol);
  const int lat = f.var("lat", NC_DOUBLE, {dlat}), lon = f.var("lon", NC_DOUBLE, {dlon});
  f.lat_lon_attributes(lat, lon);
  const int h = f.grid_var("max_height", NC_FLOAT, {dlat, dlon}, nrow, ncol);
  const int e = with_elevation ? f.grid_var("elevation", NC_FLOAT, {dlat, dlon}, nrow, ncol) : -1;
  f.end_definitions();
  f.put_lat_lon(lat, lon, w);
  f.check(nc_put_var_float(f.id(), h, layer(w, max_height).data()), "max_height");
  if (with_elevation)
    f.check(nc_put_var_float(f.id(), e, layer(w, [](int, int c) { return elevation(c); }).data()), "elevation");
  f.commit();
}

void write_snapshots(const fs::path& file, int columns = ncol) {
  const runfolder::window w = fixture_grid(columns);
  netcdf_cf::file f(file);
  const int dtime = f.dim("time", 2), dlat = f.dim("lat", nrow), dlon = f.dim("lon", std::size_t(columns));
  const int lat = f.var("lat", NC_DOUBLE, {dlat}), lon = f.var("lon", NC_DOUBLE, {dlon});
  const int time = f.var("time", NC_DOUBLE, {dtime});
  const int v = f.grid_var("eta", NC_FLOAT, {dtime, dlat, dlon}, nrow, std::size_t(columns));
  f.end_definitions();
  f.put_lat_lon(lat, lon, w);
  f.check(nc_put_var_double(f.id(), time, snapshot_times), "time");
  std::vector<float> all;
  for (int k = 0; k < 2; ++k) {
    const auto l = layer(w, [k](int r, int c) { return eta(k, r, c); });
    all.insert(all.end(), l.begin(), l.end());
  }
  f.check(nc_put_var_float(f.id(), v, all.data()), "eta");
  f.commit();
}

// The leading wave at the buoy: a triangle rising from 300 s to 1 m at
// 400 s and back to rest at 500 s, recorded every 7.5 s (which meets
// 0.975 m at 397.5 s, not the crest).
double pulse(double t) { return std::max(0.0, 1.0 - std::fabs(t - 400.0) / 100.0); }

// points.csv of the buoy, listed at -179.5 (180.5 E, row 4, column 15).
void write_points(const fs::path& file) {
  const std::vector<runfolder::point> points{{"Buoy", 40.5, -179.5, 1}};
  runfolder::sea_cell cell;
  cell.row = 4, cell.col = 15, cell.lat = 40.5, cell.lon = 180.5, cell.depth_m = 1000;
  std::string text = runfolder::point_series_header(points, {cell});
  for (int k = 0; k <= 80; ++k) {
    const double h = pulse(7.5 * k);
    runfolder::append_point_row_part(text, 7.5 * k, &h, 0, 1, 1);
  }
  write_text(file, text);
}

fs::path make_any_grid_run() {
  const fs::path d = fresh_dir();
  write_max(d / max_netcdf);
  write_snapshots(d / snapshots_netcdf);
  write_points(d / runfolder::points_output);
  // The record: the same wave a minute later, sampled every 10 s.
  std::string record = "# seconds metres\n";
  for (int t = 0; t <= 900; t += 10) record += std::to_string(t) + " " + fmt("%.4f", pulse(t - 60.0)) + "\n";
  write_text(d / "buoy.txt", record);
  write_text(d / "list.txt", "Buoy 40.5 180.5 buoy.txt\nCoast 40.5 -180.4\n");
  return d;
}

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(AnyGrid, RenderDrawsTheWindowOfMaxNcAcross180) {
  const fs::path run = make_any_grid_run();
  render_options opt;
  opt.scale = 4;
  opt.limit = 0.5;
  opt.max_limit = 1;
  std::ostringstream log;
  EXPECT_EQ(render_run(run, opt, log).frames, 2);

  const run_folder folder(run);
  ASSERT_TRUE(folder.any_grid());
  const window& w = folder.w();
  EXPECT_DOUBLE_EQ(w.lon(10), 180.0);
  EXPECT_DOUBLE_EQ(w.lat(0), 40.9);
  const map_painter geometry(w, folder.topo(), 4, default_font, map_aspect(w));
  // Rows are taller than columns are wide by 1 / cos(40.45 N), the middle.
  EXPECT_NEAR(map_aspect(w), 1 / std::cos(40.45 * M_PI / 180), 1e-12);
  EXPECT_EQ(geometry.cell_y(nrow) - geometry.cell_y(0), std::lround(nrow * 4 * map_aspect(w)));
  EXPECT_EQ(geometry.cell_x(ncol) - geometry.cell_x(0), ncol * 4);
  auto pixel = [&](const image& img, int r, int c) { return img.get(geometry.cell_x(c) + 2, geometry.cell_y(r) + 2); };

  const colour_scale div = diverging_scale(0.5), seq = sequential_scale(1);
  const image f60 = read_png(run / "maps" / "frame-0060.png");
  const image f120 = read_png(run / "maps" / "frame-0120.png");
  const image mx = read_png(run / "maps" / "max.png");
  for (const image* i : {&f60, &f120, &mx}) {
    EXPECT_EQ(i->width, geometry.width());
    EXPECT_EQ(i->height, geometry.height());
  }
  EXPECT_EQ(pixel(f60, 2, 15), div(0.22));
  EXPECT_EQ(pixel(f120, 4, 15), div(0.3)) << "east of 180, row 4 from the north";
  EXPECT_EQ(pixel(f120, 5, 15), div(0.0));
  EXPECT_EQ(pixel(mx, 2, 12), seq(0.4));
  EXPECT_EQ(pixel(mx, 2, 1), land_colour(0.15, 0.2));
  EXPECT_EQ(pixel(mx, 2, 4), land_colour(0.001, 0.2)) << "0 m, dry to the simulator, is land";
  EXPECT_EQ(mx.get(geometry.cell_x(5) - 1, geometry.cell_y(2) + 2), hex(0x303030)) << "the coast";
  // The one longitude tick, at 180 (column 10's centre), below the map.
  EXPECT_EQ(mx.get(geometry.cell_x(10) + 2, geometry.cell_y(nrow) + 3), hex(0x222222));
  EXPECT_NE(mx.get(geometry.cell_x(9) + 2, geometry.cell_y(nrow) + 3), hex(0x222222));

  const std::string page = read_file(run / "index.html");
  EXPECT_NE(page.find("[60,\"maps/frame-0060.png\"],\n[120,\"maps/frame-0120.png\"]"), std::string::npos);
}

// A run that kept no snapshots (snapshot_interval_s = 0): the maximum
// alone, and a page without the animation.
TEST(AnyGrid, RenderWithoutSnapshotsDrawsTheMaximum) {
  const fs::path run = make_any_grid_run();
  fs::remove(run / snapshots_netcdf);
  std::ostringstream log;
  EXPECT_EQ(render_run(run, {}, log).frames, 0);
  EXPECT_TRUE(fs::exists(run / "maps" / "max.png"));
  EXPECT_NE(read_file(run / "index.html").find("\"frames\":[]"), std::string::npos);
}

TEST(AnyGrid, GaugesFromPointsCsvAndSnapshotsNc) {
  const fs::path run = make_any_grid_run();
  std::ostringstream log;
  write_gauges(run, run / "list.txt", log, default_font);
  // The buoy from points.csv at every step (its longitude listed as
  // -179.5); the coast cell, no point, from snapshots.nc (listed at -180.4,
  // the grid's 179.6).
  const time_series buoy = read_series_csv(run / "gauges" / "Buoy.csv");
  ASSERT_EQ(buoy.t.size(), 81u);
  EXPECT_DOUBLE_EQ(buoy.t[1], 7.5);
  EXPECT_NEAR(buoy.h[52], pulse(390), 1e-9);
  EXPECT_EQ(read_file(run / "gauges" / "Coast.csv"), "time_s,height_m\n60,0.040\n120,0.000\n");
  EXPECT_NE(log.str().find("Buoy: cell 40.50\u00B0N 179.50\u00B0W (0.0 km, depth 1000 m); model peak 0.975 m at 398 s"),
            std::string::npos)
      << log.str();
  EXPECT_TRUE(fs::exists(run / "gauges" / "Coast.png"));
}

TEST(AnyGrid, ValidateComparesThePointsSeries) {
  const fs::path run = make_any_grid_run();
  std::ostringstream log;
  write_validation(run, run / "list.txt", log, default_font);
  const std::vector<station_fit> fits = read_validation_csv(run / "validation.csv");
  ASSERT_EQ(fits.size(), 1u);
  // 20 % of the crest: 320 s in the model, 380 s in the record.
  EXPECT_EQ(fits[0].station, "Buoy");
  EXPECT_NEAR(fits[0].arrival_model_s, 320, 0.5);
  EXPECT_NEAR(fits[0].arrival_obs_s, 380, 0.5);
  EXPECT_NEAR(fits[0].peak_model_m, 0.975, 1e-3);  // at 397.5 s, the step nearest the crest
  EXPECT_TRUE(fs::exists(run / "validation" / "Buoy.png"));
}

TEST(AnyGrid, RefusalsNameTheFile) {
  struct refusal {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    std::function<void(const fs::path&)> draw;
    std::string message;
  };
  std::ostringstream log;
  const auto render = [&](const fs::path& d) { render_run(d, {}, log); };
  const auto gauges = [&](const fs::path& d) { write_gauges(d, d / "list.txt", log, default_font); };
  const refusal cases[] = {
      {"no_elevation", [](const fs::path& d) { write_max(d / max_netcdf, false); }, render,
       "max.nc: the variable elevation"},
      {"snapshots_of_another_grid", [](const fs::path& d) { write_snapshots(d / snapshots_netcdf, ncol - 1); }, render,
       "snapshots.nc: lat and lon are not those of max.nc"},
      {"no_series_for_a_gauge", [](const fs::path& d) { fs::remove(d / snapshots_netcdf); }, gauges,
       "snapshots.nc: not found, and gauge Coast is no point of"},
  };
  for (const refusal& c : cases) {
    const fs::path run = make_any_grid_run();
    c.spoil(run);
    const std::string e = error_of([&] { c.draw(run); });
    EXPECT_NE(e.find(c.message), std::string::npos) << c.name << ": " << e;
  }
}

TEST(AnyGrid, LongitudeLabelsRunOnAcross180) {
  EXPECT_EQ(lon_label(170, 10), "170\u00B0E");
  EXPECT_EQ(lon_label(180, 10), "180\u00B0");
  EXPECT_EQ(lon_label(190, 10), "170\u00B0W");
  EXPECT_EQ(latlon(-10, 190.5, "%.1f"), "10.0\u00B0S 169.5\u00B0W");
}

}  // namespace
}  // namespace viz
