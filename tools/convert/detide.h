// Deep-ocean pressure records (the raw DART files of the US National Data
// Buoy Center: water-column height with the tide still in) turned into the
// tsunami's sea surface: seconds after the earthquake's origin vs metres.
#pragma once

#include <string>
#include <vector>

namespace convert {

// One sample of a raw record: UTC seconds since 1970, the sample type
// (1 = 15-minute, 2 = 1-minute, 3 = 15-second samples) and the height (m).
struct dart_sample {
  double utc = 0;
  int type = 0;
  double height = 0;
  int line = 0;
};

// Reads "YY MM DD hh mm ss T HEIGHT" lines ('#' lines are comments).  Rows
// may come in any order; the missing-value code 9999 is kept as read.  Errors
// name the file and line.
std::vector<dart_sample> read_dart_raw(const std::string& path);

// UTC seconds since 1970 of a civil date and time.
double utc_seconds(int year, int month, int day, int hour, int minute, double second);

struct detide_options {
  double origin_utc = 0;        // the earthquake's origin time
  double event_from = 0;        // tsunami interval left out of the tide fit, s after origin
  double event_to = 6 * 3600.0;
  double fit_from = -12 * 3600.0;  // the tide is fitted on the samples in [fit_from, fit_to] outside the event
  double fit_to = 24 * 3600.0;
  double seismic_s = 900;       // samples in [0, seismic_s) after origin are dropped (ground shaking)
  double spike_m = 0.05;        // least size of an isolated bad sample (see detide)
};

struct detide_result {
  std::vector<double> t, eta;        // s after origin, m (the samples kept, in [fit_from, fit_to])
  std::vector<std::string> constituents;  // tidal constituents fitted (those the fit span resolves)
  int polynomial_degree = 2;
  std::size_t fitted = 0;            // samples the tide was fitted on
  double residual_rms = 0;           // of the fit, m (weighted as the fit)
  std::size_t missing = 0, duplicates = 0, seismic = 0, spikes = 0;  // samples dropped, by reason
};

// Removes the tide and the bad samples:
// 1. samples with the missing-value code (>= 9999 m) are dropped; of samples at
//    the same time the finest sample type is kept;
// 2. the tide is a weighted least-squares fit, over [fit_from, fit_to] outside
//    [event_from, event_to], of a quadratic in time plus the main tidal
//    constituents (M2, K1, S2, O1, N2, P1, K2, Q1, M4, in that order) that the
//    span resolves (one constituent is kept only when its frequency differs
//    from every one already kept by at least one cycle over the span: the
//    Rayleigh criterion); each sample weighs the time it stands for (up to
//    15 minutes), so 1-minute samples do not outweigh the 15-minute ones;
// 3. the samples of the first `seismic_s` seconds after origin are dropped:
//    the ground's shaking shows as pressure spikes there;
// 4. an isolated bad sample is one whose second difference d_k = x_k -
//    (x_{k-1} + x_{k+1}) / 2 exceeds spike_m and is opposed in sign by both of
//    its neighbours' with at least 0.3 of its size (a wave's crest has
//    neighbours of the same sign); such samples are dropped, one pass.
detide_result detide(std::vector<dart_sample> samples, const detide_options& opt, const std::string& file);

}  // namespace convert
