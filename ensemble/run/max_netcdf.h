// A run's maximum surface height as one small CF NetCDF file (deflated
// float32 on the window's lat/lon grid), kept when the snapshots go.
#pragma once

#include <filesystem>

namespace ensemble {

// Reads RUN/cntl.txt (window), RUN/height-max.dat and RUN/topo.dat; writes
// `out` (beside it first, then renamed).  The file holds no time stamp, so
// the same run gives the same bytes.  Throws ensemble::error naming the file.
void write_max_netcdf(const std::filesystem::path& run, const std::filesystem::path& out);

}  // namespace ensemble
