// Points of a run: the optional input points.txt, the cell each point reads
// and the series file points.csv the simulator writes from them.
//
// points.txt: one point a line, "NAME lat lon" (blanks, tabs or commas
// between; '#' starts a comment), NAME of letters, digits, '.', '_' and '-'
// (it names a column), each name once.
//
// The cell of a point: the nearest sea cell of the window (a cell whose
// topo.dat field is <= 0, the rule of dry.h) within 5 cells of the point in
// row and column, by the distance on the sphere of km_per_degree (east-west
// scaled by the cosine of the point's latitude); of equally near cells the
// first in row order (north to south, then west to east).  A point more
// than half a cell outside the window, or with no sea cell that near, is
// refused.
//
// points.csv: '#' lines stating the rule and each point's cell, then the
// header "t_s,NAME1,NAME2,..." and one line per step: the step's time in
// whole seconds and the sea-surface height in metres at each point's cell
// after that step, the filtered surface that the step's snapshot shows,
// printed as the shortest decimal that reads back as the same double; "NaN"
// where the cell is dry at that step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runfolder/gridfile.h"
#include "runfolder/names.h"
#include "runfolder/window.h"

namespace runfolder {

// The fields of a line of the run folder's lists (points.txt, gauge lists,
// records, trench traces): split at blanks, tabs and commas, after cutting a
// '#' comment.
std::vector<std::string> list_fields(std::string line);

// The lines of a list file that hold fields, in order: each with its number
// (from 1), its text as read and its fields.  Throws base::file_error naming
// the file when it cannot be opened or read.
struct list_line {
  int number = 0;
  std::string text;
  std::vector<std::string> fields;
};
std::vector<list_line> read_list(const std::filesystem::path& file);

// A name a list gives to a point or a gauge, which names a column or a file:
// letters, digits, '.', '_' and '-', not starting with '.'.
bool valid_point_name(const std::string& name);


struct point {
  std::string name;
  double lat = 0, lon = 0;
  int line = 0;  // in the list file
};

// Reads a points list.  Errors throw base::file_error naming the file as
// given and the line.
std::vector<point> read_points(const std::filesystem::path& file);

// The cell a point reads (row and column of the window's grids, 0-based,
// row 0 the northernmost), its centre, sea depth and distance from the point.
struct sea_cell {
  int row = -1, col = -1;
  double lat = 0, lon = 0, depth_m = 0, distance_km = 0;
};
inline constexpr int sea_cell_radius = 5;

// True when (lat, lon) lies within the window or less than half a cell outside it.
bool in_window(double lat, double lon, const window& w);

// The nearest sea cell by the rule above; row -1 when none lies within
// `radius` cells.
sea_cell nearest_sea_cell(double lat, double lon, const window& w, const grid& topo, int radius = sea_cell_radius);

// The cells of a list's points; errors name `list_name` and the point's line.
std::vector<sea_cell> point_cells(const std::vector<point>& points, const window& w, const grid& topo,
                                  const std::string& list_name);

// The '#' lines and the header line of points.csv (each ending in LF).
std::string point_series_header(const std::vector<point>& points, const std::vector<sea_cell>& cells);

// The line of one step is t, then the n heights.  Appends the part of it
// that holds heights from..to-1 (with t when from is 0, and the line's end
// when to is n): the parts of a line, one after the other, are the line.
// t, model seconds, is written as a whole number where it is one (every
// step of one second), else as the shortest text that reads back exactly.
void append_point_row_part(std::string& out, double t, const double* h, std::size_t from, std::size_t to,
                           std::size_t n);

// points.csv read back: the names of the columns, the times, and per point
// its heights (NaN where dry).
struct point_series {
  std::vector<point> listed;      // from the '# point:' lines (line = 0)
  std::vector<sea_cell> cells;    // their cells (row and column unknown: -1)
  std::vector<std::string> names;
  std::vector<double> t;
  std::vector<std::vector<double>> h;  // h[point][sample]
};
point_series read_point_series(const std::filesystem::path& file);

}  // namespace runfolder
