#include "driver/relief.h"

#include "base/errors.h"
#include "driver/model.h"
#include "propagation/constants.h"
#include "propagation/sweep.h"
#include "netcdf/relief.h"
#include "runfolder/seafloor.h"

namespace driver {

relief_cells read_relief_cells(const runfolder::run_file& rf, std::FILE* out, bool console) {
  relief_cells r;
  const std::string name = rf.grid.relief.string();
  if (rf.grid.fixed()) {
    auto topo = runfolder::open_seafloor(rf.grid.relief);
    if (console && (std::fprintf(out, " Reading sea floor data...\r\n") < 0 || std::fflush(out) != 0))
      throw base::file_error("standard output", "write failed");
    r.grid = base::fixed_grid();
    r.fixed = true;
    r.depth = runfolder::read_seafloor(topo.get(), rf.grid.relief.filename().string());
    return r;
  }
  const std::string run = rf.file.string();
  convert::relief_cells cells = convert::run_file_cells(rf);
  if (cells.lon.cells < 3 || cells.lat.cells < 3)
    throw base::file_error(run, "grid.relief: " + name + ": the grid must hold at least 3 x 3 cells");
  r.grid.lon = cells.lon;
  r.grid.lat = cells.lat;
  r.depth = std::move(cells.depth);
  return r;
}

void add_initial_surface(const base::model_config& cfg, base::model_state& s, const runfolder::run_file& rf) {
  if (rf.source.initial_surface.empty()) return;
  const base::grid& g = cfg.grid;
  // Sampled as a relief: "depth" is minus the height.
  const convert::relief_cells c = convert::relief_on_cells(rf.source.initial_surface.string(), g.lon, g.lat);
  for (int j = 1; j <= g.nrow(); ++j)
    for (int i = 1; i <= g.ncol(); ++i) {
      const std::size_t k = g.at(i, j);
      if (s.wet[k] != 1.0f) continue;
      const double z = -double(c.depth[std::size_t(j - 1) * std::size_t(g.ncol()) + std::size_t(i - 1)]);
      s.zp[k] += z;
      s.zb[k] += z;
    }
  const propagation::metrics m = propagation::make_metrics(cfg);
  const double gdt = propagation::g * g.dt;
  for (int j = 1; j <= g.nrow(); ++j)
    for (int i = 1; i <= g.ncol(); ++i) {
      const std::size_t k = g.at(i, j);
      if (s.wet[k] != 1.0f) continue;
      if (i < g.ncol() && s.wet[k + 1] == 1.0f) s.ub[k] = gdt * (s.zp[k + 1] - s.zp[k]) / m.dx[std::size_t(j)];
      const std::size_t n = k + std::size_t(g.stride());
      if (j < g.nrow() && s.wet[n] == 1.0f) s.vb[k] = gdt * (s.zp[n] - s.zp[k]) / m.dy;
    }
}

void use_relief(base::model_config& cfg, const relief_cells& relief) {
  if (relief.fixed) {
    prepare(cfg, relief.depth);
    return;
  }
  const base::grid& g = cfg.grid;
  for (int j = 1; j <= g.nrow(); ++j)
    for (int i = 1; i <= g.ncol(); ++i)
      cfg.depth[g.at(i, j)] = relief.depth[std::size_t(j - 1) * std::size_t(g.ncol()) + std::size_t(i - 1)];
}

}  // namespace driver
