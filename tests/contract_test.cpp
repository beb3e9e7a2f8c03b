// The run folder as a contract between the simulator and its readers: files
// written by the simulator's own writers (the initial grids, a snapshot from
// the background writer, the maxima) read back by the run-folder library, by
// the viewers' gauge reader and through the NetCDF export give the values the
// simulator held, cell by cell, and one dry mask: the cells the simulator
// wrote as dry.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "driver/model.h"
#include "runfolder/control.h"
#include "runfolder/seafloor.h"
#include "output/gridfile.h"
#include "output/snapshots.h"
#include "runfolder/dry.h"
#include "runfolder/gridfile.h"
#include "runfolder/snapshots.h"
#include "runfolder/window.h"
#include "tests/test_support.h"
#include "tools/convert/run_export.h"
#include "tools/synthetic.h"
#include "viz/gauges.h"

namespace {

using base::at;
using testing_support::scratch_dir;

// The value the simulator's sweep writes on a dry cell: the land height in km.
double dry_value(float depth) { return double(-(depth / 1000.0f)); }

// A surface to write: a smooth pattern in m; the cells shallower than 20 m
// (and the land) are dry in the 10 s snapshot, the rest drawn down to 19.95 m
// below sea level, so that no wet neighbour stands above a dry cell's floor.
double pattern(int i, int j) { return std::sin(0.1 * i) * std::cos(0.07 * j) * 3.0; }

class RunFolderContract : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new scratch_dir;
    cfg = new base::model_config;
    s = new base::model_state;
    const std::string cntl = tools::control_text(testing_support::test_window(36, 40, 140, 146), {});
    testing_support::write_text(*dir / "cntl.txt", cntl);
    driver::use_control(*cfg, runfolder::parse_control(cntl, "cntl.txt"));
    driver::prepare(*cfg, tools::synthetic_grid());
    driver::initialise(*cfg, *s);
    write_run();
  }
  static void TearDownTestSuite() {
    delete s;
    delete cfg;
    delete dir;
  }

  static double snap(int i, int j) {
    return cfg->depth[at(i, j)] < 20.0f ? dry_value(cfg->depth[at(i, j)]) : -19.95;
  }

  // topo.dat, height.t-0000.dat and height-max.dat by the simulator's grid
  // writer, height.t-0010.dat by its background snapshot writer.
  static void write_run() {
    const auto& sw = cfg->window;
    for (int j = sw.js; j <= sw.jn; ++j)
      for (int i = sw.iw; i <= sw.ie; ++i) {
        s->zp[at(i, j)] = pattern(i, j);  // written in km: to the metre
        s->umax[at(i, j)] = pattern(i, j) + 3.5;
      }
    output::write_initial(dir->path(), *cfg, *s);
    output::write_maximum(dir->path(), *cfg, *s);
    std::FILE* console = std::tmpfile();
    output::snapshot_writer writer(dir->path(), sw, console);
    double* b = writer.buffer();
    for (int j = sw.jn; j >= sw.js; --j)
      for (int i = sw.iw; i <= sw.ie; ++i) *b++ = snap(i, j);
    writer.submit(10);
    writer.finish();
    std::fclose(console);
  }

  // The cells the simulator wrote as dry at 10 s (and the land), file order.
  static std::vector<std::uint8_t> expected_dry(const runfolder::window& w, const runfolder::grid& topo) {
    std::vector<std::uint8_t> dry;
    for (int r = 0; r < w.nrow; ++r)
      for (int c = 0; c < w.ncol; ++c)
        dry.push_back(!runfolder::is_sea(topo.at(r, c)) || cfg->depth[at(w.iw + c, w.jn - r)] < 20.0f);
    return dry;
  }

  static scratch_dir* dir;
  static base::model_config* cfg;
  static base::model_state* s;
};

scratch_dir* RunFolderContract::dir = nullptr;
base::model_config* RunFolderContract::cfg = nullptr;
base::model_state* RunFolderContract::s = nullptr;

// The window: the same cells, the same centres as the simulator's grid (which
// holds them in single precision); every field the value the simulator held,
// to the thousandth; the dry mask the set of cells written as dry.
TEST_F(RunFolderContract, GridsReadBackAsTheSimulatorHeldThem) {
  const auto& sw = cfg->window;
  const runfolder::window w = runfolder::read_window(*dir / "cntl.txt");
  EXPECT_EQ(w.iw, sw.iw);
  EXPECT_EQ(w.ie, sw.ie);
  EXPECT_EQ(w.js, sw.js);
  EXPECT_EQ(w.jn, sw.jn);
  EXPECT_EQ(w.ncol, sw.ncol);
  for (int c = 0; c < w.ncol; ++c) ASSERT_NEAR(w.lon(c), cfg->lon[std::size_t(w.iw + c)], 1e-5) << c;
  for (int r = 0; r < w.nrow; ++r) ASSERT_NEAR(w.lat(r), cfg->lat[std::size_t(w.jn - r)], 1e-5) << r;

  const auto snaps = runfolder::list_snapshots(dir->path());
  ASSERT_EQ(snaps.size(), 2u);
  const runfolder::grid topo = runfolder::read_grid(*dir / "topo.dat", w);
  const runfolder::grid h0 = runfolder::read_grid(snaps[0].file, w);
  const runfolder::grid h10 = runfolder::read_grid(snaps[1].file, w);
  const runfolder::grid hmax = runfolder::read_grid(*dir / "height-max.dat", w);
  for (int r = 0; r < w.nrow; ++r)
    for (int c = 0; c < w.ncol; ++c) {
      const int i = w.iw + c, j = w.jn - r;
      ASSERT_NEAR(topo.value(r, c), dry_value(cfg->depth[at(i, j)]), 0.0005) << r << " " << c;
      ASSERT_NEAR(h0.value(r, c) * snaps[0].unit(), pattern(i, j), 0.5) << r << " " << c;
      ASSERT_NEAR(h10.value(r, c), snap(i, j), 0.0005) << r << " " << c;
      ASSERT_NEAR(hmax.value(r, c), pattern(i, j) + 3.5, 0.0005) << r << " " << c;
    }
  EXPECT_EQ(runfolder::dry_cells(topo, h10, snaps[1].unit()), expected_dry(w, topo));
}

