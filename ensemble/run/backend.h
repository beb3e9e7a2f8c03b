// Running the scenarios of a planned ensemble on one of three engines, all
// of which run the same unit of work ('ensemble task DIR INDEX'), so every
// backend gives the same bytes:
//   local     a pool of processes on this machine;
//   parallel  GNU parallel, over the hosts of an --sshloginfile (the ensemble
//             folder must have the same path on every host: a shared file system);
//   slurm     one sbatch job array (one task per scenario, at most M at once)
//             and the reduction as a job that depends on it (afterany).
// Scenarios that finished with the same inputs and the same simulator are
// skipped; failed, killed and changed ones run again.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "ensemble/run/task.h"

namespace ensemble {

enum class backend_kind { local, parallel, slurm };

struct slurm_options {
  std::string partition, account, time_limit, mem_per_cpu;  // empty: the cluster's defaults
  int max_running = 0;                                       // %M of the array; 0: --jobs
  bool wait = false;                                         // follow the jobs to their end
  bool reduce_job = true;                                    // submit the dependent reduction
};

struct run_options {
  backend_kind backend = backend_kind::local;
  int jobs = 0;     // concurrent scenarios; 0: cores / threads
  int threads = 0;  // per scenario; 0: the measured best (1)
  keep_policy keep = keep_policy::outputs;
  std::filesystem::path simulator;  // empty: beside this program
  std::filesystem::path hosts;      // parallel: --sshloginfile
  slurm_options slurm;
};

struct run_outcome {
  int done = 0, failed = 0, skipped = 0, submitted = 0;
  bool complete = false;  // every scenario of the manifest finished
  std::string reduce_job_state;  // slurm --wait: how the reduction job ended
};

run_outcome run_ensemble(const std::filesystem::path& dir, const run_options& opt, std::ostream& log);

// Once the scenarios `indices` have ended: each counts as done when it
// finished (see finished) and as failed otherwise; the outcome is complete
// when none failed.
void count_ended(const std::filesystem::path& dir, const manifest& m, const std::vector<int>& indices,
                 const std::string& simulator_hash, keep_policy keep, run_outcome& out);

// Slurm: the job ids submitted for an ensemble (DIR/slurm/jobs), and the
// state of each array task by index (from sacct when it answers, otherwise
// squeue -t all, scontrol and the jobcomp/filetxt log).
struct slurm_jobs {
  std::string array, reduce;
};
slurm_jobs read_slurm_jobs(const std::filesystem::path& dir);
struct slurm_tasks {
  bool answered = false;           // Slurm answered (a task it does not list is unknown to it)
  std::string failure;             // otherwise: why not
  std::map<int, std::string> state;  // by array index
};
slurm_tasks slurm_task_states(const std::string& array_job);
std::string slurm_job_state(const std::string& job);
bool slurm_terminal(const std::string& state);
// "Slurm: TIMEOUT, it ran past its time limit (--time)".
std::string slurm_explained(const std::string& state);
// What a task that Slurm no longer knows, and that left no final record, is told.
std::string slurm_lost(const std::filesystem::path& dir, const std::string& array_job, int index);

// Refuses (throws) while a job array submitted for this folder still has
// tasks that Slurm holds (pending or running): run again, they would run
// twice.  `must_answer`: refuses too when Slurm does not answer.
void refuse_if_slurm_holds(const std::filesystem::path& dir, bool must_answer);

// Submits the array and the reduction (see slurm.cpp).
run_outcome submit_slurm(const std::filesystem::path& dir, const std::vector<int>& indices, const run_options& opt,
                         std::ostream& log);

}  // namespace ensemble
