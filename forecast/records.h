// Observed records: a list of "NAME lat lon FILE" lines ('#' comments; FILE
// of "seconds metres" lines, relative to the list's folder), each NAME a
// point of the database.  Each record is resampled onto the database's times
// by linear interpolation between its samples (no value where the nearest
// samples on either side are more than 120 s apart, or outside the record).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace forecast {

struct record {
  std::string name;
  double lat = 0, lon = 0;
  std::filesystem::path file;
  std::vector<double> t, h;  // as recorded
};

std::vector<record> read_records(const std::filesystem::path& list);

// The record resampled onto times t (NaN where it has no value).
std::vector<double> resample(const record& r, const std::vector<double>& t);

}  // namespace forecast
