#include "output/gridfile.h"

#include "runfolder/gridfile.h"
#include "runfolder/names.h"
#include "runfolder/snapshots.h"

namespace output {

using runfolder::grid_text;
using runfolder::out_file;

void write_initial(const std::filesystem::path& dir, const base::model_config& cfg, const base::model_state& s) {
  const auto& w = cfg.window;
  const base::grid& g = cfg.grid;
  out_file height(dir / runfolder::snapshot_name(0));
  out_file topo(dir / runfolder::topo_output);
  // Elevation in km, formed in single precision; initial surface in km, double.
  topo.write(grid_text(w, [&](int i, int j) { return base::elevation_km(cfg.depth[g.at(i, j)]); }));
  height.write(grid_text(w, [&](int i, int j) { return s.zp[g.at(i, j)] / 1000.0; }));
  topo.close();
  height.close();
}

void write_maximum(const std::filesystem::path& dir, const base::model_config& cfg, const base::model_state& s) {
  const base::grid& g = cfg.grid;
  out_file f(dir / runfolder::maximum_output);
  f.write(grid_text(cfg.window, [&](int i, int j) { return s.umax[g.at(i, j)]; }));
  f.close();
}

}  // namespace output