// The gauge reader (fixed offsets into the files) agrees with the grids and
// the dry mask, on sea cells (where gauges stand) both dry and wet.
TEST_F(RunFolderContract, GaugeReaderAgreesWithTheGridsAndTheDryMask) {
  const runfolder::window w = runfolder::read_window(*dir / "cntl.txt");
  const auto snaps = runfolder::list_snapshots(dir->path());
  const runfolder::grid topo = runfolder::read_grid(*dir / "topo.dat", w);
  const runfolder::grid h0 = runfolder::read_grid(snaps[0].file, w);
  const runfolder::grid h10 = runfolder::read_grid(snaps[1].file, w);
  const auto dry0 = runfolder::dry_cells(topo, h0, snaps[0].unit());
  const auto dry10 = expected_dry(w, topo);
  std::vector<viz::gauge_cell> cells;
  for (int r = 0; r < w.nrow; r += 7)
    for (int c = 0; c < w.ncol; c += 3)
      if (runfolder::is_sea(topo.at(r, c))) {
        viz::gauge_cell g;
        g.row = r;
        g.col = c;
        cells.push_back(g);
      }
  const auto series = viz::model_series(snaps, w, topo, cells);
  int dry = 0;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const int r = cells[k].row, c = cells[k].col;
    const std::size_t cell = std::size_t(r) * std::size_t(w.ncol) + std::size_t(c);
    ASSERT_EQ(series[k].h.size(), 2u);
    if (dry0[cell])
      EXPECT_TRUE(std::isnan(series[k].h[0])) << k;
    else
      EXPECT_EQ(series[k].h[0], h0.value(r, c) * 1000.0) << k;
    dry += dry10[cell];
    if (dry10[cell])
      EXPECT_TRUE(std::isnan(series[k].h[1])) << k;
    else
      EXPECT_EQ(series[k].h[1], h10.value(r, c)) << k;
  }
  EXPECT_GT(dry, 0);
  EXPECT_LT(std::size_t(dry), cells.size());
}

// The NetCDF export hides exactly the cells of the run-folder library's dry
// mask at each time (its rows turned to ascending latitude), and shows the
// others at the value of the grid.
TEST_F(RunFolderContract, NetcdfExportHasTheSameDryMask) {
  const runfolder::window w = runfolder::read_window(*dir / "cntl.txt");
  const auto snaps = runfolder::list_snapshots(dir->path());
  const runfolder::grid topo = runfolder::read_grid(*dir / "topo.dat", w);
  const std::string out = (*dir / "run.nc").string();
  convert::export_run(dir->path().string(), out, {});

  int nc = -1, eta = -1;
  ASSERT_EQ(nc_open(out.c_str(), NC_NOWRITE, &nc), NC_NOERR);
  ASSERT_EQ(nc_inq_varid(nc, "eta", &eta), NC_NOERR);
  std::vector<float> layer(w.cells());
  for (std::size_t k = 0; k < snaps.size(); ++k) {
    SCOPED_TRACE(snaps[k].file.filename().string());
    const std::size_t start[3] = {k, 0, 0}, count[3] = {1, std::size_t(w.nrow), std::size_t(w.ncol)};
    ASSERT_EQ(nc_get_vara_float(nc, eta, start, count, layer.data()), NC_NOERR);
    const runfolder::grid g = runfolder::read_grid(snaps[k].file, w);
    const auto dry = runfolder::dry_cells(topo, g, snaps[k].unit());
    std::size_t hidden = 0;
    for (int r = 0; r < w.nrow; ++r)
      for (int c = 0; c < w.ncol; ++c) {
        const float v = layer[std::size_t(w.nrow - 1 - r) * std::size_t(w.ncol) + std::size_t(c)];
        const std::size_t cell = std::size_t(r) * std::size_t(w.ncol) + std::size_t(c);
        ASSERT_EQ(std::isnan(v), dry[cell] != 0) << r << " " << c;
        if (!dry[cell]) {
          ASSERT_EQ(v, float(g.value(r, c) * snaps[k].unit())) << r << " " << c;
        }
        hidden += dry[cell];
      }
    EXPECT_GT(hidden, 0u);
    EXPECT_LT(hidden, w.cells());
  }
  nc_close(nc);
}

}  // namespace
