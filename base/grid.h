// The grid record: where every cell of a run lies and when every step is.
// Every part of the simulator derives its positions, spacings, indices and
// times from it; nothing else holds the grid's geometry.
//
// Cells are counted from 1 along each axis: column i = 1..ncol from the
// west, row j = 1..nrow from the south.  Storage holds one more column and
// row on each side (index 0 and ncol + 1, nrow + 1), never written, so they
// read as 0.0: the ring beyond the grid behaves as dry cells with surface 0.
// Element (i, j) lives at offset i + j * stride(), i fastest.
//
// A position along an axis is origin + k spacings, the origin being the
// centre of the (virtual) cell 0.  Where the spacing is a whole fraction of
// a degree (1/20 degree for the fixed grid), positions are formed as
// (origin * n + k) / n, which is exact to the last bit for whole-degree
// origins; the single-precision coordinates the stages use are formed as
// float(k) * spacing + origin in single precision.
//
// Time: steps it = 0 .. last_step of dt seconds each; step it is labelled
// with the model time it * dt (its snapshot, its progress line, the source's
// clock).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace base {

// One axis of the grid, in degrees (longitude east or latitude north).
struct grid_axis {
  double origin = 0;   // centre of cell 0, one spacing before the first cell
  double spacing = 0;  // degrees between neighbouring cell centres
  int per_degree = 0;  // 1 / spacing when it is a whole number, else 0
  int cells = 0;       // cells 1..cells

  // Centre of cell k (1-based), double precision.
  double centre(int k) const {
    return per_degree > 0 ? (origin * per_degree + k) / per_degree : origin + k * spacing;
  }
  // The same in single precision, as the stages' coordinate tables hold it.
  float centre_single(int k) const { return float(k) * float(spacing) + float(origin); }
  // The cell nearest to `deg` (may lie outside 1..cells).
  long nearest(double deg) const { return std::lround((deg - origin) / spacing); }
  // The first and the last cell centre.
  double first() const { return centre(1); }
  double last() const { return centre(cells); }

  bool operator==(const grid_axis& o) const {
    return origin == o.origin && spacing == o.spacing && per_degree == o.per_degree && cells == o.cells;
  }
};

// An axis of `cells` cells whose first centre is `first` degrees.  A
// spacing within 1e-12 of 1/n for a whole n counts as 1/n.
inline grid_axis make_axis(double first, double spacing, int cells) {
  grid_axis a;
  a.spacing = spacing;
  a.cells = cells;
  const double n = std::round(1.0 / spacing);
  if (n >= 1 && n <= 1e6 && std::fabs(n * spacing - 1.0) < 1e-12) {
    a.per_degree = int(n);
    a.spacing = 1.0 / n;
    // first = origin + 1/n: the origin as a multiple of 1/n where it is one.
    a.origin = (first * n - 1.0) / n;
  } else {
    a.origin = first - spacing;
  }
  return a;
}

struct grid {
  grid_axis lon, lat;   // columns west to east, rows south to north
  double dt = 1.0;      // time step, s
  int last_step = 0;    // the loop runs it = 0 .. last_step

  // The accessors the sweep's kernels call are always inlined: each kernel,
  // built once per instruction set, must not share an out-of-line copy.
  [[gnu::always_inline]] int ncol() const { return lon.cells; }
  [[gnu::always_inline]] int nrow() const { return lat.cells; }
  [[gnu::always_inline]] int stride() const { return lon.cells + 2; }
  std::size_t cells() const { return std::size_t(lon.cells) * std::size_t(lat.cells); }
  // The numbers of a grid array: the cells, the ring around them and
  // storage_slack more after the last row, which the sweep's vectors may
  // read (never write) beyond the end of a row.
  static constexpr std::size_t storage_slack = 32;
  std::size_t storage() const { return std::size_t(lon.cells + 2) * std::size_t(lat.cells + 2) + storage_slack; }
  // Offset of element (i, j) of a grid array.
  [[gnu::always_inline]] std::size_t at(int i, int j) const { return std::size_t(i) + std::size_t(j) * std::size_t(stride()); }
  // Model time of step it, s: the time its snapshot and progress line show
  // and at which the source judges which subfaults slip.
  double time_of(int it) const { return double(it) * dt; }

  bool operator==(const grid& o) const {
    return lon == o.lon && lat == o.lat && dt == o.dt && last_step == o.last_step;
  }
};

// The fixed grid: 120-160 E, 20-60 N at 0.05 degree (cell centres
// 120.05 .. 160 E, 20.05 .. 60 N), 800 x 800 cells, steps of one second,
// the loop running steps 0 .. 6000.
inline grid fixed_grid() {
  grid g;
  g.lon.origin = 120.0;
  g.lat.origin = 20.0;
  g.lon.spacing = g.lat.spacing = 0.05;
  g.lon.per_degree = g.lat.per_degree = 20;
  g.lon.cells = g.lat.cells = 800;
  g.dt = 1.0;
  g.last_step = 6000;
  return g;
}

// Seconds over which a subfault's slip is spread evenly from its start time
// on, and the steps of dt seconds that make them (at least one).
inline constexpr double slip_seconds = 60.0;
inline int slip_steps_of(double dt) {
  const long n = std::lround(slip_seconds / dt);
  return n < 1 ? 1 : int(n);
}

}  // namespace base
