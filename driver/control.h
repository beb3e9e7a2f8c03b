// The control file cntl.txt: the window of the domain that the source acts
// on and the output shows, and the table of subfaults.
//
// Layout: six ignored lines, the window line (S N W E, degrees), two ignored
// lines, the subfault count, then one ten-number record per subfault.  The
// numbers are read with runfolder::list_reader, the window line with
// runfolder::read_window_line, so every program reads a control file alike.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/state.h"

namespace driver {

// Parses a whole control file into cfg.window, cfg.nflt and cfg.subfaults.
void parse_control(std::string_view text, const std::string& file, base::model_config& cfg);

// Reads cntl.txt (opened read-only) and parses it.
void read_control(const std::filesystem::path& file, base::model_config& cfg);

}  // namespace driver
