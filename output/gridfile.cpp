#include "output/gridfile.h"

#include "runfolder/gridfile.h"
#include "runfolder/snapshots.h"

namespace output {

using base::at;
using runfolder::grid_text;
using runfolder::out_file;

void write_initial(const std::filesystem::path& dir, const base::model_config& cfg, const base::model_state& s) {
  const auto& w = cfg.window;
  out_file height(dir / runfolder::snapshot_name(0));
  out_file topo(dir / "topo.dat");
  // Elevation in km, formed in single precision; initial surface in km, double.
  topo.write(grid_text(w, [&](int i, int j) { return -(cfg.depth[at(i, j)] / 1000.0f); }));
  height.write(grid_text(w, [&](int i, int j) { return s.zp[at(i, j)] / 1000.0; }));
  topo.close();
  height.close();
}

void write_maximum(const std::filesystem::path& dir, const base::model_config& cfg, const base::model_state& s) {
  out_file f(dir / "height-max.dat");
  f.write(grid_text(cfg.window, [&](int i, int j) { return s.umax[at(i, j)]; }));
  f.close();
}

}  // namespace output
