// Where a station's fit looks: the units' earliest arrival there, and the
// leading wave from that arrival through its first full period.
//
// A unit's arrival is the first time at which its series departs from the
// level it had when its slip ended (the static uplift of the sea floor is no
// wave) by 1 % of the largest height of any of the units at the station.
//
// The leading wave: the reference series, the sum of the units taking part
// at 1 m each, from the earliest arrival: its first excursion (up for a
// leading crest, down for a leading trough), through the zero crossing
// after it and the opposite excursion, to the zero crossing that completes
// the period.  The window ends there, or at the end of the series when the
// period is not complete by then (unit runs of the fixed grid's 6000 s cut
// it short at the far buoys of 2011; a run file's 3 hours do not).
#pragma once

#include <vector>

#include "forecast/database.h"

namespace forecast {

// The units' earliest arrival at a point (NaN if no unit reaches it), of all
// units or of those marked in `use`.
double earliest_arrival(const database& db, std::size_t point, const std::vector<bool>& use = {});

// The time at which unit u's series at a point first departs from the level
// it had when its slip ended by `threshold` (m); NaN if it never does.
double unit_arrival(const database& db, std::size_t unit, std::size_t point, double threshold);

struct time_window {
  double from = 0, to = 0;  // s after origin
};

// The leading wave at a point, of all units or of those marked in `use`
// (from = to = NaN if no unit reaches it).
time_window leading_wave(const database& db, std::size_t point, const std::vector<bool>& use = {});

}  // namespace forecast
