// The run folder as the viewers see it: its formats come from the run-folder
// library (runfolder/), named here for the viewers' code.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "runfolder/dry.h"
#include "runfolder/field.h"
#include "runfolder/gridfile.h"
#include "runfolder/snapshots.h"
#include "runfolder/window.h"

namespace viz {

using runfolder::dry_cells;
using runfolder::grid;
using runfolder::is_finite;
using runfolder::is_sea;
using runfolder::list_snapshots;
using runfolder::matches_topo;
using runfolder::read_cells;
using runfolder::read_grid;
using runfolder::read_window;
using runfolder::snapshot;
using runfolder::to_value;
using runfolder::window;

// Bad input or a failed write of the viewers' own files (gauge lists,
// pictures, the page): the message starts with the file name (and line where
// it helps).  The run folder's files report base::file_error the same way.
struct input_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace viz
