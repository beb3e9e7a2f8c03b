// Rupture delays, damping rules, the leading-wave window and the elastic
// Earth's delay, on the made-up database of four units and five stations.
#include <gtest/gtest.h>

#include <cmath>

#include "forecast/invert.h"
#include "forecast/predict.h"
#include "forecast/units.h"
#include "forecast/tests/synthetic.h"
#include "tests/test_support.h"

namespace {

using forecast::slip_model;

// A late unit is found at its delay: records of u3 starting 60 s late (and
// u4 on time) give its slip back at 60 s and nothing at the other delays.
TEST(Delays, ALateUnitIsFoundAtItsDelay) {
  const auto db = forecast::testing::synthetic();
  slip_model truth;
  truth.delays = {0, 30, 60, 90};
  truth.slip.assign(db.units.size() * 4, 0.0);
  truth.at(2, 2) = 1.0;
  truth.at(3, 0) = 3.5;
  testing_support::scratch_dir dir;
  forecast::testing::write_records(dir, db, truth, 0.0, 1, 5);
  auto o = forecast::invert_options::plain();
  o.delays = truth.delays;
  const auto inv = forecast::invert(db, forecast::read_records(dir / "records.txt"), o);
  for (std::size_t u = 0; u < db.units.size(); ++u)
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(inv.model.at(u, k), truth.at(u, k), 2e-3) << db.units[u] << " " << k;
  // The slip model goes to weights.csv and cntl.txt (the delay as the patch's start) and back.
  forecast::write_inversion(dir / "out", db, inv, o);
  const slip_model back = forecast::read_weights(dir / "out" / "weights.csv", db);
  EXPECT_EQ(back.delays, truth.delays);
  const auto p0 = forecast::predict_series(db, inv.model, 0), p1 = forecast::predict_series(db, back, 0);
  for (std::size_t i = 0; i < p0.size(); ++i) ASSERT_NEAR(p0[i], p1[i], 1e-5) << i;
  const std::string cntl = testing_support::read_file(dir / "out" / "cntl.txt");
  EXPECT_NE(cntl.find(" 60\n"), std::string::npos) << cntl;
  // A shifted series is the unit's own, later: no new run.
  const auto shifted = forecast::predict_series(db, truth, 1);
  for (std::size_t i = 6; i < db.nt(); ++i)
    ASSERT_NEAR(shifted[i], 1.0 * db.series(2, 1)[i - 6] + 3.5 * db.series(3, 1)[i], 1e-6) << i;
}

// A rupture front from u1's patch centre at 1.7 km/s reaches the centres of
// u2, u3 and u4, about 100, 200 and 300 km away, after 59, 118 and 177 s:
// their own starts are 60, 120 and 180 s.  Records of u3 slipping 30 s after
// the front reaches it and u4 as it does (made as slip at those times after
// origin, without a front) give the slip back in those windows, and the
// weights file, cntl.txt and the prediction carry the starts.
TEST(Delays, AUnitStartsWhenTheFrontReachesIt) {
  const auto db = forecast::testing::synthetic();
  slip_model truth;
  truth.delays = {150, 180};
  truth.slip = {0, 0, 0, 0, 1.0, 0, 0, 3.5};
  testing_support::scratch_dir dir;
  forecast::testing::write_records(dir, db, truth, 0.0, 1, 5);
  auto o = forecast::invert_options::plain();
  o.delays = {0, 30, 60};
  const forecast::geo_point epicentre = forecast::patch_centre(db.subfaults[0]);
  o.front = forecast::rupture_front{epicentre.lat, epicentre.lon, 1.7};
  const auto inv = forecast::invert(db, forecast::read_records(dir / "records.txt"), o);
  EXPECT_EQ(inv.model.start, (std::vector<double>{0, 60, 120, 180}));
  for (std::size_t u = 0; u < db.units.size(); ++u)
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(inv.model.at(u, k), u == 2 && k == 1 ? 1.0 : u == 3 && k == 0 ? 3.5 : 0.0, 2e-3)
          << db.units[u] << " " << k;
  forecast::write_inversion(dir / "out", db, inv, o);
  const std::string weights = testing_support::read_file(dir / "out" / "weights.csv");
  EXPECT_NE(weights.find("\nu3,150,"), std::string::npos) << weights;
  EXPECT_NE(weights.find("\nu4,240,0\n"), std::string::npos) << weights;
  EXPECT_NE(testing_support::read_file(dir / "out" / "cntl.txt").find(" 150\n"), std::string::npos);
  EXPECT_NE(testing_support::read_file(dir / "out" / "source.txt").find("rupture_front"), std::string::npos);
  const slip_model back = forecast::read_weights(dir / "out" / "weights.csv", db);
  for (std::size_t p = 0; p < db.points.size(); ++p) {
    const auto want = forecast::predict_series(db, truth, p), got = forecast::predict_series(db, back, p);
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-5) << db.points[p] << " " << i;
  }
}

