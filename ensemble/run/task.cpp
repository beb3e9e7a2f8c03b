#include "ensemble/run/task.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>

#include "ensemble/error.h"
#include "ensemble/plan/hash.h"
#include "ensemble/plan/layout.h"
#include "ensemble/plan/lock.h"
#include "ensemble/plan/version.h"
#include "ensemble/run/max_netcdf.h"
#include "ensemble/run/spawn.h"
#include "runfolder/names.h"
#include "viz/gauges.h"
#include "viz/text.h"

namespace ensemble {

namespace fs = std::filesystem;

namespace {

// The inputs of a run folder, which planning wrote and every run keeps.
bool is_input(const std::string& n) {
  return n == runfolder::control_input || n == runfolder::seafloor_input || n == runfolder::points_input ||
         n == layout::run_file_name;
}

// The last line with text of a file ("" if none or unreadable).
std::string last_line(const fs::path& file) {
  std::string text;
  try {
    text = read_text(file);
  } catch (const error&) {
    return "";
  }
  std::istringstream in(text);
  std::string line, last;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) last = line;
  }
  return last.size() > 300 ? last.substr(0, 300) + "..." : last;
}

// Leaves only the inputs in a run folder (a killed run leaves partial
// outputs), and the console of the last run if asked.
void clear_outputs(const fs::path& run, bool keep_console = false) {
  for (const auto& e : fs::directory_iterator(run)) {
    const std::string n = e.path().filename().string();
    if (is_input(n)) continue;
    if (keep_console && (n == "stdout.txt" || n == "stderr.txt")) continue;
    fs::remove_all(e.path());
  }
}

void drop_snapshots(const fs::path& run) {
  for (const auto& e : fs::directory_iterator(run))
    if (!kept_by_default(e.path().filename().string())) fs::remove_all(e.path());
}

