#include "runfolder/seafloor.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "base/errors.h"
#include "runfolder/gridfile.h"
#include "runfolder/input_file.h"

namespace runfolder {

using base::file_error;

namespace {

constexpr std::int64_t payload_bytes = 4 * std::int64_t(seafloor_values);

std::uint32_t little_endian_u32(const unsigned char* b) {
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
         std::uint32_t(b[3]) << 24;
}

}  // namespace

seafloor_file open_seafloor(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const int fd = open_regular(file, name);
  seafloor_file f(::fdopen(fd, "rb"), &std::fclose);
  if (!f) {
    const int e = errno;
    ::close(fd);
    throw file_error(name, std::string("cannot open for reading: ") + std::strerror(e));
  }
  return f;
}

std::vector<float> read_seafloor(std::FILE* f, const std::string& name) {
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

  // The whole payload must be there, padding included: a record cut short
  // is a damaged file even where the depths themselves are complete.
  static_assert(sizeof(float) == 4);
  std::vector<float> values(seafloor_values);
  got = std::fread(values.data(), 1, payload_bytes, f);
  if (std::int64_t(got) != payload_bytes) {
    if (std::ferror(f)) throw file_error(name, "read error in the depth values");
    throw file_error(name, "file ends after " + std::to_string(got) +
                               " of the 4000000 bytes of depth values");
  }
  values.resize(seafloor_depths);
  values.shrink_to_fit();
  if constexpr (std::endian::native != std::endian::little) {
    for (float& v : values) {
      unsigned char b[4];
      std::memcpy(b, &v, 4);
      v = std::bit_cast<float>(little_endian_u32(b));
    }
  }
  return values;
}

std::vector<unsigned char> seafloor_record(const std::vector<float>& depth) {
  if (depth.size() > seafloor_values)
    throw std::invalid_argument("seafloor record: " + std::to_string(depth.size()) + " values, at most " +
                                std::to_string(seafloor_values) + " fit");
  constexpr std::uint32_t bytes = seafloor_values * 4;
  std::vector<unsigned char> rec(8 + std::size_t(bytes), 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) rec[at + std::size_t(b)] = static_cast<unsigned char>(v >> (8 * b));
  };
  put32(0, bytes);
  for (std::size_t k = 0; k < depth.size(); ++k) put32(4 + 4 * k, std::bit_cast<std::uint32_t>(depth[k]));
  put32(4 + std::size_t(bytes), bytes);
  return rec;
}

void write_seafloor(const std::filesystem::path& path, const std::vector<float>& depth) {
  const std::vector<unsigned char> rec = seafloor_record(depth);
  write_file(path, std::string_view(reinterpret_cast<const char*>(rec.data()), rec.size()));
}

}  // namespace runfolder
