// The window of a run: the part of the fixed domain that the source acts on
// and the output shows, and the damping bands between it and the domain edge.
//
// Given by whole degrees S N W E with 121 <= W <= E <= 160 and
// 21 <= S <= N <= 60.  Its edges are cell centres and both belong to it:
// columns iw..ie = 20 (W - 120) .. 20 (E - 120), rows js..jn likewise, so it
// has ncol = 20 (E - W) + 1 columns and nrow = 20 (N - S) + 1 rows; a window
// with S = N or W = E is one row or one column wide.  The damping bands are
// nbw nbe nbs nbn cells wide.  runfolder::window_of builds one from its
// degrees and checks them; every field is filled there, once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace base {

struct window {
  // Declared so that a window is never filled field by field from a braced
  // list: runfolder::window_of fills every field consistently.
  window() = default;

  std::int32_t iw = 0, ie = 0, js = 0, jn = 0;      // columns and rows of the window
  std::int32_t nbw = 0, nbe = 0, nbs = 0, nbn = 0;  // widths of the damping bands
  std::int32_t ncol = 0, nrow = 0;                  // ie - iw + 1, jn - js + 1
  std::int32_t south = 0, north = 0, west = 0, east = 0;  // whole degrees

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
  double lon(int c) const { return (20.0 * west + c) / 20.0; }
  double lat(int r) const { return (20.0 * north - r) / 20.0; }

  bool operator==(const window& o) const {
    return south == o.south && north == o.north && west == o.west && east == o.east;
  }
};

}  // namespace base
