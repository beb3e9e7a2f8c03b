// Model of the simulator: the fixed geographic grid, the fixed configuration
// of a run (window, subfault table, depths, cell coordinates) and the state
// the steps advance (every array the stages share).
//
// Index convention, used by every formula in the code:
//   A(i, j), i = column (longitude index, west to east), j = row (latitude
//   index, south to north), both counted from 1.  i varies fastest: element
//   (i, j) lives at offset  i + j * stride  of the array (grid::at).  Index 0
//   and index ncol + 1 (nrow + 1) exist in storage but are never written, so
//   they read as 0.0: the ring beyond the grid behaves as dry cells with
//   surface 0.
//
// Time levels carry a suffix: b = previous, p = present, f = future.  Heights
// are metres above still water, velocities metres per second.  u(i, j) sits on
// the east face of cell (i, j), v(i, j) on its north face.
//
// Storage of the levels: a cell's future value depends on its own previous
// value only (besides the present level), so a step writes the future level
// into the storage of the previous one, and the rotation b <- p, p <- f then
// exchanges the two arrays instead of copying them.  Between steps zb, ub, vb
// hold the filtered previous level and zp, up, vp the present level; the
// future level equals the present one then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/grid.h"
#include "base/window.h"

namespace base {

// The fixed grid's sizes, for the programs that read and write its run
// folders (seafloor.topo, the window of cntl.txt); the engine itself takes
// every size from the grid record of its configuration (base/grid.h).
inline constexpr int ncells = 800;
inline constexpr int nx = ncells + 2;  // storage extent: indices 0..801
inline constexpr std::size_t ngrid = std::size_t(nx) * nx;
inline constexpr int max_subfaults = 5780;
inline constexpr int nsteps = 6000;  // last step; the loop runs it = 0..6000
inline constexpr int max_steps_per_pass = 8;  // steps one pass over memory may advance
inline constexpr float spacing = 0.05f;  // grid spacing in degrees (single)
inline constexpr double spacing_exact = 0.05;  // the same as the nearest double
// The domain's west and south edges, degrees: the centre of column i lies
// i spacings east of the west edge, that of row j j spacings north of the
// south edge.
inline constexpr double west_edge_deg = 120.0, south_edge_deg = 20.0;

// Offset of A(i, j) in an array of the fixed grid.
inline constexpr std::size_t at(int i, int j) {
  return std::size_t(i) + std::size_t(j) * nx;
}

// Elevation of a cell in km, positive on land, from its still-water depth
// in metres: -(depth / 1000) in single precision.  topo.dat shows it, and
// the snapshots show it on dry cells.  Always inlined: the sweep's kernels
// call it.
[[gnu::always_inline]] inline float elevation_km(float depth) { return -(depth / 1000.0f); }

// One subfault: the ten numbers of its row in cntl.txt, in that order.
struct subfault {
  double lat = 0;     // latitude of the reference point (upper edge, strike start), deg N
  double lon = 0;     // longitude of the reference point, deg E
  double depth = 0;   // depth of the upper edge, m
  double strike = 0;  // clockwise from north, deg
  double dip = 0;     // deg
  double rake = 0;    // deg
  double length = 0;  // along strike, m
  double width = 0;   // down dip, m
  double slip = 0;    // m
  double start = 0;   // start time of the slip, s
};

// Steps over which a subfault's slip is spread evenly on the fixed grid's
// one-second steps (base::slip_steps_of for any step).
inline constexpr int slip_steps = 60;

// The two forms of the continuity equation: classic, the plane form of the
// fixed grid's model (the north-south flux without the cos(latitude)
// metric, single-precision spacings), and spherical, which carries the
// metric and conserves the area-weighted volume (propagation/continuity.h).
enum class scheme { classic, spherical };

// The fixed configuration of a run: the inputs and what is derived from
// them once, before the first step.  The driver assembles it from what the
// run-folder readers return; from then on every stage only reads it.
struct model_config {
  explicit model_config(const base::grid& g = base::fixed_grid());

  base::grid grid;           // where the cells lie and when the steps are
  base::scheme scheme = base::scheme::classic;
  // How far a subfault's uplift is evaluated, in multiples of its largest
  // size (length, width, depth of its lower edge); 0: on every window cell.
  double source_reach = 0;
  // Opt-in terms of the source (source/kinematic.h): the horizontal motion
  // of the sea floor along its slope, and the Kajiura filter of the raised
  // surface.  Off: the uplift alone, as the fixed grid's model has it.
  bool source_horizontal = false;
  bool source_kajiura = false;
  // The rotation of the Earth in the momentum (the Coriolis force of the
  // linear long-wave equations); off in the fixed grid's model.
  bool coriolis = false;
  // The grid's outermost cells: held at a surface of 0 (the fixed grid's
  // model, where the sponge bands have absorbed the waves before they get
  // there), or open, the waves radiating out through the edge
  // (propagation/continuity.h).
  bool open_boundary = false;
  // The window's running maximum of the snapshot surface (umax), which
  // height-max.dat shows: kept by the sweep at every step, but where no
  // output reads it (a run file without text grids, whose maxima the
  // maxima watcher keeps, output/maxima.h).
  bool running_maximum = true;
  std::vector<float> depth;  // still-water depth, m; <= 0 is land of height -depth

  std::vector<float> lon;  // lon[i], deg E, i = 1..ncol (single, as the stages take it)
  std::vector<float> lat;  // lat[j], deg N, j = 1..nrow

  base::window window;
  std::vector<subfault> subfaults;  // subfaults 1..n of the control file, in its order
};

// One row of the filtered surface as the sweep hands it over, in the
// state's precision, read as doubles (exact): f[i] for column i.
struct row_surface {
  const double* d = nullptr;
  const float* f = nullptr;
  double operator[](int i) const { return d ? d[i] : double(f[i]); }
};

// The state the steps advance.  Every array is reserved once, zero-filled,
// and kept until the process ends.
struct model_state {
  explicit model_state(const base::grid& g = base::fixed_grid());

  // Surface height and velocities, previous and present level.
  std::vector<double> zb, zp;
  std::vector<double> ub, up;
  std::vector<double> vb, vp;
  // Largest value of the snapshot surface so far, kept for the window
  // cells (the only ones written to height-max.dat).
  std::vector<double> umax;
  std::vector<float> wet;  // 1.0 wet, 0.0 dry

  // Single precision (a run file's precision = "single"): the same six
  // levels and the running maximum in float, which the steps then advance
  // instead of the doubles above (empty in a run in double).
  struct single_levels {
    std::vector<float> zb, zp, ub, up, vb, vp, umax;
  } single;
  bool single_precision = false;  // the steps advance `single`
  bool is_single() const { return single_precision; }
  // Rounds the levels and the maximum to single precision and hands them
  // to `single`, releasing the doubles.
  void to_single();
};

}  // namespace base
