// The window of a run: the part of the grid that the source acts on and the
// output shows, and the damping bands between it and the grid's edge.
//
// Columns iw..ie and rows js..jn of the grid, both ends included, so it has
// ncol = ie - iw + 1 columns and nrow = jn - js + 1 rows.  The damping bands
// are nbw nbe nbs nbn cells wide.  It keeps a copy of the grid's two axes,
// from which its cell positions come.
//
// On the fixed grid a control file gives it by whole degrees S N W E with
// 121 <= W <= E <= 160 and 21 <= S <= N <= 60: its edges are cell centres,
// columns 20 (W - 120) .. 20 (E - 120), rows likewise, and the bands reach
// from it to the grid's edge.  runfolder::window_of builds one from its
// degrees and checks them, a run file's window (runfolder/run_file.h) from
// its bounds; every field is filled there, once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/grid.h"

namespace base {

struct window {
  // Declared so that a window is never filled field by field from a braced
  // list: runfolder::window_of fills every field consistently.
  window() = default;

  std::int32_t iw = 0, ie = 0, js = 0, jn = 0;      // columns and rows of the window
  std::int32_t nbw = 0, nbe = 0, nbs = 0, nbn = 0;  // widths of the damping bands
  std::int32_t ncol = 0, nrow = 0;                  // ie - iw + 1, jn - js + 1
  std::int32_t south = 0, north = 0, west = 0, east = 0;  // whole degrees of a control file's window
  grid_axis lon_axis, lat_axis;                            // the grid's axes

  // Cells of the window, ncol x nrow.
  std::size_t cells() const { return std::size_t(ncol) * std::size_t(nrow); }

  // The order of the window's cells in a grid file and in the snapshot
  // buffer the sweep fills: rows from north to south, each from west to
  // east.  Offset of domain cell (i, j) of the window in that order.
  // Always inlined: the sweep's kernel, built once per instruction set,
  // must not share an out-of-line copy with the others.
  [[gnu::always_inline]] std::size_t file_offset(int i, int j) const {
    return std::size_t(jn - j) * std::size_t(ncol) + std::size_t(i - iw);
  }

  // Centre of column c (0-based, from the west) and of row r (0-based, from
  // the north: the order of the lines of a grid file).
  double lon(int c) const { return lon_axis.centre(iw + c); }
  double lat(int r) const { return lat_axis.centre(jn - r); }

  bool operator==(const window& o) const {
    return iw == o.iw && ie == o.ie && js == o.js && jn == o.jn && lon_axis == o.lon_axis &&
           lat_axis == o.lat_axis;
  }
};

}  // namespace base
