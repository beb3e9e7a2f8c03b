// Building the database: every unit of a units table is a scenario of an
// ensemble (DB/units/), run through the ensemble's backends with the points
// list, each run recording points.csv; the series are then gathered into
// DB/database.nc (database.h).  Running the command again resumes: the
// ensemble skips the units that finished with the same inputs.
//
// The units run on the fixed grid of a seafloor.topo (`topo`), or on the
// grid, time and physics of a run file (`run_file`: ensemble plan
// --run-file), whose grid and window the database then records.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "forecast/database.h"

namespace forecast {

struct build_options {
  std::filesystem::path units, points, db;
  std::filesystem::path topo;      // the fixed grid's sea floor, or
  std::filesystem::path run_file;  // a run file every unit runs
  std::filesystem::path ensemble;     // the ensemble program
  std::vector<std::string> run_args;  // handed to 'ensemble run' as they are
  bool slurm = false;                 // --backend slurm: wait for the jobs
};

// Returns the exit status: 0 when the database was written.
int build(const build_options& opt, std::ostream& log);

// Gathers the finished runs of the ensemble folder `dir` planned from the
// units table into a database (on the run file's grid when the ensemble
// was planned from one).
database gather(const std::filesystem::path& units, const std::filesystem::path& dir);

}  // namespace forecast
