// Writing cntl.txt, the control input of a run: six heading lines, the window
// line "S N W E", two heading lines, the number of subfaults, then one line of
// ten numbers per subfault (window.h tells how the simulator reads it).
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "base/state.h"
#include "runfolder/window.h"

namespace runfolder {

// One subfault as cntl.txt gives it: the record the simulator reads.
using control_subfault = base::subfault;

// Decimals written per column (lat lon depth strike dip rake length width slip
// start); `shortest` writes the shortest text that reads back as the same
// double.
inline constexpr int shortest = -1;
using control_decimals = std::array<int, 10>;
inline constexpr control_decimals shortest_decimals = {shortest, shortest, shortest, shortest, shortest,
                                                       shortest, shortest, shortest, shortest, shortest};

// The text of cntl.txt.  `heading` gives the six lines above the window line
// (control characters in them, line ends included, become '?').
std::string control_text(const std::array<std::string, 6>& heading, const window& w,
                         const std::vector<control_subfault>& faults,
                         const control_decimals& decimals = shortest_decimals);

// The same layout with subfault lines already written (each ten numbers as
// the caller formats them, e.g. a test's deliberately odd values).
std::string control_text(const std::array<std::string, 6>& heading, const window& w,
                         const std::vector<std::string>& rows);

// Writes it as `path` (see write_file).  Throws base::file_error naming `path`.
void write_control(const std::filesystem::path& path, const std::array<std::string, 6>& heading, const window& w,
                   const std::vector<control_subfault>& faults,
                   const control_decimals& decimals = shortest_decimals);

}  // namespace runfolder
