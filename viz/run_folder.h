// A run folder as the viewers read it, of either kind of run:
// - a fixed-grid run (cntl.txt present): the window of cntl.txt, topo.dat,
//   height-max.dat and the snapshots height.t-NNNN.dat, as always;
// - a run file's run on any grid (no cntl.txt, max.nc present): the window,
//   the relief and the maximum from max.nc, the frames from snapshots.nc
//   (or from the text snapshots where the run wrote those instead), the
//   series of its points from points.csv.
// Either way the grids come as the text grids hold them (viz/netcdf_run.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

#include "viz/grid.h"
#include "viz/netcdf_run.h"

namespace viz {

class run_folder {
 public:
  // Reads the window and the relief; errors name the file.
  explicit run_folder(const std::filesystem::path& dir);

  const std::filesystem::path& dir() const { return dir_; }
  // True for a run file's run read from max.nc.
  bool any_grid() const { return any_grid_; }
  const window& w() const { return w_; }
  const grid& topo() const { return topo_; }
  // The largest height of every cell (height-max.dat, or max_height).
  grid maximum() const;

 private:
  std::filesystem::path dir_;
  bool any_grid_ = false;
  window w_;
  grid topo_, max_;
};

// The snapshots of a run, in time order.
class run_frames {
 public:
  // A fixed-grid run's snapshot files (list_snapshots: none is an error);
  // a run file's snapshots.nc, else its text snapshots, else none.
  explicit run_frames(const run_folder& run);
  ~run_frames();

  std::size_t size() const { return seconds_.size(); }
  bool empty() const { return seconds_.empty(); }
  // Model time of frame k, whole seconds.
  int seconds(std::size_t k) const { return seconds_[k]; }
  // Metres per unit of frame k's values (1000 for the fixed grid's initial surface, in km).
  double unit(std::size_t k) const;
  // Frame k's values; may be called from several threads at once.
  grid read(std::size_t k) const;
  // The text snapshots, where the frames are files (else empty).
  const std::vector<snapshot>& files() const { return files_; }

 private:
  window w_;
  std::vector<int> seconds_;
  std::vector<snapshot> files_;
  std::unique_ptr<netcdf_snapshots> netcdf_;
};

}  // namespace viz
