// Prediction by superposition: the weighted sum of the units' series at
// every point (or the points of a list), its maximum, the time of the
// maximum and the arrival (the first time the height reaches 1 cm), and a
// page of the result.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "forecast/database.h"
#include "forecast/invert.h"

namespace forecast {

inline constexpr double arrival_threshold_m = 0.01;

struct point_prediction {
  std::size_t point;
  double max = 0, t_max = 0, arrival = 0;  // m, s, s (NaN: never reached)
};

std::vector<point_prediction> predict(const database& db, const slip_model& model,
                                      const std::vector<std::size_t>& points);

// OUTDIR/prediction.csv: point,lat,lon,depth_m,max_m,t_max_s,arrival_s.
void write_prediction(const std::filesystem::path& file, const database& db,
                      const std::vector<point_prediction>& pred);

// OUTDIR/series.csv: a column t_s (the database's times), then one column per
// record's station, under its name: the predicted height at every sample.
// Throws, naming the station and its file, where a record's station is not
// a point of the database.
void check_stations(const database& db, const std::vector<record>& records);

void write_series(const std::filesystem::path& file, const database& db, const slip_model& model,
                  const std::vector<record>& records);

// OUTDIR/index.html (forecast/page/index.html filled in) with its pictures
// beside it: the slip on a map with the coast (from the relief of `run`, a
// unit's run folder: its topo.dat, or a run file's max.nc; without either
// the map has no land) and the trench
// (slip.png), the predicted maxima along the coast by latitude (coast.png),
// and the observed and predicted series at the stations of the records
// (station-NAME.png).  From the folder of the weights (the inversion's):
// fit.csv, the table of the fit (it also tells fitted from held-out
// stations), and checks.csv when present, a table of check inversions.
void write_page(const std::filesystem::path& file, const database& db, const slip_model& model,
                const std::vector<point_prediction>& pred, const std::vector<record>& records,
                const std::filesystem::path& inversion_dir, const std::filesystem::path& run);

}  // namespace forecast
