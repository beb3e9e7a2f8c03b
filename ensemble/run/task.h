// One scenario of an ensemble, run where a backend placed it: the simulator
// in the scenario's run folder, then the gauge series, a compressed NetCDF
// of the maximum, the disk policy, and the record of how it ended.  On a
// run file's grid (plan/run_grid.h) the simulator runs the folder's
// run.toml, which writes max.nc and points.csv itself.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

#include "ensemble/plan/manifest.h"

namespace ensemble {

enum class keep_policy { outputs, all };
const char* keep_name(keep_policy k);  // "outputs", "all"

struct task_options {
  int threads = 1;                  // OMP_NUM_THREADS of the simulator
  keep_policy keep = keep_policy::outputs;
  std::filesystem::path simulator;  // the simulator executable
};

// The simulator beside this program (build/tsunami for build/ensemble/ensemble).
std::filesystem::path default_simulator();

// Runs scenario `index` of the manifest; returns true when it finished with
// every output.  A failure is recorded (status, last message) and returned,
// never thrown; only a broken ensemble folder (or a record that cannot be
// written) throws.  SIGTERM, SIGINT and SIGHUP stop the simulator and end the
// task with a failed record, and so does the end of the process that started
// it (ENSEMBLE_PARENT_PID, if set, names that process).
bool run_task(const std::filesystem::path& dir, int index, const task_options& opt, std::ostream& log);

// Where the scenario's last run stands, its record checked against the
// manifest: the record's status, except for a run that is done but whose
// inputs changed since ("changed") or whose outputs did ("incomplete", with
// what changed in `problem`, see outputs_problem).
std::string checked_status(const std::filesystem::path& dir, const manifest_entry& e, const run_record& r,
                           std::string& problem);

// True when the scenario's last run finished with these inputs, this
// simulator and this disk policy, and its outputs are as they were when it
// finished: checked_status says "done".
bool finished(const std::filesystem::path& dir, const manifest_entry& e, const std::string& simulator_hash,
              keep_policy keep);

// What is wrong with the outputs of a finished run ("" if nothing): a file
// of its record missing, of another size, or (for the files kept by default)
// of another SHA-256.
std::string outputs_problem(const std::filesystem::path& dir, const std::string& name, const run_record& r);

// The files kept by default in a finished run folder.
bool kept_by_default(const std::string& file_name);

}  // namespace ensemble
