// Writing CF-convention NetCDF files of a run folder's window: the pieces the
// simulator's NetCDF outputs, the converters (run_to_netcdf) and the
// ensemble's summaries share.  Files are NetCDF-4 of the classic model, built
// beside their final name and renamed into place, so a reader never sees half
// a file.
#pragma once

#include <netcdf.h>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "runfolder/window.h"

namespace netcdf_cf {

// Grid cells without a value (land, a missing snapshot) hold NaN.
inline constexpr float fill_value = std::numeric_limits<float>::quiet_NaN();

// An output file in definition mode, written as NAME.part beside NAME.  It is
// removed unless commit() closes it cleanly and renames it into place.
class file {
 public:
  explicit file(const std::filesystem::path& out);
  file(const file&) = delete;
  file& operator=(const file&) = delete;
  ~file();

  int id() const { return id_; }
  // Throws base::file_error "NAME: what: <NetCDF's reason>" unless status is
  // NC_NOERR.  Every failure to write the file is a base::file_error naming
  // its final name.
  void check(int status, const std::string& what) const;

  int dim(const char* name, std::size_t length) const;
  int var(const char* name, nc_type type, const std::vector<int>& dims) const;
  // A compressed grid variable (the last two dimensions rows and columns),
  // one chunk per 2-D layer.
  int grid_var(const char* name, nc_type type, const std::vector<int>& dims, std::size_t nrow,
               std::size_t ncol) const;
  void deflate(int var) const;  // shuffle and level 4
  void fill(int var, float value) const;
  void fill(int var, int value) const;
  void text(int var, const char* att, const std::string& value) const;
  // standard_name, long_name, units and axis of the latitude and longitude.
  void lat_lon_attributes(int lat, int lon) const;
  void end_definitions() const;

  // The centres of the window's cells: latitude ascending (south to north),
  // longitude west to east.
  void put_lat_lon(int lat, int lon, const runfolder::window& w) const;

  // Closes the file and renames it into place.
  void commit();

 private:
  std::string out_, part_;
  int id_ = -1;
};

// A window's grid in CF order: rows of the text grids run north to south, the
// file's latitude ascends, so file row r becomes row nrow - 1 - r.
// value(k) gives the value of cell k of the text grid (row-major).
template <class T, class Value>
std::vector<T> south_up(int nrow, int ncol, Value value) {
  const std::size_t nr = std::size_t(nrow), nc = std::size_t(ncol);
  std::vector<T> out(nr * nc);
  for (std::size_t r = 0; r < nr; ++r)
    for (std::size_t c = 0; c < nc; ++c) out[(nr - 1 - r) * nc + c] = value(r * nc + c);
  return out;
}

}  // namespace netcdf_cf
