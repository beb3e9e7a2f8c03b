// The slip the inversion finds and the prediction adds up: every unit may
// slip at several start delays after its own start, each delay with a slip
// of its own.  A unit's own start is 0 (the origin), or with a rupture
// front the time the front reaches the unit (invert.h), a whole multiple
// of the sampling interval too.  The long-wave equations do not change in time, so a unit that
// starts tau seconds later gives its stored series shifted by tau, and the
// delays need no new runs: delay k reads the unit's series tau_k earlier
// (zero before tau_k, as the sea is at rest before the unit slips).  The
// delays are whole multiples of the database's sampling interval, so the
// shift moves samples and interpolates nothing.
//
// The elastic Earth's delay (an opt-in correction of the unit series): a
// rigid-Earth long-wave model runs the tsunami a little too fast.  The
// elastic loading of the sea floor, the compressibility of sea water and the
// self-gravitation of ocean and Earth slow the long waves by about 1 % over
// the periods of a leading wave (Tsai et al. 2013, GRL 40; Watada et al.
// 2014, JGR 119), so observed crests come late by about 1 % of the travel
// time.  The correction here is the simplest form of it, a travel-time
// scaling: every unit series is stretched in time about the origin by
// 1 + p/100, eta'(t) = eta(t / (1 + p/100)), linear between samples.  An
// arrival at T moves to T (1 + p/100), and the period grows by the same
// factor (which the frequency-dependent correction of Watada et al. would
// not do: it delays the shorter periods more).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "forecast/database.h"
#include "forecast/phase.h"

namespace forecast {

struct slip_model {
  std::vector<double> delays{0.0};  // s after each unit's own start
  std::vector<double> start;        // s after origin: each unit's own start; empty: 0 for every unit
  std::vector<double> slip;         // m, [unit * delays.size() + delay]
  double elastic_delay_pct = 0;     // the travel-time scaling the series were fitted with
  dispersion_table phase;           // the phase correction they were fitted with (phase.h; empty: none)

  std::size_t nd() const { return delays.size(); }
  double at(std::size_t unit, std::size_t delay) const { return slip[unit * nd() + delay]; }
  double& at(std::size_t unit, std::size_t delay) { return slip[unit * nd() + delay]; }
  // The unit's own start, and the time after origin at which its delay k begins.
  double start_of(std::size_t unit) const { return start.empty() ? 0.0 : start[unit]; }
  double begins(std::size_t unit, std::size_t delay) const { return start_of(unit) + delays[delay]; }
  // The unit's slip summed over its delays.
  double unit_slip(std::size_t unit) const;
  // A model of one delay (0) with the given slip per unit.
  static slip_model of(const std::vector<double>& slip_per_unit);
};

// The delays as whole numbers of samples; refuses a delay that is negative,
// not a multiple of the sampling interval, or listed twice.
std::vector<std::size_t> delay_steps(const std::vector<double>& delays, const std::string& what);

// Stretches every series of the database in time about the origin by
// 1 + pct/100 (nothing for 0).
void apply_elastic_delay(database& db, double pct);

// The predicted series at a point: the sum over units and delays of the slip
// times the unit's series shifted by its own start plus the delay.
std::vector<double> predict_series(const database& db, const slip_model& m, std::size_t point);

// The moment (N m) of the model: rigidity x area x the slip of each unit
// summed over its delays.
double model_moment(const database& db, const slip_model& m);

// weights.csv: "unit,delay_s,slip_m", one row per unit and delay in the
// database's order (delay_s: the time after origin at which the delay
// begins, its own start plus the delay), after a comment line
// "# elastic_delay_pct P" and, with
// a phase correction, its table as "# phase_delay_pct PERIOD_S PCT" lines
// after "# phase_correction FILE", so that the prediction corrects alike.
void write_weights(const std::filesystem::path& file, const database& db, const slip_model& m);
// weights.csv read back (also the older "unit,slip_m", one delay of 0; a
// file without phase lines has no correction); the units must be the
// database's, in its order, and each list the first unit's delays in their
// order, all moved by one start of its own (0 without a rupture front).
// Where the units' starts differ, each unit's start is its first delay and
// the delays begin at 0.
slip_model read_weights(const std::filesystem::path& file, const database& db);

}  // namespace forecast
