// Inversion of observed records for the weights of the unit sources.
//
// Records: a list of "NAME lat lon FILE" lines ('#' comments; FILE of
// "seconds metres" lines, relative to the list's folder), each NAME a point
// of the database.  Each record is resampled onto the database's times by
// linear interpolation between its samples (no value where the nearest
// samples on either side are more than 120 s apart, or outside the record).
//
// Units: all of the database, or with `near` only those whose patch centre
// lies within near.km of the epicentre (the others keep weight 0), as a
// warning centre picks the units around the epicentre that seismology gives.
//
// Windows: at each station the fit uses the samples from the units' earliest
// arrival there for `window_s` seconds (the leading wave), and only samples
// recorded up to `until_s` after origin.  A unit's arrival is the first time
// at which its series departs from the level it had when its slip ended (the
// static uplift of the sea floor is no wave) by 1 % of the largest height of
// any of the units at the station.
//
// Fit: non-negative weights w minimising |G w - d|^2 + lambda^2 |w|^2, where
// lambda = damping x the largest column norm of G (damping 0: plain NNLS).
//
// Per station (fitted, and held out: evaluated over its whole window):
//   variance reduction  1 - sum (d - p)^2 / sum d^2, in %
//   peak ratio          largest predicted / largest observed height in the window
//   RMS                 of d - p, m
//   arrival error       predicted minus observed arrival, where the arrival is
//                       the first sample of the window that reaches 25 % of the
//                       window's largest absolute value
#pragma once

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "forecast/database.h"

namespace forecast {

struct record {
  std::string name;
  double lat = 0, lon = 0;
  std::filesystem::path file;
  std::vector<double> t, h;  // as recorded
};

std::vector<record> read_records(const std::filesystem::path& list);

struct near_point {
  double lat = 0, lon = 0, km = 0;
};

struct invert_options {
  std::optional<near_point> near;  // only the units near the epicentre
  double until_s = INFINITY;
  double window_s = 3600;
  double damping = 0;
  std::vector<std::string> held_out;  // stations left out of the fit
};

struct station_fit {
  std::string name;
  bool fitted = true;
  int samples = 0;
  double window_from = 0, window_to = 0;
  double variance_reduction = 0, peak_ratio = 0, rms = 0, arrival_error = 0;
};

struct inversion {
  std::vector<double> weights;  // one per unit, in the database's order
  std::size_t units_fitted = 0;  // the units taking part (all, or those near)
  std::vector<station_fit> stations;
  double moment = 0, mw = 0;
};

// The record resampled onto times t (NaN where it has no value).
std::vector<double> resample(const record& r, const std::vector<double>& t);

// The units' earliest arrival at a point (NaN if no unit reaches it), of all
// units or of those marked in `use`.
double earliest_arrival(const database& db, std::size_t point, const std::vector<bool>& use = {});

// The units whose patch has its centre within near.km of the point.
std::vector<bool> units_near(const database& db, const near_point& near);

inversion invert(const database& db, const std::vector<record>& records, const invert_options& opt);

// The predicted series at a point for the weights.
std::vector<double> predict_series(const database& db, const std::vector<double>& weights, std::size_t point);

// OUTDIR/weights.csv, cntl.txt, source.txt (moment and Mw) and fit.csv.
void write_inversion(const std::filesystem::path& outdir, const database& db, const inversion& inv,
                     const invert_options& opt);

// weights.csv read back; the units must be the database's, in its order.
std::vector<double> read_weights(const std::filesystem::path& file, const database& db);

}  // namespace forecast
