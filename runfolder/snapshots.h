// Snapshot files of a run: height.t-NNNN.dat holds the sea surface at model
// time NNNN s (at least four digits, zero-padded); the one at time 0, the
// initial surface, is in km, every later one in m.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace runfolder {

// The simulator writes the initial surface (t = 0) and then one snapshot
// every this many seconds of model time: after step it (one second each)
// when it is a positive multiple of the interval.
inline constexpr int snapshot_interval_s = 10;
inline constexpr bool is_snapshot_step(int it) { return it > 0 && it % snapshot_interval_s == 0; }

// "height.t-NNNN.dat" for model time `seconds`.
std::string snapshot_name(int seconds);

struct snapshot {
  int seconds = 0;
  std::filesystem::path file;
  bool in_km() const { return seconds == 0; }
  double unit() const { return in_km() ? 1000.0 : 1.0; }  // metres per unit of the file
};

// All snapshot files of a run folder, in time order.  Throws base::file_error
// naming the folder when it cannot be listed, holds none, or holds two for
// one time ("height.t-10.dat" beside "height.t-0010.dat").
std::vector<snapshot> list_snapshots(const std::filesystem::path& run_dir);

}  // namespace runfolder
