// Finite-fault models in the SRCMOD .fsp text format as the simulator's
// cntl.txt: where the subfaults lie against the fixed domain and the window,
// and the control file's text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runfolder/fsp.h"
#include "tools/convert/common.h"

namespace convert {

// The model and its subfaults are the run-folder library's, which a run
// file's [source] subfaults reads alike (runfolder/fsp.h).
using runfolder::centre_of;
using runfolder::fsp_model;
using runfolder::fsp_options;
using runfolder::fsp_position;
using runfolder::fsp_subfault;
using runfolder::geo_point;
using runfolder::parse_position;
using runfolder::position_name;
using runfolder::read_fsp;
using runfolder::reference_of;
using runfolder::reference_point;

// Subfault k of the model as a record of cntl.txt (runfolder::fsp_record).
inline runfolder::control_subfault control_record(const fsp_model& m, std::size_t k) {
  return runfolder::fsp_record(m, k);
}

// Where the subfaults lie against the domain and the window (by their
// centres).  Throws an error naming the file when none lies inside the window
// (the source lifts only the window's cells), saying where the source and the
// domain are; returns warnings when only some lie outside.
std::vector<std::string> check_placement(const fsp_model& m, const window& w);

// The whole cntl.txt text: six heading lines (the first names the model and
// its Mw), the window line, two heading lines, the count and one record per
// subfault.  A model that check_placement refuses, or a subfault whose
// reference point lies above the sea floor (runfolder::fsp_record), is an
// error naming the file.
std::string cntl_text(const fsp_model& m, const window& w);

}  // namespace convert
