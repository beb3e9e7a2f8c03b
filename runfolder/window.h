// The fixed grid of the domain and the window of a run: where every cell of
// every file of a run folder lies.
//
// Domain: 120-160 E, 20-60 N at 0.05 degree, 800 x 800 cells.  Cell (i, j),
// i = column from the west, j = row from the south, both from 1, is centred
// at longitude 120 + 0.05 i and latitude 20 + 0.05 j.
//
// Window: the part of the domain the source acts on and the output shows,
// given by whole degrees S N W E with 121 <= W <= E <= 160 and
// 21 <= S <= N <= 60.  Its edges are cell centres and both belong to it:
// columns iw..ie = 20 (W - 120) .. 20 (E - 120), rows js..jn likewise, so it
// has 20 (E - W) + 1 columns and 20 (N - S) + 1 rows; a window with S = N or
// W = E is one row or one column wide.  Between the window and the domain
// edge lie the damping bands, nbw nbe nbs nbn cells wide.
//
// In cntl.txt the window is the line after six heading lines: four numbers
// S N W E read as single-precision values with the list rules of
// list_reader.h and truncated toward zero to whole degrees.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/state.h"
#include "runfolder/list_reader.h"

namespace runfolder {

// Kilometres per degree of latitude on the sphere of 6371 km radius used for
// distances between geographic points (gauges, subfault reference points).
inline constexpr double km_per_degree = 6371.0 * 3.14159265358979323846 / 180.0;

// Centre of domain column i and row j (1-based): exact to the last bit.
inline double domain_lon(int i) { return (2400.0 + i) / 20.0; }
inline double domain_lat(int j) { return (400.0 + j) / 20.0; }

// The window.  The index fields (iw..ie, js..jn, bands, ncol) are those the
// simulator's stages work with; the degrees and nrow serve the readers.
struct window : base::window_record {
  // Declared so that a window is never filled field by field from a braced
  // list: window_of and make_window fill every field consistently.
  window() = default;

  std::int32_t south = 0, north = 0, west = 0, east = 0;  // whole degrees
  std::int32_t nrow = 0;

  // Centre of column c (0-based, from the west) and of row r (0-based, from
  // the north: the order of the lines of a grid file).
  double lon(int c) const { return (20.0 * west + c) / 20.0; }
  double lat(int r) const { return (20.0 * north - r) / 20.0; }
  std::size_t cells() const { return std::size_t(ncol) * std::size_t(nrow); }

  bool operator==(const window& o) const {
    return south == o.south && north == o.north && west == o.west && east == o.east;
  }
};

// The window of whole-degree bounds.  Throws base::file_error naming `file`
// and `line` when it leaves the domain 121-160 E, 21-60 N or is empty.
window window_of(int south, int north, int west, int east, const std::string& file, int line);

// The window from the four bounds as read (single values), truncated toward
// zero to whole degrees; the same checks.
window make_window(float south, float north, float west, float east, const std::string& file, int line);

// "30-45 N, 130-150 E".
std::string describe(const window& w);

// Skips the six heading lines of a control file and reads its window line.
window read_window_line(list_reader& in, const std::string& file);

// The window of the control file `cntl` (only its first seven lines are
// read).  Errors name the file as given.
window read_window(const std::filesystem::path& cntl);

}  // namespace runfolder
