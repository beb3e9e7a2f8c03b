// The elastic Earth's delay as a phase correction of the unit series, per
// frequency (the method of Watada et al. 2014, JGR Solid Earth 119).
//
// A rigid-Earth long-wave model carries every frequency at c0 = sqrt(g h).
// On the real Earth the elastic loading of the sea floor, the
// compressibility of sea water and the self-gravitation of ocean and Earth
// slow a wave of period P to c(P) = c0 (1 - delta(P)), delta a fraction of
// a per cent that depends on the period.  Over a path that the model crosses
// in T seconds the wave then arrives later by
//
//   dt(P) = T (c0 / c(P) - 1) = T delta / (1 - delta),
//
// so the correction multiplies each unit series' spectrum by
// exp(-i omega dt(P)): a delay of each frequency by its own time.  T is the
// unit's own travel time to the point (its arrival there, windows.h, less
// its start); the correction thus grows along the path, as the delay does.
//
// The dispersion delta(P) is an input table, `PERIOD_S DELAY_PCT` lines
// ('#' comments), periods ascending: this program carries no curve of its
// own.  Between the periods of the table delta is linear in log period;
// beyond its ends it is held at the end values.  A table of one line is a
// delay equal at every period: each series shifted by T delta / (1 - delta).
//
// Numerics: the series (on the database's 10 s samples) is extended by its
// mirror image to twice its length, and by its first value (the sea at
// rest) up to a length of the factors 2, 3 and 5, so that the periodic
// signal the discrete transform sees has no jump (a jump would ring through
// the whole record once delayed); transformed with Eigen's FFT, each
// frequency delayed, and transformed back, the first part is the corrected
// series.  A delay moves the sea at rest of the padding into the start,
// never the mirrored tail, as long as it is shorter than the record.  A
// series with a dry sample (NaN: coastal cells) is left as it is.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace forecast {

struct database;

struct dispersion_table {
  std::string source;              // the file it came from (for the records of the run)
  std::vector<double> period_s;    // ascending, > 0
  std::vector<double> delay_pct;   // delta (%) at each period, 0 <= delta < 50

  bool empty() const { return period_s.empty(); }
  // delta (%) at a period: linear in log period, held beyond the ends.
  double delay_pct_at(double period) const;
};

// The table of a file; a line that is not two numbers, a period not above
// the one before, or a delay outside [0, 50) % is refused naming the file
// and the line.
dispersion_table read_dispersion(const std::filesystem::path& file);

// One series sampled every dt seconds, each frequency delayed by
// T delta(P) / (1 - delta(P)) (nothing for T <= 0 or an empty table).
void phase_correct(std::vector<double>& series, double dt, double travel_time, const dispersion_table& table);

// Every finite series of the database corrected, each by its unit's travel
// time to its point (nothing for an empty table); with `points`, only the
// series at those points (the stations of an inversion), with `units` only
// those of the units marked (the units with slip, for a prediction).
void apply_phase_correction(database& db, const dispersion_table& table, const std::vector<std::size_t>& points = {},
                            const std::vector<bool>& units = {});

}  // namespace forecast
