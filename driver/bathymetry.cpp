#include "driver/bathymetry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/errors.h"
#include "runfolder/input_file.h"

namespace driver {

using base::at;
using base::file_error;
using base::model_config;
using base::model_state;
using base::ncells;
using base::spacing;

namespace {

constexpr std::int64_t payload_bytes = 4000000;  // 1,000,000 singles

std::uint32_t little_endian_u32(const unsigned char* b) {
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
         std::uint32_t(b[3]) << 24;
}

}  // namespace

std::unique_ptr<std::FILE, int (*)(std::FILE*)> open_bathymetry(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const int fd = runfolder::open_regular(file, name);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(::fdopen(fd, "rb"), &std::fclose);
  if (!f) {
    const int e = errno;
    ::close(fd);
    throw file_error(name, std::string("cannot open for reading: ") + std::strerror(e));
  }
  return f;
}

void read_bathymetry(std::FILE* f, const std::string& name, model_config& cfg) {
  unsigned char head[4];
  std::size_t got = std::fread(head, 1, 4, f);
  if (got != 4) {
    if (std::ferror(f)) throw file_error(name, "read error in the record length");
    throw file_error(name, got == 0 ? "file is empty: no record length"
                                    : "file ends inside the 4-byte record length");
  }
  const auto n = std::int32_t(little_endian_u32(head));
  if (n < payload_bytes)
    throw file_error(name, "record length " + std::to_string(n) +
                               " bytes is shorter than the 4000000 bytes of 1000000 depth values");

  static_assert(sizeof(float) == 4);
  auto* bytes = reinterpret_cast<unsigned char*>(cfg.htmp.data());
  got = std::fread(bytes, 1, payload_bytes, f);
  if (std::int64_t(got) != payload_bytes) {
    if (std::ferror(f)) throw file_error(name, "read error in the depth values");
    throw file_error(name, "file ends after " + std::to_string(got) +
                               " of the 4000000 bytes of depth values");
  }
  if constexpr (std::endian::native != std::endian::little) {
    for (float& v : cfg.htmp) {
      unsigned char b[4];
      std::memcpy(b, &v, 4);
      v = std::bit_cast<float>(little_endian_u32(b));
    }
  }
  // The rest of the record and its trailing length are not needed.
}

void prepare(model_config& cfg) {
  for (int i = 1; i <= ncells; ++i) {
    for (int j = 1; j <= ncells; ++j) {
      cfg.lat[j] = float(j) * spacing + 20.0f;
      // The record runs column by column, latitude fastest.
      cfg.depth[at(i, j)] = cfg.htmp[std::size_t(i - 1) * ncells + std::size_t(j - 1)];
    }
    cfg.lon[i] = float(i) * spacing + 120.0f;
  }
}

void initialise(const model_config& cfg, model_state& s) {
  for (int i = 1; i <= ncells; ++i) {
    for (int j = 1; j <= ncells; ++j) {
      const std::size_t c = at(i, j);
      s.umax[c] = 0.0;
      s.up[c] = s.ub[c] = s.vp[c] = s.vb[c] = 0.0;
      const float d = cfg.depth[c];
      if (d <= 0.0f) {
        // Land: the surface starts at the land's own height, so the water
        // column depth + surface is zero.  +0.0 gives a surface of -0.0.
        s.wet[c] = 0.0f;
        s.zp[c] = s.zb[c] = double(-d);
      } else {
        // Sea, and also a depth that is not a number.
        s.wet[c] = 1.0f;
        s.zp[c] = s.zb[c] = 0.0;
      }
    }
  }
}

}  // namespace driver
