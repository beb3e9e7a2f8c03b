// cntl.txt, the control input of a run: the window of the domain that the
// source acts on and the output shows, and the table of subfaults.
//
// Layout: six heading lines (ignored), the window line "S N W E" (degrees),
// two heading lines (ignored), the number of subfaults, then one record of
// ten numbers per subfault.  The numbers are read with list_reader, the
// window line with read_window_line (window.h), so every program reads a
// control file alike.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/state.h"
#include "runfolder/window.h"

namespace runfolder {

// One subfault as cntl.txt gives it: the record the simulator reads.
using control_subfault = base::subfault;

// What a control file gives a run.
struct control_record {
  runfolder::window window;
  std::vector<control_subfault> subfaults;  // subfaults 1..n in the file's order
};

// Largest control file read: a table of 5780 subfault lines with long
// comments stays far below it.  The bound keeps a runaway input (a huge file
// or a link to an endless one) from filling the memory; the reader holds
// every line as a string, several times the size of the text for short lines.
inline constexpr std::size_t max_control_bytes = std::size_t(8) << 20;

// Parses the whole text of a control file.  Errors throw base::file_error
// naming `file`, with the line and the value at fault.
control_record parse_control(std::string_view text, const std::string& file);

// Only the subfault table of a control file, its window line read as a
// line and left unused (a run file gives the window instead); the same
// rules and messages for the table.
std::vector<control_subfault> parse_subfaults(std::string_view text, const std::string& file);
std::vector<control_subfault> read_subfaults(const std::filesystem::path& file);

// Reads cntl.txt (opened read-only, see open_regular) and parses it; errors
// name the file by its last component.
control_record read_control(const std::filesystem::path& file);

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