// Everything after the simulator: gauges, the NetCDF of the maximum, the disk
// policy.  Returns an empty string, or what went wrong.  A run file's run
// writes its maximum as NetCDF (max.nc) and its gauges' series in
// points.csv, which the summary reads as they are.
std::string finish_outputs(const fs::path& dir, const fs::path& run, keep_policy keep, bool run_file) {
  if (run_file) {
    if (!fs::is_regular_file(run / layout::max_netcdf)) return std::string("the simulator wrote no ") + layout::max_netcdf;
    if (fs::is_regular_file(layout::points(dir)) && !fs::is_regular_file(run / runfolder::points_output))
      return std::string("the simulator wrote no ") + runfolder::points_output;
    try {
      if (keep == keep_policy::outputs) drop_snapshots(run);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  if (!fs::is_regular_file(run / runfolder::maximum_output))
    return std::string("the simulator wrote no ") + runfolder::maximum_output;
  try {
    if (fs::is_regular_file(layout::gauges(dir))) {
      std::ostringstream quiet;
      viz::write_gauges(run, layout::gauges(dir), quiet, viz::default_font);
    }
    write_max_netcdf(run, run / "height-max.nc");
    if (keep == keep_policy::outputs) drop_snapshots(run);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Every file the finished run keeps (not its inputs), with its size, and the
// SHA-256 of those that the default policy keeps (the snapshots of --keep all
// are many and large: their sizes are checked).
std::vector<kept_output> list_outputs(const fs::path& run) {
  std::vector<kept_output> out;
  for (const auto& e : fs::recursive_directory_iterator(run)) {
    if (!e.is_regular_file()) continue;
    const fs::path rel = e.path().lexically_relative(run);
    const std::string top = rel.begin()->string();
    if (is_input(top)) continue;
    kept_output o;
    o.path = rel.generic_string();
    o.size = e.file_size();
    if (kept_by_default(top)) o.sha256 = sha256_file(e.path());
    out.push_back(o);
  }
  std::sort(out.begin(), out.end(), [](const kept_output& a, const kept_output& b) { return a.path < b.path; });
  return out;
}

// Stopping: the signal that asked this task to stop (0: none), and the
// simulator it runs, which the handler stops with it.
volatile std::sig_atomic_t stop_signal = 0;
volatile std::sig_atomic_t simulator_pid = 0;

void on_stop(int sig) {
  stop_signal = sig;
  const pid_t p = simulator_pid;
  if (p > 0) kill(p, SIGTERM);
}

struct stop_handlers {
  static constexpr int signals[] = {SIGTERM, SIGINT, SIGHUP};
  struct sigaction old[3] {};
  stop_handlers() {
    stop_signal = 0;
    simulator_pid = 0;
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    for (int k = 0; k < 3; ++k) sigaction(signals[k], &sa, &old[k]);
    // The task ends with the process that started it (the local pool, GNU
    // parallel or slurmstepd), so a killed run leaves no simulator behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const char* parent = std::getenv("ENSEMBLE_PARENT_PID");
    if (parent && std::atol(parent) != static_cast<long>(getppid())) stop_signal = SIGTERM;  // it ended already
  }
  ~stop_handlers() {
    for (int k = 0; k < 3; ++k) sigaction(signals[k], &old[k], nullptr);
  }
};

std::string stopped(const char* when) {
  const int sig = stop_signal;
  return "stopped by signal " + std::to_string(sig) + " (" + strsignal(sig) + ") " + when;
}

}  // namespace

const char* keep_name(keep_policy k) { return k == keep_policy::all ? "all" : "outputs"; }

bool kept_by_default(const std::string& n) {
  return is_input(n) || n == runfolder::maximum_output || n == "height-max.nc" || n == runfolder::topo_output ||
         n == "stdout.txt" || n == "stderr.txt" || n == "gauges" || n == runfolder::points_output ||
         n == layout::max_netcdf;
}

fs::path default_simulator() { return executable_dir().parent_path() / "tsunami"; }

std::string outputs_problem(const fs::path& dir, const std::string& name, const run_record& r) {
  if (r.outputs.empty()) return "its record lists no outputs to check";
  const fs::path run = layout::run(dir, name);
  for (const auto& o : r.outputs) {
    const fs::path file = run / o.path;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return file.string() + " is missing";
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size != o.size)
      return file.string() + " holds " + (ec ? "?" : std::to_string(size)) + " bytes, " + std::to_string(o.size) +
             " when the run finished";
    if (!o.sha256.empty()) {
      std::string now;
      try {
        now = sha256_file(file);
      } catch (const error& err) {
        return err.what();
      }
      if (now != o.sha256) return file.string() + " differs from the file the run finished with (SHA-256)";
    }
  }
  return "";
}

std::string checked_status(const fs::path& dir, const manifest_entry& e, const run_record& r, std::string& problem) {
  if (r.status != "done") return r.status;
  if (r.input_hash != e.input_hash) return "changed";
  problem = outputs_problem(dir, e.name, r);
  return problem.empty() ? "done" : "incomplete";
}

bool finished(const fs::path& dir, const manifest_entry& e, const std::string& simulator_hash, keep_policy keep) {
  const run_record r = read_record(dir, e.name);
  std::string problem;
  return r.simulator_hash == simulator_hash && r.keep == keep_name(keep) &&
         checked_status(dir, e, r, problem) == "done";
}

bool run_task(const fs::path& dir, int index, const task_options& opt, std::ostream& log) {
  const stop_handlers handlers;
  const manifest m = read_manifest(dir);
  if (index < 0 || index >= static_cast<int>(m.scenarios.size()))
    throw error(layout::manifest(dir).string() + ": no scenario number " + std::to_string(index));
  const manifest_entry& e = m.scenarios[index];
  const fs::path run = layout::run(dir, e.name);
  run_record r;
  r.status = "running";
  r.input_hash = e.input_hash;
  r.simulator_hash = simulator_hash(opt.simulator);
  r.keep = keep_name(opt.keep);
  r.host = this_host();
  write_record(dir, e.name, r);

  const auto t0 = std::chrono::steady_clock::now();
  clear_outputs(run);
  spawn_options so;
  so.cwd = run;
  so.out = run / "stdout.txt";
  so.err = run / "stderr.txt";
  so.env = {"OMP_NUM_THREADS=" + std::to_string(opt.threads)};
  // The gauges come from points.csv, so a run that keeps only its outputs
  // writes no snapshot it would delete.
  if (opt.keep == keep_policy::outputs) so.env.push_back("TSUNAMI_SNAPSHOTS=0");
  int status = -1;
  std::string problem;
  if (stop_signal == 0) {
    try {
      // On a run file's grid the simulator runs the scenario's run file.
      std::vector<std::string> argv = {fs::absolute(opt.simulator).string()};
      if (!m.run_file.empty()) argv.insert(argv.end(), {"run", fs::absolute(layout::run_file(run)).string()});
      const pid_t pid = spawn(argv, so);
      simulator_pid = pid;
      if (stop_signal != 0) kill(pid, SIGTERM);  // asked to stop while it started
      status = wait_for(pid);
      simulator_pid = 0;
    } catch (const error& err) {
      problem = err.what();
    }
  }
  if (stop_signal != 0) {
    problem = stopped(status == -1 ? "before the simulator started" : "while the simulator ran");
    r.message = problem;
  } else if (status != 0) {
    if (problem.empty()) problem = "the simulator ended with " + describe_status(status);
    const std::string last = last_line(run / "stderr.txt");
    r.message = problem + (last.empty() ? "" : ": " + last);
  } else {
    problem = finish_outputs(dir, run, opt.keep, !m.run_file.empty());
    if (problem.empty() && stop_signal != 0) problem = stopped("before its outputs were complete");
    if (problem.empty()) {
      try {
        r.outputs = list_outputs(run);
      } catch (const std::exception& err) {
        problem = err.what();
      }
    }
    r.message = problem;
  }
  // A failed run keeps its console and no output: a writer that failed or was
  // killed may have left its file half-written under its final name.
  if (!problem.empty()) {
    try {
      clear_outputs(run, true);
    } catch (const std::exception&) {
      // The record says failed all the same; the next run clears the folder.
    }
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.status = problem.empty() ? "done" : "failed";
  r.exit_status = status == -1 ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  write_record(dir, e.name, r);
  log << e.name << ": " << r.status;
  if (!problem.empty()) log << " (" << run.string() << "): " << r.message;
  log << "\n";
  return problem.empty();
}

}  // namespace ensemble
