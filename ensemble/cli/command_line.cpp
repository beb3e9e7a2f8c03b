#include "ensemble/cli/command_line.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_line.h"
#include "ensemble/plan/layout.h"
#include "ensemble/plan/lock.h"
#include "ensemble/plan/manifest.h"
#include "ensemble/plan/plan.h"
#include "ensemble/plan/version.h"
#include "ensemble/run/backend.h"
#include "ensemble/run/task.h"
#include "ensemble/summary/summary.h"
#include "runfolder/number.h"

namespace ensemble {

namespace {

namespace fs = std::filesystem;

// What the words of a command give.
struct words {
  fs::path table, dir;
  plan_options plan;
  run_options run;
  task_options task;
  int index = 0;
  bool partial = false;
  std::vector<double> thresholds;  // empty: the reduction's own
};

// Readers of option values: nothing for a text they refuse.

std::optional<int> whole_count(const std::string& text) {
  return base::whole_number(runfolder::parse_finite(text), 1, 100000);
}

std::optional<int> scenario_index(const std::string& text) {
  return base::whole_number(runfolder::parse_finite(text), 0, 1000000000);
}

std::optional<backend_kind> backend_of(const std::string& text) {
  if (text == "local") return backend_kind::local;
  if (text == "parallel") return backend_kind::parallel;
  if (text == "slurm") return backend_kind::slurm;
  return {};
}

std::optional<keep_policy> keep_of(const std::string& text) {
  if (text == "outputs") return keep_policy::outputs;
  if (text == "all") return keep_policy::all;
  return {};
}

// "0.5,1,2,5": heights in m, each finite, over 0 and at most 1e6.
std::optional<std::vector<double>> heights_of(const std::string& text) {
  std::vector<double> out;
  for (std::size_t k = 0; k <= text.size();) {
    const std::size_t e = std::min(text.find(',', k), text.size());
    const auto v = runfolder::parse_finite(std::string_view(text).substr(k, e - k));
    if (!v || !(*v > 0) || *v > 1e6) return {};
    out.push_back(*v);
    k = e + 1;
  }
  return out;
}

std::optional<fs::path> path_of(const std::string& text) {
  if (text.empty()) return {};
  return fs::path(text);
}

std::optional<std::string> text_of(const std::string& text) {
  if (text.empty()) return {};
  return text;
}

// The variables of the environment, for the help of the commands they touch.
const base::environment_variable parent_pid = {
    "ENSEMBLE_PARENT_PID", "the process that started the task: when it has ended, the task stops (the backends set it)"};
const std::vector<base::environment_variable> run_environment = {
    {"TSUNAMI_ISA, TSUNAMI_TIMING", "passed on to every scenario's simulator as they are"},
    {"OMP_NUM_THREADS", "set for every scenario's simulator to --threads"},
    {"TSUNAMI_SNAPSHOTS", "set to 0 for every scenario's simulator unless --keep all"},
    {"PATH", "where parallel (--backend parallel) and sbatch, squeue, sacct, scontrol (--backend slurm) are found"},
};

void add_plan_inputs(CLI::App& c, words& w) {
  c.add_option("TABLE", w.table, "the scenario table (CSV): one scenario a row, see 'ensemble plan --help'")
      ->required();
  c.add_option("DIR", w.dir, "the ensemble folder: run folders DIR/runs/NAME/, summary DIR/summary/")->required();
  base::add_value(c, "--topo", "SEAFLOOR", w.plan.topo, path_of, "a file name",
                  "the bathymetry record (seafloor.topo) every scenario runs on (or --run-file)");
  base::add_value(c, "--run-file", "RUN.toml", w.plan.run_file, path_of, "a file name",
                  "a run file (docs/run-file.md) whose grid, time, physics and outputs every scenario runs, in "
                  "place of --topo: its relief on any grid; the window columns may then be left out of the table");
  base::add_value(c, "--gauges", "GAUGES.txt", w.plan.gauges, path_of, "a file name",
                  "virtual tide gauges, 'NAME lat lon' lines: every run writes their series");
  base::add_value(c, "--points", "POINTS.txt", w.plan.points, path_of, "a file name",
                  "more points, 'NAME lat lon' lines: every run writes their series to points.csv");
}

void add_run_options(CLI::App& c, run_options& o) {
  base::add_value(c, "--backend", "local|parallel|slurm", o.backend, backend_of, "one of local, parallel, slurm",
                  "where the scenarios run: this machine (default), GNU parallel, a Slurm job array");
  base::add_value(c, "--jobs", "N", o.jobs, whole_count, "a positive whole number",
                  "scenarios at once (local: default cores / threads; slurm: the array's %M limit)");
  base::add_value(c, "--threads", "N", o.threads, whole_count, "a positive whole number",
                  "threads per scenario (default 1)");
  base::add_value(c, "--keep", "outputs|all", o.keep, keep_of, "outputs or all",
                  "outputs (default): the maximum, topo.dat, the series and the console, and no snapshot (a "
                  "plain run writes none, a run file's snapshots.nc is removed); all: every snapshot too");
  base::add_value(c, "--simulator", "PATH", o.simulator, path_of, "a file name",
                  "the simulator (default: the one built beside this program)");
  base::add_value(c, "--hosts", "SSHLOGINFILE", o.hosts, path_of, "a file name",
                  "--backend parallel: the hosts, as GNU parallel's --sshloginfile");
  base::add_value(c, "--partition", "P", o.slurm.partition, text_of, "a partition", "Slurm: the partition");
  base::add_value(c, "--account", "A", o.slurm.account, text_of, "an account", "Slurm: the account");
  base::add_value(c, "--time", "LIMIT", o.slurm.time_limit, text_of, "a time limit",
                  "Slurm: the time limit of each scenario");
  base::add_value(c, "--mem-per-cpu", "MEM", o.slurm.mem_per_cpu, text_of, "a memory size",
                  "Slurm: the memory per CPU");
  base::add_value(c, "--max-running", "M", o.slurm.max_running, whole_count, "a positive whole number",
                  "Slurm: scenarios running at once (default --jobs)");
  c.add_flag("--wait", o.slurm.wait, "Slurm: follow the jobs to their end");
  c.add_flag_function(
      "--no-reduce-job", [&o](std::int64_t) { o.slurm.reduce_job = false; },
      "Slurm: submit no reduction job after the array");
}

// `held`: the folder's run lock, when planning took it already.
int run_command(const words& w, bool then_reduce, std::unique_ptr<folder_lock> held) {
  const run_options& o = w.run;
  read_manifest(w.dir);  // a planned folder, before its lock is made
  if (!held) held = std::make_unique<folder_lock>(layout::run_lock(w.dir), "ensemble run", std::cout);
  const run_outcome r = run_ensemble(w.dir, o, std::cout);
  if (o.backend == backend_kind::slurm && !o.slurm.wait) return 0;
  std::cout << r.done << " ran, " << r.failed << " failed, " << r.skipped << " finished before" << std::endl;
  const bool slurm_reduced = o.backend == backend_kind::slurm && o.slurm.reduce_job && r.submitted > 0;
  bool reduced = true;
  if (slurm_reduced) {
    std::cout << "Reduction job: " << (r.reduce_job_state.empty() ? "unknown to Slurm" : r.reduce_job_state)
              << std::endl;
    if (r.reduce_job_state != "COMPLETED") {
      std::cout << "The reduction did not complete: see " << layout::slurm(w.dir).string() << "/reduce-*.out"
                << std::endl;
      reduced = false;
    }
  }
  if (then_reduce && !slurm_reduced && (r.complete || w.partial)) summarise(w.dir, {w.partial, {}}, std::cout);
  if (!r.complete) {
    std::cout << "Not every scenario finished: see 'ensemble status " << w.dir.string()
              << "'; run the same command again to retry the failed ones" << std::endl;
    return 1;
  }
  return reduced ? 0 : 1;
}

int plan_and_run(words& w) {
  std::unique_ptr<folder_lock> lock;
  w.plan.hold_lock = &lock;
  w.plan.command = "ensemble all";
  plan(w.table, w.dir, w.plan, std::cout);
  return run_command(w, true, std::move(lock));
}

constexpr const char* table_columns =
    "TABLE.csv: one scenario a row; columns name, south, north, west, east, and either source (a cntl.txt or .fsp "
    "file) or mw, lat, lon, depth_km, strike, dip, rake (optional vr_kms, hypo_strike, hypo_dip, type, rigidity, "
    "weight).";

// A command of the program, in the help layout.
CLI::App& command(CLI::App& app, const std::string& name, const std::string& what,
                  const std::vector<base::environment_variable>& environment = {}) {
  CLI::App& c = *app.add_subcommand(name, what);
  base::use_help_layout(c, environment);
  c.group("commands");
  return c;
}

// The commands, their words read into `w`.
void add_commands(CLI::App& app, words& w) {
  CLI::App& plan_cmd = command(app, "plan", "plan the ensemble folder: one run folder per scenario");
  plan_cmd.footer(table_columns);
  add_plan_inputs(plan_cmd, w);

  CLI::App& run_cmd = command(app, "run", "run the planned scenarios that have not finished", run_environment);
  run_cmd.add_option("DIR", w.dir, "the planned ensemble folder")->required();
  add_run_options(run_cmd, w.run);

  CLI::App& all_cmd = command(app, "all", "plan, run and reduce in one go", run_environment);
  add_plan_inputs(all_cmd, w);
  add_run_options(all_cmd, w.run);
  all_cmd.add_flag("--partial", w.partial, "reduce what finished even when a scenario did not");

  CLI::App& status_cmd = command(app, "status", "the state of every scenario and of the Slurm jobs");
  status_cmd.add_option("DIR", w.dir, "the ensemble folder")->required();

  CLI::App& reduce_cmd = command(app, "reduce", "write the hazard summary DIR/summary/ of the finished runs");
  reduce_cmd.add_option("DIR", w.dir, "the ensemble folder")->required();
  reduce_cmd.add_flag("--partial", w.partial, "summarise what finished, marked partial");
  base::add_value(reduce_cmd, "--thresholds", "H,H,...", w.thresholds, heights_of,
                  "a list of positive heights in m", "heights in m whose exceedance is mapped (default 0.5,1,2,5)");

  CLI::App& task_cmd = command(app, "task", "run one scenario (the backends run this)", {parent_pid});
  task_cmd.add_option("DIR", w.dir, "the ensemble folder")->required();
  base::add_value(task_cmd, "INDEX", "INDEX", w.index, scenario_index, "a scenario index",
                  "the scenario's index in the manifest, from 0")
      ->required();
  base::add_value(task_cmd, "--threads", "N", w.task.threads, whole_count, "a positive whole number",
                  "threads of the simulator (default 1)");
  base::add_value(task_cmd, "--keep", "outputs|all", w.task.keep, keep_of, "outputs or all", "as for run");
  base::add_value(task_cmd, "--simulator", "PATH", w.task.simulator, path_of, "a file name",
                  "the simulator (default: the one built beside this program)");
}

// A call the parser let through but the commands refuse: the message and
// the usage line on standard error, status 2.
int wrong_call(const CLI::App& app, const std::string& message) {
  std::cerr << "ensemble: " << message << "\n" << base::usage_line(app);
  return 2;
}

int dispatch(const CLI::App& app, words& w) {
  const auto chosen = app.get_subcommands();
  if (chosen.empty()) return wrong_call(app, "a command is needed (ensemble --help lists them)");
  const std::string cmd = chosen.front()->get_name();
  if ((cmd == "run" || cmd == "all") && !w.run.hosts.empty() && w.run.backend != backend_kind::parallel)
    return wrong_call(app, "--hosts is for --backend parallel");
  if ((cmd == "plan" || cmd == "all") && w.plan.topo.empty() == w.plan.run_file.empty())
    return wrong_call(app, w.plan.topo.empty() ? "--topo SEAFLOOR or --run-file RUN.toml is needed"
                                               : "--topo and --run-file: give one (the run file names its relief)");
  if (cmd == "plan") {
    plan(w.table, w.dir, w.plan, std::cout);
    return 0;
  }
  if (cmd == "run") return run_command(w, false, nullptr);
  if (cmd == "all") return plan_and_run(w);
  if (cmd == "status") return print_status(w.dir, std::cout) ? 0 : 1;
  if (cmd == "reduce") {
    summarise(w.dir, {w.partial, w.thresholds}, std::cout);
    return 0;
  }
  if (w.task.simulator.empty()) w.task.simulator = default_simulator();
  return run_task(w.dir, w.index, w.task, std::cout) ? 0 : 1;
}

}  // namespace

int command_line(int argc, char** argv) {
  CLI::App app("many scenarios of the simulator over one bathymetry, run on this machine, over hosts with GNU "
               "parallel or as a Slurm job array, and their hazard summary",
               "ensemble");
  base::use_help_layout(app);
  bool version = false;
  app.add_flag("--version", version, "print the program's version and exit");
  words w;
  w.plan.warnings = &std::cerr;
  add_commands(app, w);
  app.footer("'ensemble COMMAND --help' shows the arguments, options and environment of a command.");
  if (const std::optional<int> status = base::parse(app, argc, argv)) return *status;
  if (version) {
    std::cout << "ensemble " << program_version() << "\n";
    return 0;
  }
  try {
    return dispatch(app, w);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "ensemble: " << e.what() << "\n";
    return 2;
  }
}

}  // namespace ensemble
