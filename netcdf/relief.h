// Relief grids (elevation in metres, positive up, on a longitude/latitude
// grid) read from NetCDF, ESRI ASCII or xyz text, and their sampling at the
// centres of a grid's cells: the fixed domain's, which gives the simulator's
// seafloor.topo (depth = -elevation), or any grid's (base/grid.h), which a
// run file names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/grid.h"
#include "runfolder/run_file.h"

namespace convert {

// The node coordinates of one direction of a grid.
struct axis {
  std::vector<double> nodes;  // strictly monotonic, ascending or descending
  bool longitude = false;     // a longitude is first shifted by whole turns into the nodes' range
  bool periodic = false;      // longitudes all round the globe: the last node is followed by the first
  // How far the values reach beyond the outer nodes: half a spacing in a
  // pixel-registered grid (each value the mean of the cell around its node),
  // none in a grid of node values.  A periodic axis has no outer node.
  double reach = 0;
};

// Checks an axis read from `file` (at least two finite, strictly monotonic
// nodes; latitudes within +-90) and sets `periodic` for a longitude axis that
// closes the circle with one more step.  `name` is used in messages.
void check_axis(axis& a, const std::string& file, const std::string& name);

// Where x lies between two neighbouring nodes: value = (1 - t) node k0 + t node k1.
struct bracket {
  std::size_t k0 = 0, k1 = 0;
  double t = 0;
};
std::optional<bracket> locate(const axis& a, double x);

// How one cell centre is sampled along one direction of a grid: the nodes used
// and their weights (summing to 1).  Along a direction whose node spacing is
// coarser than (or equal to) the cells, the two nodes around the centre,
// weighted linearly (`locate`).  Along a finer direction, the mean of the
// nodes that fall inside the cell (a 1' grid has 3 nodes per 0.05-degree
// cell); a node on the cell's edge, shared with the neighbour, counts half.
struct stencil {
  std::vector<std::size_t> node;
  std::vector<double> weight;
};
// The domain's cell width in degrees (the default `width` below).  A
// direction of a grid counts as finer than cells of `width` degrees when its
// node spacing is below 0.99 `width`.
inline constexpr double cell_degrees = 0.05;
bool finer_than_cells(const axis& a, double width = cell_degrees);
// Nothing when the grid does not reach over the whole stencil (for a finer
// direction: over the whole cell of `width` degrees).
std::optional<stencil> cell_stencil(const axis& a, double centre, double width = cell_degrees);

// Marks the nodes that sampling at `targets` (cells of `width` degrees) uses:
// those with a nonzero weight.
std::vector<char> needed_nodes(const axis& a, const std::vector<double>& targets, double width = cell_degrees);

// The cell centres of a grid axis, cells 1..cells (base::grid_axis::centre).
std::vector<double> centres(const base::grid_axis& a);
// The longitudes and latitudes of the domain's cell centres, west to east and
// south to north.
std::vector<double> domain_lons();
std::vector<double> domain_lats();

// A relief grid as read: only the nodes that the cells to be sampled need are
// kept (the fixed domain's, unless the reader is given a grid's axes).
struct relief_grid {
  std::string file;    // as given on the command line
  std::string format;  // "NetCDF", "ESRI ASCII grid", "xyz"
  axis lon, lat;
  // Slot of each node in the kept values, or -1 for a node not kept.
  std::vector<std::int32_t> lon_slot, lat_slot;
  std::size_t kept_cols = 0;
  std::vector<double> z;  // elevation (m), kept rows x kept columns; NaN: no data