// A unit's own start: its patch centre's distance from the epicentre over
// the front's speed, to the nearest 10 s, halves up; of a unit of several
// patches, the nearest.
TEST(Delays, FrontStartsAreRoundedToTheSamples) {
  struct c {
    const char* name;
    double km;     // the epicentre's distance from u1's patch centre
    double speed;  // km/s
    double start;  // u1's own start, s
    bool second_patch_at_epicentre = false;
  };
  for (const c& k : {c{"at_the_epicentre", 0, 2, 0}, c{"just_below_a_half", 14.99, 1, 10},
                     c{"just_above_a_half", 15.01, 1, 20}, c{"slower", 15.01, 0.5, 30}, c{"far", 251, 2, 130},
                     c{"nearest_of_two_patches", 251, 2, 0, true}}) {
    auto db = forecast::testing::synthetic();
    const forecast::geo_point centre = forecast::patch_centre(db.subfaults[0]);
    const forecast::geo_point e = forecast::move(centre, 100, k.km);
    if (k.second_patch_at_epicentre) {
      db.subfaults.push_back(db.subfaults[0]);
      db.subfault_unit.push_back(0);
      db.subfaults.back().lat += e.lat - centre.lat, db.subfaults.back().lon += e.lon - centre.lon;
    }
    const auto starts = forecast::front_starts(db, {e.lat, e.lon, k.speed});
    ASSERT_EQ(starts.size(), db.units.size()) << k.name;
    EXPECT_EQ(starts[0], k.start) << k.name;
  }
}

// Both rules pick one damping of the grid and keep the slip of noisy records
// near the truth, summed over each unit's delays.
TEST(Delays, DampingRulesPickFromTheGrid) {
  const auto db = forecast::testing::synthetic();
  testing_support::scratch_dir dir;
  forecast::testing::write_records(dir, db, slip_model::of({2.0, 0.0, 1.0, 3.5}), 0.005, 11);
  const auto records = forecast::read_records(dir / "records.txt");
  for (auto rule : {forecast::damping_rule::cross_validation, forecast::damping_rule::l_curve}) {
    forecast::invert_options o;
    o.window_s = 3600;
    o.rule = rule;
    const auto inv = forecast::invert(db, records, o);
    ASSERT_EQ(inv.trials.size(), 17u);
    EXPECT_EQ(inv.rule, rule);
    bool on_grid = false;
    for (const auto& t : inv.trials) on_grid |= t.damping == inv.damping;
    EXPECT_TRUE(on_grid);
    const double truth[4] = {2.0, 0.0, 1.0, 3.5};
    for (std::size_t u = 0; u < 4; ++u) EXPECT_NEAR(inv.model.unit_slip(u), truth[u], 0.25) << db.units[u];
  }
  // One fitted station leaves nothing to cross-validate on: the L-curve decides.
  forecast::invert_options o;
  o.rule = forecast::damping_rule::cross_validation;
  o.held_out = {"A", "B", "C", "D"};
  EXPECT_EQ(forecast::invert(db, records, o).rule, forecast::damping_rule::l_curve);
}

// Noise-free records of the slips 2, 0, 1 and 3.5 m, every 5 s, in dir.
std::vector<forecast::record> exact_records(const testing_support::scratch_dir& dir, const forecast::database& db) {
  forecast::testing::write_records(dir, db, slip_model::of({2.0, 0.0, 1.0, 3.5}), 0.0, 1, 5);
  return forecast::read_records(dir / "records.txt");
}

// One delay, a window of an hour, the fixed damping D = 0.3.
forecast::invert_options fixed_damping() {
  auto o = forecast::invert_options::plain();
  o.rule = forecast::damping_rule::fixed;
  o.damping = 0.3;
  return o;
}

// Smoothing draws neighbouring units' slips together: the units of the
// made-up database lie 100 km apart along one trench, each 100 km long, so
// each is its neighbours' neighbour; at one fixed damping the jumps between
// them shrink with smoothing, and the fit still follows the records.
TEST(Delays, SmoothingDrawsNeighboursTogether) {
  const auto db = forecast::testing::synthetic();
  testing_support::scratch_dir dir;
  const auto records = exact_records(dir, db);
  auto o = fixed_damping();
  const auto jumps = [&](bool smooth) {
    o.smoothing = smooth;
    const auto inv = forecast::invert(db, records, o);
    double j = 0;
    for (std::size_t u = 0; u + 1 < 4; ++u) j += std::fabs(inv.model.unit_slip(u) - inv.model.unit_slip(u + 1));
    for (const auto& s : inv.stations) EXPECT_GT(s.variance_reduction, 50.0) << s.name;
    return j;
  };
  const double damped = jumps(false), smoothed = jumps(true);
  EXPECT_LT(smoothed, 0.8 * damped) << "damped " << damped << ", smoothed " << smoothed;
}

