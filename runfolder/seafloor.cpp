#include "runfolder/seafloor.h"

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "runfolder/gridfile.h"

namespace runfolder {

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
