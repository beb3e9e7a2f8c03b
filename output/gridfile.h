// The grid files a run writes: topo.dat and height.t-0000.dat before the
// time loop, height-max.dat after it (the snapshots: snapshots.h).  Their
// layout and field are runfolder's (runfolder/gridfile.h, runfolder/field.h).
#pragma once

#include <filesystem>

#include "base/state.h"

namespace output {

// The writes of a run, in the order the driver performs them.
void write_initial(const std::filesystem::path& dir, const base::model_config& cfg, const base::model_state& s);
void write_maximum(const std::filesystem::path& dir, const base::model_config& cfg, const base::model_state& s);

}  // namespace output
