// The elastic Earth's delay as a phase correction per frequency
// (forecast/phase.h): against the exact delayed pulse, against the inverse
// Fourier integral of a dispersed one, on the database's series, through an
// inversion and its weights file, and the tables refused.
#include <gtest/gtest.h>

#include <cmath>

#include "forecast/invert.h"
#include "forecast/phase.h"
#include "forecast/tests/synthetic.h"
#include "forecast/windows.h"
#include "tests/test_support.h"

namespace {

using forecast::dispersion_table;

constexpr double dt = 10;  // the database's sampling, s

// A Gaussian pulse of width sigma centred at t0, sampled every dt to `end`.
std::vector<double> pulse(double t0, double sigma, double end) {
  std::vector<double> s;
  for (double t = 0; t <= end; t += dt) s.push_back(std::exp(-0.5 * (t - t0) * (t - t0) / (sigma * sigma)));
  return s;
}

// The pulse at time t after each frequency f is delayed by delay(f): the
// inverse Fourier integral of its exact transform sigma sqrt(2 pi)
// exp(-2 pi^2 sigma^2 f^2) exp(-2 pi i f (t0 + delay)), by the midpoint rule
// far past the band the pulse holds.
template <class Delay>
double dispersed(double t, double t0, double sigma, Delay delay) {
  const double pi = std::acos(-1.0), df = 1e-6;
  double sum = 0;
  for (double f = df / 2; f < 5 / sigma; f += df)
    sum += std::exp(-2 * pi * pi * sigma * sigma * f * f) * std::cos(2 * pi * f * (t - t0 - delay(f)));
  return 2 * sigma * std::sqrt(2 * pi) * sum * df;
}

// A delay equal at every period shifts the pulse by T delta / (1 - delta),
// also by a fraction of a sample, and leaves the start at rest.
TEST(PhaseCorrection, AnEqualDelayShiftsThePulse) {
  const dispersion_table flat{"flat", {1000}, {1.0}};
  const double travel = 4000, shift = travel * 0.01 / 0.99;  // 40.40 s
  std::vector<double> s = pulse(4000, 300, 10800);
  forecast::phase_correct(s, dt, travel, flat);
  const std::vector<double> exact = pulse(4000 + shift, 300, 10800);
  for (std::size_t i = 0; i < s.size(); ++i) ASSERT_NEAR(s[i], exact[i], 1e-6) << "t = " << double(i) * dt;
  // No correction: no travel time, or no table.
  std::vector<double> same = pulse(4000, 300, 10800);
  forecast::phase_correct(same, dt, 0, flat);
  forecast::phase_correct(same, dt, travel, dispersion_table{});
  EXPECT_EQ(same, pulse(4000, 300, 10800));
}

// A delay that grows with the period disperses the pulse as the exact
// inverse transform does, to 1e-4 of its height; its peak comes late, but
// not as late as the longest periods' delay.
TEST(PhaseCorrection, ADispersiveDelayMatchesTheFourierIntegral) {
  // A smooth curve from 0.2 % at short periods to 2 % at long ones (kinks
  // would ring far along the record, and its periodic images with them).
  dispersion_table curve{"curve", {}, {}};
  for (int k = 0; k <= 30; ++k) {
    const double period = 100 * std::pow(10.0, k / 10.0);
    curve.period_s.push_back(period);
    curve.delay_pct.push_back(1.1 + 0.9 * std::tanh(std::log(period / 1000)));
  }
  const double travel = 5000, t0 = 3000, sigma = 200;
  std::vector<double> s = pulse(t0, sigma, 10800);
  forecast::phase_correct(s, dt, travel, curve);
  const auto delay = [&](double f) {
    const double d = curve.delay_pct_at(1 / f) / 100;
    return travel * d / (1 - d);
  };
  std::size_t peak = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i % 5 == 0) {
      ASSERT_NEAR(s[i], dispersed(double(i) * dt, t0, sigma, delay), 1e-4) << "t = " << double(i) * dt;
    }
    if (s[i] > s[peak]) peak = i;
  }
  EXPECT_GT(double(peak) * dt, t0);
  EXPECT_LT(double(peak) * dt, t0 + travel * 0.02 / 0.98);
}

TEST(PhaseCorrection, TheTableIsLinearInLogPeriodAndHeldBeyondItsEnds) {
  const dispersion_table t{"t", {100, 1000, 10000}, {0.5, 1.0, 3.0}};
  struct c {
    const char* name;
    double period, pct;
  };
  for (const c& k : {c{"below_the_first", 10, 0.5}, c{"at_the_first", 100, 0.5}, c{"mid_first_decade", std::sqrt(1e5), 0.75},
                     c{"at_a_node", 1000, 1.0}, c{"mid_second_decade", std::sqrt(1e7), 2.0},
                     c{"beyond_the_last", 1e6, 3.0}})
    EXPECT_NEAR(t.delay_pct_at(k.period), k.pct, 1e-12) << k.name;
}

