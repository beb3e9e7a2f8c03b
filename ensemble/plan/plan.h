// Planning an ensemble: one run folder per scenario of a table, under
//
//   DIR/manifest.csv        every scenario with its input hash, and the program's version
//   DIR/seafloor.topo       the one bathymetry, linked from every run folder
//   DIR/gauges.txt          the virtual tide gauges (if any)
//   DIR/points.txt          the gauges and the extra points whose series every run records
//   DIR/runs/NAME/          cntl.txt, points.txt and the link seafloor.topo -> ../../seafloor.topo
//                           (on a run file's grid: cntl.txt, points.txt and run.toml, see run_grid.h)
//   DIR/state/NAME          how the last run of the scenario ended, and its kept files (written by the task)
//   DIR/summary/            the reduction
//   DIR/run.lock, DIR/summary.lock   who holds the folder (see lock.h)
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "ensemble/plan/fault.h"
#include "ensemble/plan/lock.h"
#include "ensemble/plan/run_grid.h"
#include "ensemble/plan/table.h"

namespace ensemble {

struct planned_scenario {
  std::string name;
  double weight = 1.0;
  std::string origin;       // "Mw 8.5 interface" or the source file
  std::string relation;     // the scaling relation, or "source file"
  double mw = 0, length_km = 0, width_km = 0, slip_m = 0;  // zero for a source file
  std::vector<control_subfault> subfaults;
  std::string cntl;        // the text of cntl.txt
  std::string run_file;    // the text of its run.toml (on a run file's grid; empty otherwise)
  std::string input_hash;  // SHA-256 of cntl.txt, the bathymetry (relief), the points list and run.toml
  std::vector<std::string> warnings;  // the source reader's, each naming the table line and the scenario
};

// The scenarios of a checked table, their faults placed and checked against
// the domain (every subfault corner inside 120-160 E, 20-60 N, the upper
// edge below the sea floor), or against a run file's `grid` when given
// (every corner inside its cells, longitudes moved by whole turns next to
// it; an .fsp model's subfault centres in its window); throws ensemble::error
// listing every problem with the table's file, line and column, after those
// given in `errors` (the table's own).  The source readers' warnings (of
// every row, refused or not) go to `warnings` first.
std::vector<planned_scenario> resolve(const scenario_table& t, std::vector<std::string>* warnings = nullptr,
                                      std::vector<std::string> errors = {}, const run_grid* grid = nullptr);

struct plan_options {
  std::filesystem::path topo;    // the bathymetry record (empty with a run file)
  std::filesystem::path run_file;  // a run file whose grid, time, physics and outputs every scenario runs
  std::filesystem::path gauges;  // a gauge list, or empty
  std::filesystem::path points;  // a points list (points.txt), or empty
  std::ostream* warnings = nullptr;  // where the sources' warnings go ("warning: ..."); null: the log
  std::string command = "ensemble plan";  // names the holder of the folder's lock
  std::unique_ptr<folder_lock>* hold_lock = nullptr;  // receives the lock, still held, if given
};

// Writes (or brings up to date) the ensemble folder; prints one line per
// scenario.  Nothing is written before the table, the bathymetry and the
// gauge list are checked, and nothing at all if any row is refused.  The
// folder's run lock is held while it is written (see lock.h).
std::vector<planned_scenario> plan(const std::filesystem::path& table, const std::filesystem::path& dir,
                                   const plan_options& opt, std::ostream& log);

// The text of cntl.txt for a window and a list of subfaults; `heading` gives
// the first five lines (shorter is padded, longer cut).
std::string cntl_text(const std::vector<std::string>& heading, const table_window& w,
                      const std::vector<control_subfault>& subfaults);
std::string cntl_text(const std::vector<std::string>& heading, const runfolder::window& w,
                      const std::vector<control_subfault>& subfaults);

}  // namespace ensemble