// Smoothing along strike only: a pair of units one beside the other down dip
// is left free, a pair along strike smoothed as with all neighbours.  On the
// made-up database every pair lies along strike (strike 190, 100 km apart):
// `strike` is `on`.  With u2 moved down dip of u1 (53 km to the west, to the
// right of a strike of 190) and u3, u4 far from both, `strike` is `off`.
TEST(Delays, SmoothingAlongStrikeLeavesDownDipNeighboursFree) {
  struct layout {
    const char* name;
    bool down_dip;  // u2 beside u1 down dip, u3 and u4 far away
  };
  for (const layout& c : {layout{"along_strike", false}, layout{"down_dip", true}}) {
    auto db = forecast::testing::synthetic();
    if (c.down_dip) {
      db.subfaults[1].lat = db.subfaults[0].lat, db.subfaults[1].lon = db.subfaults[0].lon - 0.6;
      db.subfaults[2].lat = 42.0, db.subfaults[3].lat = 44.0;
    }
    testing_support::scratch_dir dir;
    const auto records = exact_records(dir, db);
    auto o = fixed_damping();
    const auto slips = [&](bool smooth, bool strike) {
      o.smoothing = smooth, o.along_strike = strike;
      return forecast::invert(db, records, o).model.slip;
    };
    const auto strike = slips(true, true), on = slips(true, false), off = slips(false, false);
    EXPECT_EQ(strike, c.down_dip ? off : on) << c.name;
    EXPECT_NE(on, off) << c.name;
  }
}

// Damping weighted by the units' moments: units of one size are damped as by
// slip; a unit of twice the moment per metre of slip (the same waves) is
// damped harder and takes less slip.
TEST(Delays, MomentWeightedDampingHoldsLargeUnitsBack) {
  auto db = forecast::testing::synthetic();
  testing_support::scratch_dir dir;
  const auto records = exact_records(dir, db);
  auto o = fixed_damping();
  const auto by_slip = forecast::invert(db, records, o);
  o.damp_moment = true;
  EXPECT_EQ(forecast::invert(db, records, o).model.slip, by_slip.model.slip);
  db.unit_moment[3] *= 2;
  const auto by_moment = forecast::invert(db, records, o);
  EXPECT_LT(by_moment.model.unit_slip(3), 0.95 * by_slip.model.unit_slip(3));
}

// Each station over the RMS of its record: the rows of G and of d are scaled
// alike, so records made from a slip model give it back; the weights are
// stated in source.txt.
TEST(Delays, StationsOverTheirRmsKeepAnExactFit) {
  const auto db = forecast::testing::synthetic();
  testing_support::scratch_dir dir;
  auto o = forecast::invert_options::plain();
  o.station_rms = true;
  const auto inv = forecast::invert(db, exact_records(dir, db), o);
  const double truth[4] = {2.0, 0.0, 1.0, 3.5};
  for (std::size_t u = 0; u < 4; ++u) EXPECT_NEAR(inv.model.unit_slip(u), truth[u], 1e-3) << db.units[u];
  forecast::write_inversion(dir / "out", db, inv, o);
  EXPECT_NE(testing_support::read_file(dir / "out" / "source.txt").find("station_weight rms"), std::string::npos);
}

// The leading wave: from the arrival through one full period, whichever way
// the wave leads; to the series' end when the period is not complete.
TEST(Windows, TheLeadingWaveIsOnePeriod) {
  auto db = forecast::testing::synthetic();
  db.units.resize(1);
  db.subfaults.resize(1);
  db.subfault_unit.resize(1);
  db.eta.resize(db.points.size() * db.nt());
  const double pi = 3.14159265358979323846;
  const double ta[5] = {1000, 2000, 3000, 5000, 5800}, period = 900;
  for (std::size_t p = 0; p < db.points.size(); ++p)
    for (std::size_t i = 0; i < db.nt(); ++i) {
      const double x = (db.time[i] - ta[p]) / period;
      const double s = p == 1 ? -1 : 1;  // B: a leading trough
      db.series(0, p)[i] = float(x > 0 && x < 2 ? s * std::sin(2 * pi * x) * (x < 1 ? 1 : 0.5) : 0.0);
    }
  for (std::size_t p = 0; p < 4; ++p) {
    const auto w = forecast::leading_wave(db, p);
    EXPECT_NEAR(w.from, ta[p], 10.0) << db.points[p];
    EXPECT_NEAR(w.to, ta[p] + period, 10.0) << db.points[p];
  }
  EXPECT_EQ(forecast::leading_wave(db, 4).to, 6000.0);  // E: cut short by the end of the run
}

