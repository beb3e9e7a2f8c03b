// Where things live in an ensemble folder (see plan.h), and small file helpers.
#pragma once

#include <filesystem>
#include <string>

#include "runfolder/names.h"

namespace ensemble {

namespace layout {
inline std::filesystem::path manifest(const std::filesystem::path& dir) { return dir / "manifest.csv"; }
inline std::filesystem::path topo(const std::filesystem::path& dir) { return dir / runfolder::seafloor_input; }
inline std::filesystem::path gauges(const std::filesystem::path& dir) { return dir / "gauges.txt"; }
inline std::filesystem::path points(const std::filesystem::path& dir) { return dir / runfolder::points_input; }
inline std::filesystem::path runs(const std::filesystem::path& dir) { return dir / "runs"; }
inline std::filesystem::path run(const std::filesystem::path& dir, const std::string& name) {
  return dir / "runs" / name;
}
inline std::filesystem::path states(const std::filesystem::path& dir) { return dir / "state"; }
inline std::filesystem::path state(const std::filesystem::path& dir, const std::string& name) {
  return dir / "state" / name;
}
inline std::filesystem::path summary(const std::filesystem::path& dir) { return dir / "summary"; }
inline std::filesystem::path slurm(const std::filesystem::path& dir) { return dir / "slurm"; }
inline std::filesystem::path run_lock(const std::filesystem::path& dir) { return dir / "run.lock"; }
inline std::filesystem::path summary_lock(const std::filesystem::path& dir) { return dir / "summary.lock"; }

// In a run folder of a run file's grid (run_grid.h): its run file, and the
// NetCDF files a run file's run writes (output/run_netcdf.h).
inline constexpr const char* run_file_name = "run.toml";
inline constexpr const char* max_netcdf = runfolder::maxima_netcdf;
inline constexpr const char* snapshots_netcdf = runfolder::snapshots_netcdf;
inline std::filesystem::path run_file(const std::filesystem::path& run) { return run / run_file_name; }
}  // namespace layout

// Reads a whole file; throws ensemble::error naming it.
std::string read_text(const std::filesystem::path& file);
// Writes a file whole: to a temporary beside it, then renamed into place, so
// that a reader never sees half a file.  Throws ensemble::error naming it.
void write_text(const std::filesystem::path& file, const std::string& text);
// Writes only when the content differs (keeps the time stamp otherwise).
void update_text(const std::filesystem::path& file, const std::string& text);

}  // namespace ensemble
