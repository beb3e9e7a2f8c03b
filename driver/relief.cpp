#include "driver/relief.h"

#include "base/errors.h"
#include "driver/model.h"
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
  throw base::file_error(rf.file.string(), "grid.relief: " + name + ": NetCDF relief is not read yet");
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