// The elastic Earth's delay: a stretch of the time axis, so a crest at T
// moves to T (1 + p/100).
TEST(Windows, TheElasticDelayStretchesTravelTimes) {
  auto db = forecast::testing::synthetic();
  const auto before = db;
  forecast::apply_elastic_delay(db, 1.0);
  for (std::size_t p = 0; p < db.points.size(); ++p) {
    const float* a = before.series(0, p);
    const float* b = db.series(0, p);
    const auto crest = [&](const float* g) { return db.time[std::size_t(std::max_element(g, g + db.nt()) - g)]; };
    EXPECT_NEAR(crest(b), 1.01 * crest(a), 10.0) << db.points[p];
    EXPECT_GT(crest(b), crest(a)) << db.points[p];
  }
  auto same = before;
  forecast::apply_elastic_delay(same, 0.0);  // nothing
  EXPECT_EQ(same.eta, before.eta);
}

TEST(Delays, WeightsFilesAreReadOrRefused) {
  const auto db = forecast::testing::synthetic();
  testing_support::scratch_dir dir;
  struct c {
    const char* name;
    const char* text;
    const char* message;  // empty: read
  };
  for (const c& k : {c{"older_form", "unit,slip_m\nu1,1\nu2,0\nu3,2\nu4,0\n", ""},
                     c{"delays", "# elastic_delay_pct 1\nunit,delay_s,slip_m\nu1,0,1\nu1,30,0\nu2,0,0\nu2,30,0\nu3,0,2\nu3,30,1\nu4,0,0\nu4,30,0\n", ""},
                     c{"own_starts", "unit,delay_s,slip_m\nu1,20,1\nu1,50,0\nu2,0,0\nu2,30,0\nu3,40,2\nu3,70,1\nu4,10,0\nu4,40,0\n", ""},
                     c{"delay_out_of_order", "unit,delay_s,slip_m\nu1,0,1\nu1,30,0\nu2,30,0\nu2,0,0\n", "line 5: delay 0 s"},
                     c{"start_off_the_samples", "unit,delay_s,slip_m\nu1,0,1\nu1,30,0\nu2,5,0\nu2,35,0\nu3,0,0\nu3,30,0\nu4,0,0\nu4,30,0\n",
                       "unit u2 starts at 5 s: not a whole multiple"},
                     c{"delay_twice", "unit,delay_s,slip_m\nu1,0,1\nu1,0,0\n", "line 3: unit u1 lists delay 0 s twice"},
                     c{"delay_off_the_samples", "unit,delay_s,slip_m\nu1,0,1\nu1,15,0\nu2,0,0\nu2,15,0\nu3,0,0\nu3,15,0\nu4,0,0\nu4,15,0\n", "delay 15 s"},
                     c{"too_few", "unit,delay_s,slip_m\nu1,0,1\n", "gives 1 weights for 4 units"},
                     c{"bad_header", "unit,weight\n", "line 1: expected the header"},
                     c{"phase_line_short", "# phase_correction d.txt\n# phase_delay_pct 300\nunit,slip_m\nu1,1\n",
                       "line 2: expected '# phase_delay_pct PERIOD_S PCT'"},
                     c{"phase_periods_descending", "# phase_delay_pct 600 1\n# phase_delay_pct 300 1\nunit,slip_m\n",
                       "line 2: expected '# phase_delay_pct PERIOD_S PCT', periods ascending"}}) {
    testing_support::write_text(dir / "w.csv", k.text);
    if (*k.message == 0) {
      const slip_model m = forecast::read_weights(dir / "w.csv", db);
      const bool own = std::string(k.name) == "own_starts";
      EXPECT_EQ(m.unit_slip(2), std::string(k.name) == "delays" || own ? 3.0 : 2.0) << k.name;
      // Each unit's start its first delay, the delays from 0.
      EXPECT_EQ(m.start, (own ? std::vector<double>{20, 0, 40, 10} : std::vector<double>{})) << k.name;
      if (own) {
        EXPECT_EQ(m.delays, (std::vector<double>{0, 30}));
      }
      EXPECT_EQ(m.elastic_delay_pct, std::string(k.name) == "delays" ? 1.0 : 0.0) << k.name;
    } else {
      EXPECT_NE(testing_support::message_of([&] { forecast::read_weights(dir / "w.csv", db); }).find(k.message),
                std::string::npos)
          << k.name << ": " << testing_support::message_of([&] { forecast::read_weights(dir / "w.csv", db); });
    }
  }
}

}  // namespace
