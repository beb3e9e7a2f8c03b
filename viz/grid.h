// Reading the simulator's text grids and the window of a run folder.
//
// A grid file holds one line per row of the window, from north to south;
// each line holds one 9-character field per column (3 decimals,
// right-justified, no separator) and ends in CR LF.  Values are kept as whole
// thousandths (int32): every field has exactly three decimals, so two fields
// hold the same number exactly when their thousandths are equal, which is
// what tells a dry cell from a wet one (see dry_cells below).
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace viz {

// Bad input: the message starts with the file name (and line where it helps).
struct input_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Special field values, kept apart from every finite thousandth (finite
// fields span at most -9999.999 .. 99999.999, i.e. +-1e8 thousandths).
inline constexpr std::int32_t milli_nan = std::numeric_limits<std::int32_t>::min();      // NaN or overflow
inline constexpr std::int32_t milli_pos_inf = std::numeric_limits<std::int32_t>::max();  // Infinity
inline constexpr std::int32_t milli_neg_inf = std::numeric_limits<std::int32_t>::min() + 1;

inline bool is_finite(std::int32_t m) { return m != milli_nan && m != milli_pos_inf && m != milli_neg_inf; }

// The value of a field in its own unit; NaN for NaN or overflow ("*********").
double to_value(std::int32_t m);

// Parses one 9-character field ("   -0.441", "*********", "      NaN",
// " Infinity", "-Infinity").  Returns false when the text is not a number.
bool parse_field(std::string_view field, std::int32_t& milli);

// The window of a run: whole degrees, grid of 0.05 degree including both edges.
struct window {
  int south = 0, north = 0, west = 0, east = 0;
  int ncol() const { return 20 * (east - west) + 1; }
  int nrow() const { return 20 * (north - south) + 1; }
  // Centre of column c (0-based, from the west) and of row r (0-based, from the north).
  double lon(int c) const { return west + 0.05 * c; }
  double lat(int r) const { return north - 0.05 * r; }
};

// Line 7 of cntl.txt: "S N W E" (blanks, tabs or commas between; a comment may follow).
window read_window(const std::filesystem::path& cntl);

struct grid {
  int ncol = 0, nrow = 0;
  std::vector<std::int32_t> milli;  // row-major, row 0 = north
  std::int32_t at(int r, int c) const { return milli[std::size_t(r) * std::size_t(ncol) + std::size_t(c)]; }
};

// Reads a whole grid file and checks its shape against the window.
grid read_grid(const std::filesystem::path& file, const window& w);

// Parses grid text already in memory (name is used in messages).
grid parse_grid(std::string_view text, const std::string& name, const window& w);

// Reads only the fields at the given cells (row, column) of a grid file, by
// their fixed offsets when the file has the exact size of a CR LF (or LF)
// grid of the window, otherwise through a full read (which names any fault).
std::vector<std::int32_t> read_cells(const std::filesystem::path& file, const window& w,
                                     const std::vector<std::pair<int, int>>& cells);

// Sea cell in topo.dat: elevation <= 0 km.
inline bool is_sea(std::int32_t topo) { return is_finite(topo) && topo <= 0; }

// Dry cells of a snapshot.  The simulator writes -depth/1000 (the land
// height in km, the same number and format as in topo.dat) on every cell whose
// water column is under 0.1 m deep.  So a sea cell (topo <= 0) is dry when
//   1. its field equals its topo.dat field exactly, and
//   2. no wet neighbour (4-neighbourhood, a sea cell not taken as dry or a
//      land cell whose field differs from topo.dat) has its surface more than
//      0.1 m above this cell's sea floor.
// The second test removes coincidences: a wet cell whose height in metres
// happens to equal -depth/1000 (-0.013 m over 13 m of water, common on
// shelves where the wave is a few millimetres) has wet neighbours standing far
// above its floor, while a cell that really fell dry lies in a drawdown whose
// water is near its floor.  Cells cleared by the test count as wet for their
// own neighbours in turn.  `unit` converts the snapshot's values to metres
// (1000 for the initial surface, in km).  Land cells are never marked.
std::vector<std::uint8_t> dry_cells(const grid& topo, const grid& values, double unit);

// Test 1 alone, for one cell.
inline bool matches_topo(std::int32_t topo, std::int32_t value) { return is_sea(topo) && value == topo; }

// One snapshot file of a run: height.t-NNNN.dat, NNNN = model time in s.
struct snapshot {
  int seconds = 0;
  std::filesystem::path file;
  bool in_km() const { return seconds == 0; }  // the initial surface is in km
};

// All snapshot files of a run folder, in time order (an error if none).
std::vector<snapshot> list_snapshots(const std::filesystem::path& run_dir);

// Whole file into memory, with a clear error naming it.
std::string read_file(const std::filesystem::path& file);

}  // namespace viz
