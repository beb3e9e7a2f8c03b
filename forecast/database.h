// The unit-source database: the sea-surface series of every unit source at
// every point, sampled every 10 s (the steps t = 0, 10, ..., of points.csv,
// taken as they are, not interpolated), stored in single precision, with
// each unit's subfaults and each point's cell.  On disk one CF NetCDF-4
// file (classic model, deflated):
//
//   eta(unit, point, time)          float, m; NaN where a cell was dry
//   time(time)                      s after origin
//   unit_name(unit, name_len)       from the units table
//   unit_moment(unit)               N m, rigidity x area x slip
//   subfault_unit(subfault) and subfault_lat, _lon, _depth, _strike, _dip,
//   _rake, _length, _width, _slip, _start(subfault): each unit's cntl.txt lines
//   point_name(point, name_len), point_lat, point_lon (as listed),
//   cell_lat, cell_lon, cell_depth (the cell read, runfolder/points.h)
//
// Global attributes: the window (south, north, west, east: whole degrees),
// the sampling interval and the rigidity.  A database built from a run file
// (any grid) records its grid too: grid_lon_first, grid_lon_spacing,
// grid_lon_cells and the same of latitude (the centre of the first cell,
// degrees between centres, cells), and the window's cells on it,
// window_columns (west, east) and window_rows (south, north), from 1.  One
// built on the fixed grid from a seafloor.topo holds only the whole degrees,
// as it always did.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "base/grid.h"
#include "base/state.h"
#include "runfolder/window.h"

namespace forecast {

inline constexpr int sample_interval_s = 10;
inline constexpr double default_rigidity = 4e10;  // Pa, as the ensemble's scaling

struct database {
  std::vector<std::string> units, points;
  std::vector<double> unit_moment;
  std::vector<base::subfault> subfaults;
  std::vector<int> subfault_unit;
  std::vector<double> point_lat, point_lon, cell_lat, cell_lon, cell_depth;
  std::vector<double> time;
  int south = 0, north = 0, west = 0, east = 0;  // the window's whole degrees (truncated off the fixed grid)
  // The grid the units ran on, for a database built from a run file: its
  // axes and the window's columns iw..ie and rows js..jn on it.  Without it
  // the grid is the fixed one and the whole degrees give the window.
  bool any_grid = false;
  base::grid_axis grid_lon, grid_lat;
  int iw = 0, ie = 0, js = 0, jn = 0;
  double rigidity = default_rigidity;
  std::vector<float> eta;  // [unit][point][time]

  std::size_t nt() const { return time.size(); }
  const float* series(std::size_t unit, std::size_t point) const {
    return eta.data() + (unit * points.size() + point) * time.size();
  }
  float* series(std::size_t unit, std::size_t point) { return eta.data() + (unit * points.size() + point) * time.size(); }
  // The output window of the unit runs, on their grid.
  runfolder::window window() const;
  // The subfaults of one unit.
  std::vector<base::subfault> unit_subfaults(std::size_t unit) const;
  std::size_t point_index(const std::string& name) const;  // points.size() if none
};

// Seismic moment (N m) of subfaults: rigidity x length x width x slip.
double moment(const std::vector<base::subfault>& s, double rigidity);
// Moment magnitude, Mw = (log10 M0 - 9.1) / 1.5 (M0 in N m).
double moment_magnitude(double m0);

void write_database(const std::filesystem::path& file, const database& db);
database read_database(const std::filesystem::path& file);

}  // namespace forecast
