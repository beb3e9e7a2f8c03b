// The made-up database of the inversion's tests: four units and five
// stations, each unit's response a leading crest and trough whose arrival and
// size depend on the distance; and records made from a slip model.
#pragma once

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "forecast/database.h"
#include "forecast/slip.h"
#include "tests/test_support.h"

namespace forecast::testing {

inline forecast::database synthetic() {
  forecast::database db;
  db.units = {"u1", "u2", "u3", "u4"};
  db.points = {"A", "B", "C", "D", "E"};
  db.south = 30, db.north = 45, db.west = 135, db.east = 155;
  for (int k = 0; k < 4; ++k) {
    db.subfaults.push_back({38.0 + 0.9 * k, 144.0, 5000, 190, 12, 90, 100000, 50000, 1, 0});
    db.subfault_unit.push_back(k);
    db.unit_moment.push_back(forecast::moment({db.subfaults.back()}, db.rigidity));
  }
  for (int p = 0; p < 5; ++p) {
    db.point_lat.push_back(36.0 + 1.2 * p);
    db.point_lon.push_back(148.0);
    db.cell_lat.push_back(36.0 + 1.2 * p);
    db.cell_lon.push_back(148.0);
    db.cell_depth.push_back(5000);
  }
  for (int t = 0; t <= 6000; t += forecast::sample_interval_s) db.time.push_back(t);
  db.eta.assign(4 * 5 * db.time.size(), 0.0f);
  for (std::size_t u = 0; u < 4; ++u)
    for (std::size_t p = 0; p < 5; ++p) {
      const double d = std::hypot(db.subfaults[u].lat - db.point_lat[p], 4.0) * 111.0;  // km
      const double ta = d / 0.2, amp = 30.0 / d;                                        // 200 m/s
      for (std::size_t i = 0; i < db.time.size(); ++i) {
        const double x = (db.time[i] - ta - 600) / 300;
        db.series(u, p)[i] = float(amp * std::exp(-x * x) * (1 - 0.8 * x));
      }
    }
  return db;
}

// Records of the predicted series of slip model m at every point, every
// `step` s from 5 s (off the database's 10 s samples: the inversion
// resamples them), with Gaussian noise, and their list records.txt.
inline void write_records(const testing_support::scratch_dir& dir, const forecast::database& db,
                          const forecast::slip_model& w, double noise, unsigned seed, double step = 15) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0.0, noise);
  std::string list;
  for (std::size_t p = 0; p < db.points.size(); ++p) {
    const auto s = forecast::predict_series(db, w, p);
    std::string text = "# seconds metres\n";
    char buf[64];
    for (double t = 5; t <= 5990; t += step) {
      const std::size_t i = std::size_t(t / 10);
      const double v = s[i] + (s[i + 1] - s[i]) * (t - db.time[i]) / 10;
      std::snprintf(buf, sizeof buf, "%g %.6f\n", t, v + g(rng));
      text += buf;
    }
    testing_support::write_text(dir / (db.points[p] + ".txt"), text);
    list += db.points[p] + " " + std::to_string(db.point_lat[p]) + " 148 " + db.points[p] + ".txt\n";
  }
  testing_support::write_text(dir / "records.txt", list);
}

}  // namespace forecast::testing