// On the database: each unit's series delayed by its own travel time to the
// point (its arrival there), so the crests move by 1 % of it; a dry series
// stays as it was.
TEST(PhaseCorrection, EachSeriesIsDelayedByItsOwnTravelTime) {
  auto db = forecast::testing::synthetic();
  db.series(1, 2)[300] = NAN;
  const auto before = db;
  forecast::apply_phase_correction(db, {"flat", {1000}, {1.0}});
  for (std::size_t u = 0; u < db.units.size(); ++u)
    for (std::size_t p = 0; p < db.points.size(); ++p) {
      const float* a = before.series(u, p);
      const float* b = db.series(u, p);
      if (u == 1 && p == 2) {
        EXPECT_TRUE(std::equal(a, a + db.nt(), b, [](float x, float y) { return x == y || (x != x && y != y); }));
        continue;
      }
      const auto crest = [&](const float* g) { return db.time[std::size_t(std::max_element(g, g + db.nt()) - g)]; };
      double top = 0;
      for (std::size_t i = 0; i < db.nt(); ++i) top = std::max(top, std::fabs(double(a[i])));
      const double travel = forecast::unit_arrival(before, u, p, 0.01 * top);
      EXPECT_NEAR(crest(b) - crest(a), travel / 99, 10.0) << db.units[u] << " " << db.points[p];
    }
}

// Records made with the corrected series give the slip back through an
// inversion with the same table, whose weights file carries it, so that the
// prediction corrects alike.
TEST(PhaseCorrection, TheInversionAndItsWeightsCarryTheTable) {
  const auto db = forecast::testing::synthetic();
  auto corrected = db;
  const dispersion_table curve{"curve.txt", {300, 3000}, {0.2, 2.0}};
  forecast::apply_phase_correction(corrected, curve);
  const auto truth = forecast::slip_model::of({2, 0, 1, 3.5});
  testing_support::scratch_dir dir;
  forecast::testing::write_records(dir, corrected, truth, 0.0, 1, 5);
  auto o = forecast::invert_options::plain();
  o.phase = curve;
  const auto inv = forecast::invert(db, forecast::read_records(dir / "records.txt"), o);
  for (std::size_t u = 0; u < 4; ++u) EXPECT_NEAR(inv.model.at(u, 0), truth.at(u, 0), 2e-3) << db.units[u];
  forecast::write_inversion(dir / "out", db, inv, o);
  const auto back = forecast::read_weights(dir / "out" / "weights.csv", db);
  EXPECT_EQ(back.phase.source, "curve.txt");
  EXPECT_EQ(back.phase.period_s, curve.period_s);
  EXPECT_EQ(back.phase.delay_pct, curve.delay_pct);
  EXPECT_NE(testing_support::read_file(dir / "out" / "source.txt").find("phase_correction curve.txt (2 periods)"),
            std::string::npos);
}

TEST(PhaseCorrection, TablesAreReadOrRefused) {
  testing_support::scratch_dir dir;
  struct c {
    const char* name;
    const char* text;
    const char* message;  // empty: read
  };
  for (const c& k : {c{"two_lines", "# period_s delay_pct\n300 0.2\n3000 2 # comment\n", ""},
                     c{"one_field", "300\n", "line 1: expected 'PERIOD_S DELAY_PCT', found '300'"},
                     c{"not_a_number", "300 0.2\n600 much\n", "line 2: expected 'PERIOD_S DELAY_PCT'"},
                     c{"descending", "600 0.2\n300 0.3\n", "line 2: period 300 s: periods are positive and ascending"},
                     c{"zero_period", "0 0.2\n", "line 1: period 0 s"},
                     c{"negative_delay", "300 -0.1\n", "line 1: delay -0.1 %"},
                     c{"empty", "# nothing\n", "lists no 'PERIOD_S DELAY_PCT' line"}}) {
    testing_support::write_text(dir / "d.txt", k.text);
    if (*k.message == 0) {
      const auto t = forecast::read_dispersion(dir / "d.txt");
      EXPECT_EQ(t.period_s, (std::vector<double>{300, 3000})) << k.name;
      EXPECT_EQ(t.delay_pct, (std::vector<double>{0.2, 2})) << k.name;
    } else {
      const std::string m = testing_support::message_of([&] { forecast::read_dispersion(dir / "d.txt"); });
      EXPECT_NE(m.find(k.message), std::string::npos) << k.name << ": " << m;
      EXPECT_NE(m.find("d.txt"), std::string::npos) << k.name << ": " << m;
    }
  }
  const std::string m = testing_support::message_of([&] { forecast::read_dispersion(dir / "missing.txt"); });
  EXPECT_NE(m.find("missing.txt"), std::string::npos) << m;
}

}  // namespace
