// The NetCDF outputs of a run file's run (output/run_netcdf.h writes them:
// max.nc and snapshots.nc) read back as the viewers read a fixed-grid run:
// the window of the file's cells, and its grids as the text grids would hold
// them (thousandths, rows north to south, columns west to east), so that the
// maps, the dry rule and the gauges treat both kinds of run alike.
//
// The window's axes are made from the file's lat and lon (longitudes run on
// past 180 on a grid across the date line).  The relief: topo as topo.dat
// holds it, -depth / 1000 km with depth = -elevation; a cell the simulator
// took as land (elevation >= 0) whose field would read 0.000, and so as sea
// by the rule of runfolder/dry.h, reads 0.001 (land) instead, so that the
// viewers' coast is the simulator's.
//
// Every error is a viz::input_error naming the file (and the variable).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runfolder/names.h"
#include "viz/grid.h"

namespace viz {

// The names of a run file's NetCDF outputs, as the run folder spells them.
inline constexpr const char* max_netcdf = runfolder::maxima_netcdf;
inline constexpr const char* snapshots_netcdf = runfolder::snapshots_netcdf;

// A NetCDF file open for reading, closed when it goes.
class netcdf_input {
 public:
  explicit netcdf_input(const std::filesystem::path& file);
  netcdf_input(const netcdf_input&) = delete;
  netcdf_input& operator=(const netcdf_input&) = delete;
  ~netcdf_input();

  const std::string& name() const { return name_; }
  std::size_t dimension(const char* dim) const;
  // The whole variable `var`, which must have the dimensions `dims`.
  std::vector<double> values(const char* var, const std::vector<const char*>& dims) const;
  // Layer `k` of a variable of dimensions (time, lat, lon).
  std::vector<float> layer(const char* var, std::size_t k, std::size_t nrow, std::size_t ncol) const;

 private:
  void check(int status, const std::string& what) const;
  int variable(const char* var, const std::vector<const char*>& dims) const;
  std::string name_;
  int id_ = -1;
};

// The thousandths of a value in metres (or km) as a grid field holds it.
std::int32_t field_of(double v);

// max.nc: the window, the relief and the largest height (NaN where never wet).
struct netcdf_maximum {
  window w;
  grid topo, max;
};
netcdf_maximum read_netcdf_maximum(const std::filesystem::path& file);

// snapshots.nc: its times (s) and each layer of eta (m) on the window of
// max.nc (its lat and lon must be those of the window).  layer() may be
// called from several threads: the NetCDF library is not thread-safe, so
// reads take turns.
class netcdf_snapshots {
 public:
  netcdf_snapshots(const std::filesystem::path& file, const window& w);
  const std::vector<double>& times() const { return times_; }
  grid layer(std::size_t k) const;

 private:
  std::unique_ptr<netcdf_input> in_;
  window w_;
  std::vector<double> times_;
  mutable std::mutex mutex_;
};

}  // namespace viz
