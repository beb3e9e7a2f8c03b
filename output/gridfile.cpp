#include "output/gridfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "driver/errors.h"

namespace output {

using driver::at;

void format_fixed(char* out, int width, int decimals, double v) {
  char buf[400];
  std::size_t len;
  if (std::isnan(v)) {
    std::memcpy(buf, "NaN", 3);
    len = 3;
  } else if (std::isinf(v)) {
    len = v < 0 ? 9 : 8;
    std::memcpy(buf, v < 0 ? "-Infinity" : "Infinity", len);
  } else {
    // to_chars gives the exactly rounded decimal of the binary value.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    len = std::size_t(r.ptr - buf);
  }
  if (len > std::size_t(width)) {
    std::memset(out, '*', std::size_t(width));
    return;
  }
  const std::size_t pad = std::size_t(width) - len;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, buf, len);
}

std::string row_format(int ncol) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04d", ncol);
  std::string f = "(XXXXf9.3) ";
  f.replace(1, 4, digits, 4);
  return f;
}

std::string snapshot_name(int it) {
  char name[32];
  std::snprintf(name, sizeof name, "height.t-%04d.dat", it);
  return name;
}

out_file::out_file(const std::filesystem::path& path) : name_(path.filename().string()) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) throw driver::file_error(name_, std::string("cannot create: ") + std::strerror(errno));
}

out_file::~out_file() {
  if (fd_ >= 0) ::close(fd_);
}

void out_file::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw driver::file_error(name_, std::string("write failed: ") + std::strerror(errno));
    }
    bytes.remove_prefix(std::size_t(n));
  }
}

void out_file::close() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0)
    throw driver::file_error(name_, std::string("close failed: ") + std::strerror(errno));
}

void write_initial(const std::filesystem::path& dir, const driver::model_state& s) {
  const auto& w = s.window;
  out_file height(dir / "height.t-0000.dat");
  out_file topo(dir / "topo.dat");
  // Elevation in km, formed in single precision; initial surface in km, double.
  topo.write(grid_text(w, [&](int i, int j) { return -(s.depth[at(i, j)] / 1000.0f); }));
  height.write(grid_text(w, [&](int i, int j) { return s.zp[at(i, j)] / 1000.0; }));
  topo.close();
  height.close();
}

void write_snapshot(const std::filesystem::path& dir, int it, const driver::model_state& s) {
  out_file f(dir / snapshot_name(it));
  f.write(grid_text(s.window, [&](int i, int j) { return s.z2[at(i, j)]; }));
  f.close();
}

void write_maximum(const std::filesystem::path& dir, const driver::model_state& s) {
  out_file f(dir / "height-max.dat");
  f.write(grid_text(s.window, [&](int i, int j) { return s.umax[at(i, j)]; }));
  f.close();
}

}  // namespace output
