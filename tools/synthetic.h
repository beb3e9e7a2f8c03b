// Small synthetic scenarios for tests and quick experiments: a coast running
// north-south with land to the west, a shelf, a slope, a trench and an ocean
// floor, on the fixed 800 x 800 grid.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tools {

// Depth (m, positive below sea level) of cell (i, j), i and j from 1.  Only
// basic arithmetic, so the grid is the same on every IEEE machine.
inline float synthetic_depth(int i, int j) {
  const double lon = 120.0 + 0.05 * i, lat = 20.0 + 0.05 * j;
  const double coast = 141.0 + 0.04 * std::fabs(lat - 40.0);  // coastline longitude: a shallow bay
  const double d = lon - coast;                                // degrees east of the coast
  if (d < 0.0) return float(std::round(-2000.0 * std::min(1.0, -d / 3.0)));  // land up to 2000 m
  if (d < 0.05) return 0.0f;                                          // a strip of exact shoreline
  if (d < 0.1) return 0.05f;                                          // a very shallow strip
  if (d < 0.6) return float(20.0 + 180.0 * (d - 0.1) / 0.5);           // shelf to 200 m
  if (d < 1.5) return float(200.0 + 3800.0 * (d - 0.6) / 0.9);         // slope to 4000 m
  const double x = (d - 2.0) / 0.4;
  const double trench = x * x < 1.0 ? 7000.0 * (1.0 - x * x) : 0.0;
  return float(std::max(4000.0 + 1000.0 * std::min(1.0, (d - 1.5) / 2.0), trench));
}

// The bathymetry record: length-framed, little-endian, 1,000,000 values with
// the 640,000 of the grid first, column by column, latitude fastest.
inline std::vector<unsigned char> topo_record(const std::vector<float>& grid) {
  std::vector<float> payload(1000000, 0.0f);
  std::memcpy(payload.data(), grid.data(), std::min(grid.size(), payload.size()) * sizeof(float));
  std::vector<unsigned char> rec(4000008);
  const std::uint32_t n = 4000000;
  for (int b = 0; b < 4; ++b) rec[b] = rec[4000004 + b] = (unsigned char)(n >> (8 * b));
  for (std::size_t k = 0; k < payload.size(); ++k) {
    std::uint32_t u;
    std::memcpy(&u, &payload[k], 4);
    for (int b = 0; b < 4; ++b) rec[4 + 4 * k + b] = (unsigned char)(u >> (8 * b));
  }
  return rec;
}

// The synthetic grid in record order.
inline std::vector<float> synthetic_grid() {
  std::vector<float> g(640000);
  for (int i = 1; i <= 800; ++i)
    for (int j = 1; j <= 800; ++j) g[std::size_t(i - 1) * 800 + std::size_t(j - 1)] = synthetic_depth(i, j);
  return g;
}

inline void write_file(const std::string& path, const void* data, std::size_t n) {
  std::ofstream f(path, std::ios::binary);
  f.write(static_cast<const char*>(data), std::streamsize(n));
  f.close();
  if (!f) throw std::runtime_error("cannot write " + path);
}

// A control file with the window S N W E and the given subfault lines.
inline std::string control_text(const std::string& window, const std::vector<std::string>& faults) {
  std::string t =
      "Synthetic scenario\n\n\n\n\n"
      "-----------------------------------------------------------------\n";
  t += window + "    window: S N W E\n";
  t += "number of subfaults:\n";
  t += "  lat      lon      depth(m) strike dip rake length(m) width(m) slip(m) start(s)\n";
  t += std::to_string(faults.size()) + "\n";
  for (const auto& f : faults) t += f + "\n";
  return t;
}

}  // namespace tools
