// seafloor.topo, the bathymetry input of a run: one length-framed record of
// little-endian values, the 4-byte length 4,000,000, then 1,000,000 single
// values, then the length again.  The first 640,000 values are the still-water
// depths of the 800 x 800 domain in metres (positive below sea level, zero or
// less land of that height), column by column from west to east, each column
// from south to north: cell (i, j), 1-based, is value (i - 1) 800 + j.  The
// rest of the record is padding, zero.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace runfolder {

inline constexpr std::size_t seafloor_values = 1000000;  // single values in the record

// Index in the record order of domain cell (i, j), both from 1.
inline std::size_t seafloor_index(int i, int j) { return std::size_t(i - 1) * 800 + std::size_t(j - 1); }

// The bytes of the record for `depth` in record order (at most 1,000,000
// values; the rest are zero).  Throws std::invalid_argument for more.
std::vector<unsigned char> seafloor_record(const std::vector<float>& depth);

// Writes the record as `path` (see write_file: an earlier file stays whole
// when the write fails).  Throws base::file_error naming `path`.
void write_seafloor(const std::filesystem::path& path, const std::vector<float>& depth);

}  // namespace runfolder
