#include "viz/run_folder.h"

#include <cmath>
#include <string>

#include "runfolder/names.h"

namespace viz {

namespace fs = std::filesystem;

run_folder::run_folder(const fs::path& dir) : dir_(dir) {
  // A run folder without a control file but with max.nc is a run file's;
  // any other is read as a fixed-grid run (and a missing cntl.txt named).
  any_grid_ = !fs::exists(dir / runfolder::control_input) && fs::is_regular_file(dir / max_netcdf);
  if (any_grid_) {
    netcdf_maximum m = read_netcdf_maximum(dir / max_netcdf);
    w_ = m.w;
    topo_ = std::move(m.topo);
    max_ = std::move(m.max);
  } else {
    w_ = read_window(dir / runfolder::control_input);
    topo_ = read_grid(dir / runfolder::topo_output, w_);
  }
}

grid run_folder::maximum() const { return any_grid_ ? max_ : read_grid(dir_ / runfolder::maximum_output, w_); }

namespace {

bool holds_text_snapshots(const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    if (n.starts_with("height.t-") && n.ends_with(".dat")) return true;
  }
  return false;
}

}  // namespace

run_frames::run_frames(const run_folder& run) : w_(run.w()) {
  const fs::path nc = run.dir() / snapshots_netcdf;
  if (run.any_grid() && fs::is_regular_file(nc)) {
    netcdf_ = std::make_unique<netcdf_snapshots>(nc, w_);
    for (double t : netcdf_->times()) {
      const int s = int(std::lround(t));
      if (!seconds_.empty() && s <= seconds_.back())
        throw input_error(nc.string() + ": two snapshots within one second (" + std::to_string(s) + " s)");
      seconds_.push_back(s);
    }
    return;
  }
  if (run.any_grid() && !holds_text_snapshots(run.dir())) return;
  files_ = list_snapshots(run.dir());
  for (const snapshot& s : files_) seconds_.push_back(s.seconds);
}

run_frames::~run_frames() = default;

double run_frames::unit(std::size_t k) const { return netcdf_ ? 1.0 : files_[k].unit(); }

grid run_frames::read(std::size_t k) const { return netcdf_ ? netcdf_->layer(k) : read_grid(files_[k].file, w_); }

}  // namespace viz
