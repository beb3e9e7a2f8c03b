// Writes a made-up database of U units x P points at the database's sampling
// (for the benchmarks): each unit's response at a point a crest and a trough
// arriving with the distance at 200 m/s, and records at four of the points
// from known weights.
//   forecast_synthetic_db DB.nc RECORDS_DIR U P
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>

#include "forecast/database.h"
#include "forecast/invert.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: forecast_synthetic_db DB.nc RECORDS_DIR UNITS POINTS\n");
    return 2;
  }
  try {
    const int nu = std::atoi(argv[3]), np = std::atoi(argv[4]);
    forecast::database db;
    db.south = 24, db.north = 52, db.west = 136, db.east = 160;
    for (int u = 0; u < nu; ++u) {
      db.units.push_back(std::string("u").append(std::to_string(u)));  // not "u" + ...: GCC 12 warns falsely
      db.subfaults.push_back({34.0 + 0.4 * u, 143.0 + 0.1 * (u % 2), 5000, 190, 12, 90, 100000, 50000, 1, 0});
      db.subfault_unit.push_back(u);
      db.unit_moment.push_back(forecast::moment({db.subfaults.back()}, db.rigidity));
    }
    for (int p = 0; p < np; ++p) {
      db.points.push_back(std::string("P").append(std::to_string(p)));
      db.point_lat.push_back(30 + 0.014 * p);
      db.point_lon.push_back(146 + 0.004 * p);
      db.cell_lat.push_back(db.point_lat.back());
      db.cell_lon.push_back(db.point_lon.back());
      db.cell_depth.push_back(5000);
    }
    for (int t = 0; t <= 6000; t += forecast::sample_interval_s) db.time.push_back(t);
    db.eta.assign(std::size_t(nu) * std::size_t(np) * db.nt(), 0.0f);
    for (int u = 0; u < nu; ++u)
      for (int p = 0; p < np; ++p) {
        const double d = std::hypot(db.subfaults[std::size_t(u)].lat - db.point_lat[std::size_t(p)],
                                    (db.subfaults[std::size_t(u)].lon - db.point_lon[std::size_t(p)]) * 0.8) * 111.0;
        const double ta = d / 0.2, amp = 20.0 / (d + 50);
        float* g = db.series(std::size_t(u), std::size_t(p));
        for (std::size_t i = 0; i < db.nt(); ++i) {
          const double x = (db.time[i] - ta - 600) / 300;
          const double v = amp * std::exp(-x * x) * (1 - 0.8 * x);
          g[i] = std::fabs(v) < 1e-7 ? 0.0f : float(v);
        }
      }
    forecast::write_database(argv[1], db);
    const std::filesystem::path dir = argv[2];
    std::filesystem::create_directories(dir);
    std::vector<double> w(std::size_t(nu), 0.0);
    for (int u = nu / 4; u < nu / 2; ++u) w[std::size_t(u)] = 1.0 + 0.1 * u;
    std::ofstream list(dir / "records.txt");
    for (int k = 0; k < 4; ++k) {
      const std::size_t p = std::size_t(k) * std::size_t(np) / 4;
      const auto s = forecast::predict_series(db, forecast::slip_model::of(w), p);
      std::ofstream r(dir / (db.points[p] + ".txt"));
      for (std::size_t i = 0; i < s.size(); ++i) r << db.time[i] << " " << s[i] << "\n";
      list << db.points[p] << " " << db.point_lat[p] << " " << db.point_lon[p] << " " << db.points[p] << ".txt\n";
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "forecast_synthetic_db: %s\n", e.what());
    return 2;
  }
  return 0;
}
