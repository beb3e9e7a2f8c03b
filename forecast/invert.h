// Inversion of observed records (records.h) for the slip of the unit
// sources at their start delays (slip.h).
//
// Units: all of the database, or with `near` only those whose patch centre
// lies within near.km of the epicentre (the others keep slip 0), as a
// warning centre picks the units around the epicentre that seismology gives.
//
// Starts: every unit's delays count from the origin, or with `front` from
// the time a rupture front spreading from the epicentre at a constant speed
// reaches the unit (front_starts), as multiple-time-window inversions of
// great earthquakes let each subfault slip in windows that open when the
// rupture reaches it.  The fitting windows are the same either way.
//
// Windows: at each station the fit uses its leading wave (windows.h), or with
// window_s > 0 the samples from the units' earliest arrival there for
// window_s seconds; and only samples recorded up to `until_s` after origin.
//
// Fit: non-negative slips x, one per unit taking part and delay, minimising
// |G x - d|^2 + lambda^2 (|x|^2 + |S x|^2), with lambda = D x the largest
// column norm of G and S x the differences of the slip at each delay between
// neighbouring units (patch centres closer than 1.25 times the larger
// patch's longer side) along strike, `along_strike` (the default: the rows
// down dip take their own slip), or with it off between all neighbours:
// damping and smoothing of equal weight, or with `smoothing` off damping
// alone, |x|^2.  Two opt-in forms (docs/forecast.md, "Ablation"):
// `damp_moment` damps |W x|^2 in place of |x|^2, W the units' moments per
// metre of slip over their mean (the larger, deeper patches damped more);
// `station_rms` divides each fitted station's rows of G and d by the RMS of
// its observed samples, so that every buoy weighs alike whatever the height
// of its wave (the weights are positive: the slips stay non-negative).
// The damping D is given, or chosen from the grid 10^(-k/4),
// k = 0..16 (1 to 1e-4), by one of two stated rules (the L-curve by default):
//   L-curve           the corner of the curve (log |G x - d|, log of the
//                     norm) over the grid, each axis scaled to [0, 1]: the
//                     trial farthest from the chord through its two ends.
//   cross-validation  each fitted station in turn is left out, the others
//                     fitted, and the left-out one predicted; D minimises the
//                     sum over stations of |G_s x - d_s|^2 / |d_s|^2 (each
//                     station weighs alike, whatever its wave's height).  It
//                     needs two fitted stations with data; with fewer the
//                     L-curve decides.  With four buoys of 2011 it picks the
//                     strongest damping of the grid (docs/forecast.md).
// The columns of one unit at neighbouring delays differ little, and without
// damping the fit spreads slip over them to follow the noise; D = 0 is plain
// NNLS (Lawson and Hanson, forecast/nnls.cpp).
//
// Per station, fitted or held out, over its whole window (with --until also
// the part not yet recorded: how well the leading wave is forecast), and the
// count of samples fitted:
//   variance reduction  1 - sum (d - p)^2 / sum d^2, in %
//   peak ratio          largest predicted / largest observed height in the window
//   RMS                 of d - p, m
//   arrival error       predicted minus observed arrival, where the arrival is
//                       the first sample of the window that reaches 25 % of the
//                       window's largest absolute value
//   crest error         time of the largest predicted height in the window
//                       minus that of the largest observed one, s and % of the
//                       observed crest's time after origin
#pragma once

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "forecast/database.h"
#include "forecast/phase.h"
#include "forecast/records.h"
#include "forecast/slip.h"
#include "forecast/windows.h"

namespace forecast {

struct near_point {
  double lat = 0, lon = 0, km = 0;
};

// A rupture front: from the epicentre (degrees) at speed_km_s along the surface.
struct rupture_front {
  double lat = 0, lon = 0, speed_km_s = 0;
};

enum class damping_rule { fixed, cross_validation, l_curve };

struct invert_options {
  std::optional<near_point> near;  // only the units near the epicentre
  double until_s = INFINITY;
  double window_s = 0;  // > 0: a window of this length from the arrival; 0: the leading wave
  std::vector<double> delays = {0, 30, 60, 90, 120, 150, 180};
  std::optional<rupture_front> front;  // the delays count from the front's arrival at each unit
  damping_rule rule = damping_rule::l_curve;
  double damping = 0;  // D of the fixed rule
  bool smoothing = true;  // also smooth the slip between neighbouring units
  bool along_strike = true;   // smooth only between neighbours along strike (down-dip neighbours free)
  bool damp_moment = false;   // damp each unit's slip weighted by its moment per metre of slip
  bool station_rms = false;   // each fitted station's rows divided by the RMS of its observed window
  double elastic_delay_pct = 0;
  dispersion_table phase;  // the elastic Earth's delay per frequency (phase.h); empty: none
  std::vector<std::string> held_out;  // stations left out of the fit

  // One delay, a fixed window of an hour, no damping: plain NNLS.
  static invert_options plain();
};

struct station_fit {
  std::string name;
  bool fitted = true;
  int samples = 0;
  double window_from = 0, window_to = 0;
  double variance_reduction = 0, peak_ratio = 0, rms = 0, arrival_error = 0;
  double crest_error = 0, crest_error_pct = 0;
};

// One damping of the grid: D, the misfit |G x - d|, the norm
// sqrt(|x|^2 + |S x|^2) (|x| without smoothing) and the
// cross-validation score (NaN when not computed).
struct damping_trial {
  double damping = 0, misfit = 0, norm = 0, score = NAN;
};

struct inversion {
  slip_model model;
  std::size_t units_fitted = 0;  // the units taking part (all, or those near)
  std::vector<station_fit> stations;
  double moment = 0, mw = 0;
  double damping = 0;                   // D used
  damping_rule rule = damping_rule::fixed;  // the rule that chose it
  std::vector<damping_trial> trials;    // the grid, when a rule chose D
  double largest_slip = 0;              // m, of one unit summed over its delays
  std::string largest_unit;
};

// The units whose patch has its centre within near.km of the point.
std::vector<bool> units_near(const database& db, const near_point& near);

// Each unit's own start under a rupture front (s after origin): the
// great-circle distance from the epicentre to the unit's patch centre (the
// nearest of them, for a unit of several patches) over the front's speed,
// rounded to the nearest whole multiple of the database's sampling interval
// (halves up), so that every start moves samples and interpolates nothing.
std::vector<double> front_starts(const database& db, const rupture_front& front);

inversion invert(const database& db, const std::vector<record>& records, const invert_options& opt);

// OUTDIR/weights.csv, cntl.txt, source.txt (moment and Mw, the damping and
// the rules) and fit.csv.
void write_inversion(const std::filesystem::path& outdir, const database& db, const inversion& inv,
                     const invert_options& opt);

}  // namespace forecast
