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
// Global attributes: the window (south, north, west, east), the sampling
// interval and the rigidity.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "base/state.h"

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
  int south = 0, north = 0, west = 0, east = 0;
  double rigidity = default_rigidity;
  std::vector<float> eta;  // [unit][point][time]

  std::size_t nt() const { return time.size(); }
  const float* series(std::size_t unit, std::size_t point) const {
    return eta.data() + (unit * points.size() + point) * time.size();
  }
  float* series(std::size_t unit, std::size_t point) { return eta.data() + (unit * points.size() + point) * time.size(); }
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