  double at(std::size_t lat_node, std::size_t lon_node) const {
    return z[std::size_t(lat_slot[lat_node]) * kept_cols + std::size_t(lon_slot[lon_node])];
  }
  // Sets lon_slot/lat_slot/kept_cols from the needed nodes and sizes z (all NaN).
  void keep(const std::vector<char>& lon_needed, const std::vector<char>& lat_needed);
};

// Reads a relief grid, choosing the reader from the file's content: the
// NetCDF signature, an ESRI ASCII header (ncols ...), else xyz text.
// Where the values of a grid sit, for headers that do not say so themselves.
enum class registration { unknown, node, cell };
relief_grid read_relief(const std::string& path, registration reg = registration::unknown);
relief_grid read_netcdf_relief(const std::string& path);
relief_grid read_esri_ascii(const std::string& path, registration reg = registration::unknown);
relief_grid read_xyz(const std::string& path);

// The same for the cells of `lon` x `lat`: only the nodes those cells need
// are kept.  `variable` names the NetCDF relief's 2-D variable (empty: the
// one found as read_netcdf_relief finds it); naming one for a file that is
// not NetCDF is an error.
relief_grid read_relief(const std::string& path, const base::grid_axis& lon, const base::grid_axis& lat,
                        const std::string& variable = "", registration reg = registration::unknown);
relief_grid read_netcdf_relief(const std::string& path, const base::grid_axis& lon, const base::grid_axis& lat,
                               const std::string& variable = "");
// A NetCDF relief's axes alone (`z` left empty, no node kept).
relief_grid read_netcdf_axes(const std::string& path, const std::string& variable = "");

// A classic NetCDF file: signature "CDF" and version 1, 2 (64-bit offsets) or
// 5 (64-bit data).
bool is_classic_netcdf(const std::string& path);
// Fails, naming the file, when a classic NetCDF file of `file_size` bytes is
// shorter than its header says it must be (or ends inside the header).
void check_classic_length(const std::string& path, std::uint64_t file_size);

// Depths of the domain in the order of seafloor.topo (runfolder/seafloor.h):
// column by column from west (i = 1) to east, each column from south (j = 1)
// to north.
struct domain_depths {
  std::vector<float> depth;  // 640,000 values, m, positive below sea level
  std::size_t filled = 0;    // cells given the fill depth
  double min = 0, max = 0;   // range of the depths written
};

// The elevation (m) of every domain cell sampled from the grid, in the order
// of seafloor.topo; NaN where the grid does not cover the cell or a node the
// sample needs has no data.
std::vector<double> sample_cells(const relief_grid& g);

// Samples the grid at every cell centre (see `stencil`).  A cell that the grid does
// not cover, or whose sample needs a node without data, gets `fill_depth`; with
// no fill depth it is an error naming the file and the first such cell.
domain_depths sample_domain(const relief_grid& g, std::optional<double> fill_depth);

// Blends a finer regional grid into depths sampled from a coarser one: where
// the patch covers a cell, depth = (1 - w) base + w patch, with w rising as a
// half cosine from 0 at the edge of the patch's coverage to 1 at `taper_cells`
// cells inside it (distance counted in cells to the nearest cell the patch
// does not cover, diagonals included), so the sea floor has no step at the
// edge.  Returns the number of cells the patch touched.
std::size_t blend_patch(domain_depths& base, const relief_grid& patch, int taper_cells);

// ---------------------------------------------------------------------------
// A relief on the cells of any grid

// The depth (m, positive below sea level, zero or negative on land) of every
// cell of `lon` x `lat` sampled from `g` by the rules above, `g` read for
// those cells (read_relief with the same axes).  Cell (i, j), column i from
// the west and row j from the south, both from 1, is depth[(j - 1) *
// lon.cells + (i - 1)]: the order of the grid's arrays without their ring.
// Centres east of the grid's longitudes are shifted by whole turns, so
// 120..200 E reads from a relief in -180..180 that is global in longitude
// (or from one in 0..360 that reaches 200).  Errors name the file and the
// first cell at fault with its position: a cell outside the relief, and a
// cell whose sample needs a node without data unless the nodes around it
// that have data are all dry land (a missing value at sea is refused).
std::vector<float> sample_depths(const relief_grid& g, const base::grid_axis& lon, const base::grid_axis& lat);

// A grid's axes and the depths of its cells (order as sample_depths).
struct relief_cells {
  base::grid_axis lon, lat;
  std::vector<float> depth;
};

// Reads the relief at `path` for the cells of `lon` x `lat` and samples it.
relief_cells relief_on_cells(const std::string& path, const base::grid_axis& lon, const base::grid_axis& lat,
                             const std::string& variable = "");

// Bounds of a crop, degrees; an absent bound keeps the relief's own extent.
// Longitudes may be given in -180..180 or 0..360; east must exceed west, and
// may exceed 180 for a grid across the date line (120..200).
struct relief_bounds {
  std::optional<double> west, east, south, north;
};

// The NetCDF relief's own nodes inside the bounds as the cells of a grid:
// each node a cell centre, the spacing the nodes' (evenly spaced, else an
// error), axes built by base::make_axis (a spacing within a millionth of 1/n
// degree counts as 1/n; positions within a thousandth of a spacing of a
// multiple of half a spacing are put on it), and the depths copied from the
// nodes.  A node within a thousandth of a spacing of a bound is inside.
// Longitudes are given in the frame of the bounds (west 120, east 200 gives
// centres 120 .. 200 from a relief in -180..180).
relief_cells relief_own_cells(const std::string& path, const relief_bounds& crop, const std::string& variable = "");

// The cells of a run file's NetCDF relief as the simulator takes them
// ([grid] of docs/run-file.md): cells of spacing_arcmin edge to edge across
// the crop (the first centre half a cell inside the west and south bounds),
// else the relief's own nodes inside the crop.  Errors name the run file
// and the key, or the relief.
relief_cells run_file_cells(const runfolder::run_file& rf);

}  // namespace convert
