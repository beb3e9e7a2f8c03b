// Kinematic fault source: each subfault slips uniformly over the 60 s after
// its start time (60 steps of one second on the fixed grid; the steps of dt
// that make 60 s on any grid, base::slip_steps_of), and the sea-floor uplift
// of each step's slip increment (Okada's half-space solution) lifts the sea
// surface of the window's wet cells.  It runs after the wet-flag stage of
// the same step.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "base/state.h"
#include "source/coordinates.h"
#include "source/deformation/dc3d.h"

namespace source {

using base::slip_steps;

// Rupture parameters of one subfault in the form the deformation routine
// takes them, derived once from its row of the subfault table.
struct fault_params {
  double lat0, lon0;   // reference point, deg
  float cth, sth;      // cosine and sine of the strike rotation (single)
  float fdepth;        // depth of the upper edge, km
  float dip;           // deg
  float length;        // along strike, km
  float width;         // down dip, km
  float disl1, disl2;  // strike-slip and dip-slip parts of one step's slip, m
  double start;        // start time, s
  double begin, end;   // it slips at the steps of model time begin <= t < end
  deformation::c0 medium;  // the deformation routine's medium and dip constants
};

// The parameters of subfault f whose slip is spread over `steps` steps of
// dt seconds (60 of one second on the fixed grid).
fault_params make_params(const base::subfault& f, int steps = slip_steps, double dt = 1.0);

// Medium constant for equal Lame constants: (l + m)/(l + 2m) = 2/3, single.
inline constexpr float alpha = 2.0f / 3.0f;

// Rotates a plane position (km east, km north of the reference point) into
// the subfault's frame: x' along strike, y' to the left of it.
void fault_frame(const fault_params& p, float x, float y, float& xr, float& yr);

// Vertical sea-floor displacement (m, up) at the cell (lon, lat) caused by
// one step's slip on the subfault.
float uplift(const fault_params& p, float lon, float lat);
// The same for a cell of a row whose latitude's terms are formed already.
float uplift(const fault_params& p, float lon, const latitude_terms& lat);
// The same at n cells of one row (longitudes lon[0..n-1]) into uz, several
// at a time in vector registers, each with the bits of uplift() alone.
void uplift_cells(const fault_params& p, const latitude_terms& lat, const float* lon, int n, float* uz);

// The whole sea-floor displacement of one step's slip at the cell (lon, lat),
// m: east, north and up.
struct floor_motion {
  float east, north, up;
};
floor_motion displacement(const fault_params& p, float lon, float lat);
floor_motion displacement(const fault_params& p, float lon, const latitude_terms& lat);

// The rise of the sea floor under a column of still-water depth H(x, y) when
// the floor moves by d (Tanioka and Satake 1996): the uplift plus the
// horizontal motion along the slope, d.up + d.east dH/dx + d.north dH/dy,
// with the slopes hx = dH/dx (east) and hy = dH/dy (north) of the depth
// (positive down), formed in double and rounded once to single.
float seafloor_rise(const floor_motion& d, double hx, double hy);

// The slope of the still-water depth at cell (i, j), dH/dx (east) and dH/dy
// (north): central differences of the neighbours' depths over twice the
// spacings in metres, land counted as depth 0 (the water ends at the
// shore), one-sided at the grid's edge.
void depth_slope(const base::model_config& cfg, int i, int j, double& hx, double& hy);

// Whether a subfault with start time `start` slips during the step of model
// time t (steps of one second): from start + 0.5 on, for 60 s.
inline bool active(double start, double t) { return start + 0.5 <= t && t < (start + 0.5) + double(slip_steps); }
// The same for any step: from half a step after the start on, for its steps.
inline bool active(const fault_params& p, double t) { return p.begin <= t && t < p.end; }

// Whether a subfault's step increment is zero everywhere: with no slip,
// every term of the dislocation solution is skipped and the uplift is +0 at
// every cell (every sum of the zeros starts from +0, and +0 plus or minus a
// zero is +0).
inline bool silent(const fault_params& p) { return p.disl1 == 0.0f && p.disl2 == 0.0f; }

// The source stage.  A subfault's increment at a cell is the same at each of
// its 60 active steps, so it is evaluated once, at the first active step at
// which the cell is wet, and kept while the subfault stays active.  The kept
// increments (one single per window cell and active subfault) never exceed
// `budget_bytes`; a subfault that does not fit is evaluated afresh at every
// step, with the same bits.
//
// Two terms are opt-in (cfg.source_horizontal, cfg.source_kajiura; both off,
// the increment is the uplift alone and every operation is as without
// them): the horizontal motion along the floor's slope (seafloor_rise), and
// the Kajiura filter (source/kajiura.h), which smooths each subfault's
// increments over its whole box as soon as it starts to slip, so that the
// box is evaluated then on every cell, wet or dry, and kept whatever the
// budget (a filtered increment cannot be formed cell by cell).
//
// A silent subfault (no slip) is never evaluated:
// adding its +0 only turns a surface of -0 into +0, and once is as good as
// many times, wherever in the sum (a sum that has passed a nonzero term is
// the same whichever zero it started from).
class kinematic_source {
 public:
  static constexpr std::size_t default_budget = std::size_t(2) << 30;  // 2 GiB

