// The scenario table: a CSV file with a header naming its columns (any
// order), one scenario a row, '#' lines and blank lines ignored, fields in
// double quotes where they hold commas.
//
//   name                       folder name of the scenario (letters, digits, . _ -)
//   south,north,west,east      the output window, whole degrees, the same on every row
//                                (optional on a run file's grid, see table_rules)
//   source                     a cntl.txt or SRCMOD .fsp file, relative to the table
//   mw,lat,lon,depth_km,       or a parametric rupture: moment magnitude, centroid,
//   strike,dip,rake              and mechanism (degrees)
//   vr_kms, hypo_strike,       optional: rupture velocity (default 2.5 km/s), hypocentre
//   hypo_dip                     as fractions of length and width (default 0.5, 0.5)
//   type                       optional: interface, reverse, normal or strike-slip
//   rigidity                   optional: shear modulus in Pa (default 4e10)
//   weight                     optional: weight for probabilities (default 1)
//
// Every bad field is reported as FILE:LINE:COLUMN with the column's name and
// value, all of them at once; nothing is planned from a table with errors.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ensemble/plan/fault.h"

namespace ensemble {

struct table_window {
  int south = 0, north = 0, west = 0, east = 0;
  bool operator==(const table_window&) const = default;
};

// One row of the table: a scenario as the table gives it, checked but not
// yet resolved into subfaults (see plan.h).
struct table_row {
  std::string name;
  int line = 0;        // in the table
  double weight = 1.0;
  bool parametric = false;
  rupture r;                    // when parametric
  bool type_given = false;
  std::filesystem::path source;  // otherwise: absolute or relative to the current folder
  int source_column = 0;         // character column of the source field, for messages
  int lat_column = 0, depth_column = 0;
};

struct scenario_table {
  std::filesystem::path file;
  table_window window;
  bool has_window = true;  // false: a table of a run file's grid without the window columns
  std::vector<table_row> rows;
};

// What the rows may hold.  On the fixed grid (the default) the window
// columns are required and the window and the centroids lie in its domain.
// On a run file's grid (`any_grid`) the window columns may be left out (the
// run file's window serves), all four or none, and positions need only lie
// on the globe (-90..90 N, -180..540 E): planning checks them against the
// grid (plan.h).
struct table_rules {
  bool any_grid = false;
};

// Reads and checks the table; throws ensemble::error listing every problem.
// With `errors`, the problems go there instead and the rows that have any
// are left out, so that the others can be checked further (a table without
// a header or rows still throws).
scenario_table read_table(const std::filesystem::path& file, std::vector<std::string>* errors = nullptr,
                          table_rules rules = {});

// Throws ensemble::error listing the problems of a table, if there are any.
void throw_table_errors(const std::vector<std::string>& list);

// Splits one CSV line; each field keeps the 1-based character column where it
// starts.  Throws ensemble::error for an unterminated quote.
struct csv_field {
  std::string text;
  int column = 1;
};
std::vector<csv_field> split_csv(const std::string& line, const std::string& where);

bool valid_name(const std::string& name);

}  // namespace ensemble
