// What the summary takes from each scenario's own outputs besides its
// maximum grid: the gauge series (gauges/NAME.csv, written by the viz gauges
// tool) and the end of the console log (stdout.txt).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "viz/gauges.h"

namespace ensemble {

// The peak of a gauge series and the arrival of the wave.  The arrival is
// the first sample whose |height| reaches `arrival_threshold` (metres); a
// small threshold, as the first millimetres at a gauge far from the source
// come long before anything a warning would act on, and the initial surface
// (t = 0) counts: a gauge over the uplift sees the wave at once.  NaN where
// the series holds no finite value or never reaches the threshold.
struct gauge_stats {
  double max_m = 0, max_time_s = 0, arrival_s = 0;
};
gauge_stats gauge_summary(const viz::time_series& s, double arrival_threshold);

// The gauge series files of a run folder (gauges/*.csv), sorted by name;
// none when the folder has no gauges/ folder.
std::vector<std::string> gauge_names(const std::filesystem::path& run_dir);

// The last progress line of a run's console log (runfolder/progress.h),
// "T(s): 6000.0 max height: 1.124": the model time reached and the largest
// height so far over the whole domain.
struct run_tail {
  double time_s = 0, max_height_m = 0;
};
run_tail read_run_tail(const std::filesystem::path& stdout_txt);

// A CSV field: quoted (with doubled quotes) when it holds a comma, a quote
// or a line break.
std::string csv_field(const std::string& s);

// Number texts of the tables: heights with 3 decimals (the grids'
// precision); times and weights as the shortest text that reads back
// exactly; empty for NaN.
std::string metres_text(double v);
std::string short_text(double v);

}  // namespace ensemble
