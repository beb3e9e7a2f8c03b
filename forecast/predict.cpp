#include "forecast/predict.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "runfolder/gridfile.h"

namespace forecast {

namespace fs = std::filesystem;

std::vector<point_prediction> predict(const database& db, const slip_model& m, const std::vector<std::size_t>& points) {
  std::vector<point_prediction> out;
  out.reserve(points.size());
  for (std::size_t p : points) {
    const std::vector<double> sum = predict_series(db, m, p);
    point_prediction r{p, -INFINITY, NAN, NAN};
    for (std::size_t i = 0; i < sum.size(); ++i) {
      if (sum[i] > r.max) r.max = sum[i], r.t_max = db.time[i];
      if (std::isnan(r.arrival) && std::fabs(sum[i]) >= arrival_threshold_m) r.arrival = db.time[i];
    }
    if (!std::isfinite(r.max)) r.max = NAN;  // every sample dry
    out.push_back(r);
  }
  return out;
}

void check_stations(const database& db, const std::vector<record>& records) {
  for (const auto& r : records)
    if (db.point_index(r.name) == db.points.size())
      throw std::runtime_error("station " + r.name + " (" + r.file.string() + ") is not a point of the database");
}

void write_series(const fs::path& file, const database& db, const slip_model& m, const std::vector<record>& records) {
  check_stations(db, records);
  std::vector<std::vector<double>> cols;
  std::string s = "t_s";
  for (const auto& r : records) {
    cols.push_back(predict_series(db, m, db.point_index(r.name)));
    s += "," + r.name;
  }
  s += "\n";
  char buf[64];
  for (std::size_t i = 0; i < db.nt(); ++i) {
    std::snprintf(buf, sizeof buf, "%g", db.time[i]);
    s += buf;
    for (const auto& c : cols) {
      std::snprintf(buf, sizeof buf, ",%.6g", c[i]);
      s += buf;
    }
    s += "\n";
  }
  runfolder::write_file(file, s);
}

void write_prediction(const fs::path& file, const database& db, const std::vector<point_prediction>& pred) {
  std::string s = "# Predicted by superposition of the weighted unit sources; arrival: first time |height| >= 0.01 m\n"
                  "point,lat,lon,depth_m,max_m,t_max_s,arrival_s\n";
  char buf[256];
  for (const auto& r : pred) {
    std::snprintf(buf, sizeof buf, "%s,%.4f,%.4f,%.0f,%.4f,%.0f,%.0f\n", db.points[r.point].c_str(), db.point_lat[r.point],
                  db.point_lon[r.point], db.cell_depth[r.point], r.max, r.t_max, r.arrival);
    s += buf;
  }
  runfolder::write_file(file, s);
}

}  // namespace forecast
