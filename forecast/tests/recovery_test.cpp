// The inversion recovers known weights from records made of them with
// noise, the database file keeps what it is given, and bad inputs are
// refused naming the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "forecast/database.h"
#include "forecast/invert.h"
#include "forecast/predict.h"
#include "forecast/tests/synthetic.h"
#include "tests/test_support.h"

namespace {

const forecast::invert_options plain = forecast::invert_options::plain();

using forecast::testing::synthetic;

void write_records(const testing_support::scratch_dir& dir, const forecast::database& db, const std::vector<double>& w,
                   double noise, unsigned seed, double step = 15) {
  forecast::testing::write_records(dir, db, forecast::slip_model::of(w), noise, seed, step);
}

TEST(Recovery, KnownWeightsComeBackFromNoisyRecords) {
  testing_support::scratch_dir dir;
  const auto original = synthetic();
  forecast::write_database(dir / "db.nc", original);
  const auto db = forecast::read_database(dir / "db.nc");
  ASSERT_EQ(db.eta, original.eta);
  ASSERT_EQ(db.units, original.units);
  ASSERT_EQ(db.subfaults[2].lat, original.subfaults[2].lat);

  const std::vector<double> truth = {2.0, 0.0, 1.0, 3.5};
  const double noise = 0.005;  // m, like the detided noise of a deep-ocean record
  write_records(dir, db, truth, noise, 11);
  const auto records = forecast::read_records(dir / "records.txt");
  const auto inv = forecast::invert(db, records, plain);
  for (std::size_t u = 0; u < truth.size(); ++u) EXPECT_NEAR(inv.model.slip[u], truth[u], 0.05) << db.units[u];
  for (const auto& s : inv.stations) EXPECT_GT(s.variance_reduction, 95.0) << s.name;
  // Noise-free records every 5 s (so the interpolation between them is
  // exact at the database's times) give the weights to the rounding of the
  // records' six decimals.
  testing_support::scratch_dir clean;
  write_records(clean, db, truth, 0.0, 1, 5);
  const auto exact = forecast::invert(db, forecast::read_records(clean / "records.txt"), plain);
  for (std::size_t u = 0; u < truth.size(); ++u) EXPECT_NEAR(exact.model.slip[u], truth[u], 1e-4) << db.units[u];
  EXPECT_NEAR(exact.mw, forecast::moment_magnitude(6.5 * 4e10 * 100000 * 50000), 1e-4);

  // Held out: E is predicted from the other four.
  forecast::invert_options held = plain;
  held.held_out = {"E"};
  const auto loo = forecast::invert(db, records, held);
  EXPECT_FALSE(loo.stations[4].fitted);
  EXPECT_NEAR(loo.stations[4].peak_ratio, 1.0, 0.05);
  EXPECT_LE(std::fabs(loo.stations[4].arrival_error), 10.0);

  // The outputs, and the weights read back by the prediction.
  forecast::write_inversion(dir / "out", db, inv, plain);
  const auto w = forecast::read_weights(dir / "out" / "weights.csv", db);
  ASSERT_EQ(w.slip.size(), inv.model.slip.size());
  for (std::size_t u = 0; u < w.slip.size(); ++u) EXPECT_NEAR(w.slip[u], inv.model.slip[u], 1e-5 * (1 + w.slip[u]));
  const std::string cntl = testing_support::read_file(dir / "out" / "cntl.txt");
  EXPECT_NE(cntl.find("30 45 135 155"), std::string::npos) << cntl;
  const auto pred = forecast::predict(db, w, {0, 1, 2, 3, 4});
  ASSERT_EQ(pred.size(), 5u);
  EXPECT_GT(pred[2].max, 0.1);
  EXPECT_LT(pred[2].arrival, pred[2].t_max);
}

TEST(Recovery, UntilUsesOnlyEarlierData) {
  testing_support::scratch_dir dir;
  const auto db = synthetic();
  write_records(dir, db, {2.0, 0.0, 1.0, 3.5}, 0.0, 1);
  const auto records = forecast::read_records(dir / "records.txt");
  forecast::invert_options o = plain;
  o.until_s = 3000;  // the leading wave has reached the stations only in part
  const auto inv = forecast::invert(db, records, o);
  const auto all = forecast::invert(db, records, plain);
  int used = 0, whole = 0;
  for (std::size_t k = 0; k < inv.stations.size(); ++k) {
    // The figures are over the whole window: the forecast of the leading
    // wave from its start.
    EXPECT_EQ(inv.stations[k].window_to, all.stations[k].window_to) << inv.stations[k].name;
    used += inv.stations[k].samples;
    whole += all.stations[k].samples;
  }
  EXPECT_GT(used, 0);
  EXPECT_LT(used, whole / 2);
  o.until_s = 100;  // before any arrival
  EXPECT_NE(testing_support::message_of([&] { forecast::invert(db, records, o); }).find("no observed sample"),
            std::string::npos);
}

// A unit's arrival is its wave's, not the sea floor's static uplift while it
// slips (which reaches far), nor the faint tail of a unit that hardly reaches
// the station: neither may open the fitting window in the first minute.
TEST(Recovery, WindowsOpenWithTheWaveNotWithTheStaticUplift) {
  const auto clean = synthetic();
  auto db = clean;
  // u1's uplift lifts every station by 1 mm over its 60 s of slip (more
  // than 1 % of the largest wave anywhere) and keeps it there.
  for (std::size_t p = 0; p < db.points.size(); ++p)
    for (std::size_t i = 0; i < db.nt(); ++i) db.series(0, p)[i] += float(1e-3 * std::min(db.time[i], 60.0) / 60.0);
  // A fifth unit far away: a few micrometres of uplift and of wave.
  db.units.push_back("far");
  db.subfaults.push_back({50.0, 158.0, 5000, 190, 12, 90, 100000, 50000, 1, 0});
  db.subfault_unit.push_back(4);
  db.unit_moment.push_back(db.unit_moment[0]);
  db.eta.resize(5 * db.points.size() * db.nt());
  for (std::size_t p = 0; p < db.points.size(); ++p)
    for (std::size_t i = 0; i < db.nt(); ++i) {
      const double x = (db.time[i] - 5000) / 300;
      db.series(4, p)[i] = float(3e-6 * (db.time[i] > 0) + 1e-6 * std::exp(-x * x));
    }
  for (std::size_t p = 0; p < db.points.size(); ++p) {
    const double wave = forecast::earliest_arrival(clean, p);
    EXPECT_GT(wave, 600.0) << db.points[p];
    EXPECT_NEAR(forecast::earliest_arrival(db, p), wave, 20.0) << db.points[p];
  }
  // And the inversion of records of the true weights still finds them.
  testing_support::scratch_dir dir;
  write_records(dir, db, {2.0, 0.0, 1.0, 3.5, 0.0}, 0.0, 1, 5);
  const auto inv = forecast::invert(db, forecast::read_records(dir / "records.txt"), plain);
  EXPECT_NEAR(inv.model.slip[0], 2.0, 1e-3);
  EXPECT_NEAR(inv.model.slip[3], 3.5, 1e-3);
  for (const auto& s : inv.stations) EXPECT_GT(s.window_from, 600.0) << s.name;
}

// --near: only the units whose patch centre lies within the radius take
// part; the others keep weight 0, and the windows open with the arrivals of
// the units taking part.
TEST(Recovery, NearFitsOnlyTheUnitsAroundTheEpicentre) {
  const auto db = synthetic();
  testing_support::scratch_dir dir;
  write_records(dir, db, {0.0, 0.0, 1.0, 3.5}, 0.0, 1, 5);
  const auto records = forecast::read_records(dir / "records.txt");
  // The patch centres lie 50 km along the strike (190) and 24 km down dip
  // from the reference points, which are 100 km apart: 40.26 N 143.67 E lies
  // within 10 km of u4's centre, about 100 km from u3's and 200 km from u2's.
  forecast::invert_options o = plain;
  o.near = forecast::near_point{40.26, 143.67, 150};
  EXPECT_EQ(forecast::units_near(db, *o.near), (std::vector<bool>{false, false, true, true}));
  const auto inv = forecast::invert(db, records, o);
  EXPECT_EQ(inv.model.slip[0], 0.0);
  EXPECT_EQ(inv.model.slip[1], 0.0);
  EXPECT_NEAR(inv.model.slip[2], 1.0, 1e-4);
  EXPECT_NEAR(inv.model.slip[3], 3.5, 1e-4);
  const std::vector<bool> use{false, false, true, true};
  for (std::size_t k = 0; k < inv.stations.size(); ++k)
    EXPECT_EQ(inv.stations[k].window_from, forecast::earliest_arrival(db, k, use)) << inv.stations[k].name;
  forecast::write_inversion(dir / "out", db, inv, o);
  const std::string cntl = testing_support::read_file(dir / "out" / "cntl.txt");
  EXPECT_NE(cntl.find("\n2\n"), std::string::npos) << cntl;  // two subfaults
  EXPECT_NE(testing_support::read_file(dir / "out" / "source.txt").find("near 40.26,143.67,150 (2 of 4 units)"),
            std::string::npos);
  o.near->km = 20;
  o.near->lat = 30;
  EXPECT_NE(testing_support::message_of([&] { forecast::invert(db, records, o); }).find("--near 30,143.67,20: no unit"),
            std::string::npos);
}

TEST(Recovery, BadInputsAreRefusedNamingTheFile) {
  testing_support::scratch_dir dir;
  const auto db = synthetic();
  testing_support::write_text(dir / "r.txt", "1 0.1\n2 0.2\n");
  struct bad {
    const char* list;
    const char* message;
  };
  for (const bad& c : {bad{"A 36 148\n", "list.txt: line 1: expected 'NAME lat lon FILE'"},
                       bad{"A 36 148 r.txt\nA 37 148 r.txt\n", "list.txt: line 2: station A is listed twice"},
                       bad{"A 36 148 missing.txt\n", "missing.txt: cannot open"},
                       bad{"# none\n", "list.txt: lists no record"}}) {
    testing_support::write_text(dir / "list.txt", c.list);
    EXPECT_NE(testing_support::message_of([&] { forecast::read_records(dir / "list.txt"); }).find(c.message),
              std::string::npos)
        << c.list;
  }
  testing_support::write_text(dir / "list.txt", "Z 36 148 r.txt\n");
  EXPECT_NE(testing_support::message_of([&] { forecast::invert(db, forecast::read_records(dir / "list.txt"), plain); })
                .find("station Z"),
            std::string::npos);
  testing_support::write_text(dir / "w.csv", "unit,slip_m\nu1,1\nu3,2\n");
  EXPECT_NE(testing_support::message_of([&] { forecast::read_weights(dir / "w.csv", db); })
                .find("w.csv: line 3: unit u3 is not unit 2 of the database (u2)"),
            std::string::npos);
  testing_support::write_text(dir / "w.csv", "unit,slip_m\nu1,-1\n");
  EXPECT_NE(testing_support::message_of([&] { forecast::read_weights(dir / "w.csv", db); }).find("slip >= 0"),
            std::string::npos);
}

}  // namespace
