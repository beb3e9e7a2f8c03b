// seafloor.topo, the bathymetry input of a run: one length-framed record of
// little-endian values, the 4-byte length 4,000,000, then 1,000,000 single
// values, then the length again.  The first 640,000 values are the still-water
// depths of the 800 x 800 domain in metres (positive below sea level, zero or
// less land of that height), column by column from west to east, each column
// from south to north: cell (i, j), 1-based, is value (i - 1) 800 + j.  The
// rest of the record is padding, zero.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace runfolder {

inline constexpr std::size_t seafloor_values = 1000000;  // single values in the record
inline constexpr std::size_t seafloor_depths = 640000;   // the domain's depths at its start

// Index in the record order of domain cell (i, j), both from 1.
inline std::size_t seafloor_index(int i, int j) { return std::size_t(i - 1) * 800 + std::size_t(j - 1); }

// An open seafloor.topo.
using seafloor_file = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Opens seafloor.topo read-only (see open_regular): a missing or unreadable
// file throws base::file_error naming its last component; nothing is created.
seafloor_file open_seafloor(const std::filesystem::path& file);

// Reads the record from an open file and returns the domain's 640,000 depths
// in record order (see seafloor_index); the padding after them is read but
// not kept, the trailing length not read.  Throws base::file_error naming `name` when
// the record holds fewer than 1,000,000 values.
std::vector<float> read_seafloor(std::FILE* f, const std::string& name);

// The bytes of the record for `depth` in record order (at most 1,000,000
// values; the rest are zero).  Throws std::invalid_argument for more.
std::vector<unsigned char> seafloor_record(const std::vector<float>& depth);

// Writes the record as `path` (see write_file: an earlier file stays whole
// when the write fails).  Throws base::file_error naming `path`.
void write_seafloor(const std::filesystem::path& path, const std::vector<float>& depth);

}  // namespace runfolder
