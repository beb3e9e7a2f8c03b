// How close a run comes to what was measured: for each station with an
// observed record, the first arrival, the leading peak, the misfit and the
// correlation of the model against the observations, as validation.csv and a
// plot per station.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "viz/gauges.h"

namespace viz {

// The rules of the comparison, the same for model and observation:
// - the arrival is the first time the series rises through `threshold_fraction`
//   of its own largest height within the run's span (the model's of the
//   model, the observation's of the observation, so that an error of height
//   does not show as one of time), found by linear interpolation between
//   samples;
// - the leading peak is the largest height from the arrival to the next fall
//   through zero (at most `lead_s` after the arrival);
// - the RMS misfit and the correlation are taken over the observed samples
//   from `before_s` before to `after_s` after the observed arrival, the model
//   interpolated linearly to the observation times.
struct validation_rules {
  double threshold_fraction = 0.2;
  double lead_s = 3600;
  double before_s = 600, after_s = 1800;
};

struct station_fit {
  std::string station;
  double lat = 0, lon = 0;
  double threshold_obs_m = 0, threshold_model_m = 0;
  double arrival_obs_s, arrival_model_s;  // NaN where the series never crosses the threshold
  double peak_obs_m, peak_model_m, peak_ratio;
  double peak_obs_s, peak_model_s;
  double rms_m, correlation;
};

station_fit compare_series(const time_series& model, const time_series& observed, const validation_rules& rules = {});

// The header line of validation.csv and one row of it.
extern const char* const validation_csv_header;
std::string validation_csv_row(const station_fit& f);

// Compares the run in `run_dir` with every station of `list` that has an
// observed record ("name lat lon FILE"; stations without one are skipped):
// writes RUN_DIR/validation.csv and RUN_DIR/validation/NAME.png, and one line
// per station to `log`.
std::vector<station_fit> write_validation(const std::filesystem::path& run_dir, const std::filesystem::path& list,
                                          std::ostream& log, const std::filesystem::path& ttf,
                                          const validation_rules& rules = {});

// Reads validation.csv back (for the run's page); errors name the file and line.
std::vector<station_fit> read_validation_csv(const std::filesystem::path& file);

}  // namespace viz
