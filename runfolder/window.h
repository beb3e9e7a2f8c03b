// The fixed grid of the domain and the window of a run: where every cell of
// every file of a run folder lies.
//
// Domain: 120-160 E, 20-60 N at 0.05 degree, 800 x 800 cells.  Cell (i, j),
// i = column from the west, j = row from the south, both from 1, is centred
// at longitude 120 + 0.05 i and latitude 20 + 0.05 j.
//
// Window: the part of the domain the source acts on and the output shows
// (base/window.h tells its cells and bands).
//
// In cntl.txt the window is the line after six heading lines: four numbers
// S N W E read as single-precision values with the list rules of
// list_reader.h and truncated toward zero to whole degrees.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/window.h"
#include "runfolder/list_reader.h"

namespace runfolder {

// Kilometres per degree of latitude on the sphere of 6371 km radius used for
// distances between geographic points (gauges, subfault reference points).
inline constexpr double km_per_degree = 6371.0 * 3.14159265358979323846 / 180.0;

// Centre of the fixed grid's column i and row j (1-based): exact to the last
// bit, (2400 + i) / 20 and (400 + j) / 20.
inline double domain_lon(int i) { return base::fixed_grid().lon.centre(i); }
inline double domain_lat(int j) { return base::fixed_grid().lat.centre(j); }

// The window of a run (base/window.h): the run folder's readers and writers
// and the simulator's stages share the one record.
using window = base::window;

// The window of whole-degree bounds.  Throws base::file_error naming `file`
// and `line` when it leaves the domain 121-160 E, 21-60 N or is empty.
window window_of(int south, int north, int west, int east, const std::string& file, int line);

// The window from the four bounds as read (single values), truncated toward
// zero to whole degrees; the same checks.
window make_window(float south, float north, float west, float east, const std::string& file, int line);

// The window of a grid by its bounds (degrees; none: the whole grid): the
// cells whose centres lie within them (to a thousandth of a cell), with
// sponge bands either from the window to the grid's edge (`to_window`) or
// `edge_cells` wide at the grid's edge.  On the fixed grid, whole-degree
// bounds and bands to the window give the window of window_of.  Throws
// base::file_error naming `file` and `key` when the bounds hold no cell.
struct window_bounds {
  double south, north, west, east;
};
window window_in(const base::grid& g, const std::optional<window_bounds>& bounds, bool to_window, int edge_cells,
                 const std::string& file, const std::string& key);

// "30-45 N, 130-150 E".
std::string describe(const window& w);

// Skips the six heading lines of a control file and reads its window line.
window read_window_line(list_reader& in, const std::string& file);

// The window of the control file `cntl` (only its first seven lines are
// read).  Errors name the file as given.
window read_window(const std::filesystem::path& cntl);

}  // namespace runfolder
