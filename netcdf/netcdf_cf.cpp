#include "netcdf/netcdf_cf.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <tuple>

#include <hdf5.h>

#include "base/errors.h"

namespace netcdf_cf {

namespace {

// A NetCDF-4 file whose write failed (a full disk) stays open inside HDF5,
// and HDF5's own exit handler then crashes the program trying to flush it
// again.  Every file made here is closed, or given up and removed, before
// the program ends, so the handler has nothing to do: it is not installed.
// HDF5 heeds this only before its first call, so it is done as the program
// starts, in every program that writes NetCDF through this file.
[[maybe_unused]] const int no_hdf5_exit_handler = (H5dont_atexit(), 0);

}  // namespace

file::file(const std::filesystem::path& out) : out_(out.string()), part_(out_ + ".part") {
  // The NetCDF library reports most failures to create a file as
  // "Permission denied": create it first to learn the real cause.
  const int fd = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw base::file_error(out_, "cannot create " + part_ + ": " + std::strerror(errno));
  ::close(fd);
  const int status = nc_create(part_.c_str(), NC_NETCDF4 | NC_CLASSIC_MODEL | NC_CLOBBER, &id_);
  if (status != NC_NOERR) {
    id_ = -1;
    std::remove(part_.c_str());
    throw base::file_error(out_, "cannot create " + part_ + ": " + nc_strerror(status));
  }
}

file::~file() {
  if (id_ >= 0) {
    nc_close(id_);
    std::remove(part_.c_str());
  }
}

void file::check(int status, const std::string& what) const {
  if (status == NC_NOERR) return;
  // The library's message for a failed write ("HDF error") hides a full disk.
  const int e = errno;
  const bool full = e == ENOSPC || e == EDQUOT;
  throw base::file_error(out_, what + ": " + nc_strerror(status) + (full ? std::string(": ") + std::strerror(e) : ""));
}

int file::dim(const char* name, std::size_t length) const {
  int d = -1;
  check(nc_def_dim(id_, name, length, &d), std::string("defining ") + name);
  return d;
}

int file::var(const char* name, nc_type type, const std::vector<int>& dims) const {
  int v = -1;
  check(nc_def_var(id_, name, type, int(dims.size()), dims.data(), &v), std::string("defining ") + name);
  return v;
}

int file::grid_var(const char* name, nc_type type, const std::vector<int>& dims, std::size_t nrow,
                   std::size_t ncol) const {
  const int v = var(name, type, dims);
  std::vector<std::size_t> chunk(dims.size(), 1);
  chunk[dims.size() - 2] = nrow;
  chunk[dims.size() - 1] = ncol;
  check(nc_def_var_chunking(id_, v, NC_CHUNKED, chunk.data()), "chunking");
  deflate(v);
  return v;
}

void file::deflate(int var) const { check(nc_def_var_deflate(id_, var, 1, 1, 4), "compression"); }

void file::fill(int var, float value) const {
  check(nc_put_att_float(id_, var, "_FillValue", NC_FLOAT, 1, &value), "writing _FillValue");
}

void file::fill(int var, int value) const {
  check(nc_put_att_int(id_, var, "_FillValue", NC_INT, 1, &value), "writing _FillValue");
}

void file::text(int var, const char* att, const std::string& value) const {
  check(nc_put_att_text(id_, var, att, value.size(), value.c_str()), std::string("writing attribute ") + att);
}

void file::lat_lon_attributes(int lat, int lon) const {
  for (auto [var, axis, name, units] : {std::tuple{lat, "Y", "latitude", "degrees_north"},
                                        std::tuple{lon, "X", "longitude", "degrees_east"}}) {
    text(var, "standard_name", name);
    text(var, "long_name", name);
    text(var, "units", units);
    text(var, "axis", axis);
  }
}

void file::end_definitions() const { check(nc_enddef(id_), "writing the header"); }

void file::put_lat_lon(int lat, int lon, const runfolder::window& w) const {
  std::vector<double> y(std::size_t(w.nrow)), x(std::size_t(w.ncol));
  for (int r = 0; r < w.nrow; ++r) y[std::size_t(r)] = w.lat(w.nrow - 1 - r);
  for (int c = 0; c < w.ncol; ++c) x[std::size_t(c)] = w.lon(c);
  check(nc_put_var_double(id_, lat, y.data()), "writing lat");
  check(nc_put_var_double(id_, lon, x.data()), "writing lon");
}

void file::commit() {
  const int closing = id_;
  id_ = -1;
  if (const int status = nc_close(closing); status != NC_NOERR) {
    const int e = errno;
    std::remove(part_.c_str());
    errno = e;
    check(status, "closing");
  }
  std::error_code ec;
  std::filesystem::rename(part_, out_, ec);
  if (ec) {
    std::remove(part_.c_str());
    throw base::file_error(out_, "cannot rename " + part_ + " into place: " + ec.message());
  }
}

}  // namespace netcdf_cf
