#include "output/gridfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "driver/errors.h"

namespace output {

using driver::at;

void format_f93(char* out, double v) {
  // Fast exact path for the values that fit the field.  v = m 2^(e - 1075)
  // with a 53-bit m, so v x 1000 = (1000 m) / 2^(1075 - e): an integer
  // quotient with the remainder deciding the rounding (ties to even), the
  // same exactly rounded result the general formatter gives.
  const double a = std::fabs(v);
  if (!(a < 100000.0)) {
    format_fixed(out, 9, 3, v);
    return;
  }
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int e = int((bits >> 52) & 0x7ff);
  std::uint64_t q = 0;
  if (e != 0) {  // subnormals and zeros round to 0.000
    const std::uint64_t prod = ((bits & 0xfffffffffffffull) | (1ull << 52)) * 1000u;  // < 2^63
    const int shift = 1075 - e;  // > 0 for |v| < 2^52
    if (shift < 64) {
      q = prod >> shift;
      const std::uint64_t rem = prod & ((1ull << shift) - 1), half = 1ull << (shift - 1);
      if (rem > half || (rem == half && (q & 1))) ++q;
    }
  }
  const bool neg = std::signbit(v);
  if (q >= (neg ? 10000000u : 100000000u)) {
    std::memset(out, '*', 9);
    return;
  }
  // Digits from the right: three decimals, the point, the integer part.
  char* p = out + 9;
  for (int k = 0; k < 3; ++k, q /= 10) *--p = char('0' + q % 10);
  *--p = '.';
  do {
    *--p = char('0' + q % 10);
    q /= 10;
  } while (q != 0);
  if (neg) *--p = '-';
  while (p > out) *--p = ' ';
}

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

void write_maximum(const std::filesystem::path& dir, const driver::model_state& s) {
  out_file f(dir / "height-max.dat");
  f.write(grid_text(s.window, [&](int i, int j) { return s.umax[at(i, j)]; }));
  f.close();
}

}  // namespace output