  kinematic_source(const base::model_config& cfg, std::size_t budget_bytes = default_budget);
  ~kinematic_source();

  // Source stage of step it: uplift of the window's wet cells into zb.
  void apply(const base::model_config& cfg, base::model_state& s, int it);

  // The same, row by row, for steps it .. it + k - 1 done in one pass:
  // prepare() once before the pass, then add_row() for each window row of
  // each step (step = 0 .. k - 1), with zb the previous level of that step.
  // Rows may be handed over by several threads at once, each row by one.
  void prepare(const base::model_config& cfg, int it, int k);
  void add_row(const base::model_config& cfg, const base::model_state& s, int step, int j, double* zb);
  // A state in single precision: the uplift added in float.
  void add_row(const base::model_config& cfg, const base::model_state& s, int step, int j, float* zb);

  std::size_t cached_bytes() const { return cached_bytes_; }
  std::size_t peak_cached_bytes() const { return peak_bytes_; }

 private:
  template <class R>
  void add_row_in(const base::model_config& cfg, const base::model_state& s, int step, int j, R* zb);

  // The window cells a subfault's uplift is evaluated on: columns i0..i1
  // and rows j0..j1 (the whole window unless the configuration limits the
  // reach of the source).
  struct box {
    int i0, i1, j0, j1;
    std::size_t cells() const { return std::size_t(i1 - i0 + 1) * std::size_t(j1 - j0 + 1); }
  };
  std::vector<fault_params> params_;
  // The increment of subfault n at cell (i, j): the uplift, or with the
  // horizontal term the rise of the floor.
  float increment(const base::model_config& cfg, std::size_t n, int i, int j, const latitude_terms& lat) const;
  // The uplift of subfault n at the wet cells i0..i1 of a row not evaluated
  // yet, into its cache row inc (column i at inc[i - i0]), several cells at
  // a time.
  void evaluate_wet(const base::model_config& cfg, std::size_t n, const float* wet, int i0, int i1,
                    const latitude_terms& lat, float* inc) const;
  // Evaluates the whole box of subfault n into its cache and filters it.
  void evaluate_filtered(const base::model_config& cfg, std::size_t n);

  std::vector<box> boxes_;
  bool horizontal_ = false, kajiura_ = false;
  std::vector<std::unique_ptr<float[]>> cache_;  // per subfault, its box's cells row by row
  // Per step of the pass: the slipping subfaults active, ascending, and
  // whether a silent one is active.
  std::vector<int> active_[base::max_steps_per_pass];
  bool silent_active_[base::max_steps_per_pass] = {};
  std::size_t budget_;
  std::size_t cached_bytes_ = 0;
  std::size_t peak_bytes_ = 0;
};

}  // namespace source
