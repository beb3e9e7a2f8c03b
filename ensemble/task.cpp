#include "ensemble/task.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "ensemble/error.h"
#include "ensemble/layout.h"
#include "ensemble/max_netcdf.h"
#include "ensemble/spawn.h"
#include "ensemble/version.h"
#include "viz/gauges.h"
#include "viz/text.h"

namespace ensemble {

namespace fs = std::filesystem;

namespace {

std::string host_name() {
  char buf[256] = {0};
  gethostname(buf, sizeof buf - 1);
  return buf;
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

// Leaves only the inputs in a run folder (a killed run leaves partial outputs).
void clear_outputs(const fs::path& run) {
  for (const auto& e : fs::directory_iterator(run)) {
    const std::string n = e.path().filename().string();
    if (n == "cntl.txt" || n == "seafloor.topo") continue;
    fs::remove_all(e.path());
  }
}

void drop_snapshots(const fs::path& run) {
  for (const auto& e : fs::directory_iterator(run))
    if (!kept_by_default(e.path().filename().string())) fs::remove_all(e.path());
}

// Everything after the simulator: gauges, the NetCDF of the maximum, the disk
// policy.  Returns an empty string, or what went wrong.
std::string finish_outputs(const fs::path& dir, const fs::path& run, keep_policy keep) {
  if (!fs::is_regular_file(run / "height-max.dat")) return "the simulator wrote no height-max.dat";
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

}  // namespace

const char* keep_name(keep_policy k) { return k == keep_policy::all ? "all" : "outputs"; }

bool kept_by_default(const std::string& n) {
  return n == "cntl.txt" || n == "seafloor.topo" || n == "height-max.dat" || n == "height-max.nc" ||
         n == "topo.dat" || n == "stdout.txt" || n == "stderr.txt" || n == "gauges";
}

fs::path default_simulator() { return executable_dir().parent_path() / "tsunami"; }

bool finished(const fs::path& dir, const manifest_entry& e, const std::string& simulator_hash, keep_policy keep) {
  const run_record r = read_record(dir, e.name);
  std::error_code ec;
  return r.status == "done" && r.input_hash == e.input_hash && r.simulator_hash == simulator_hash &&
         r.keep == keep_name(keep) && fs::is_regular_file(layout::run(dir, e.name) / "height-max.dat", ec);
}

bool run_task(const fs::path& dir, int index, const task_options& opt, std::ostream& log) {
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
  r.host = host_name();
  write_record(dir, e.name, r);

  const auto t0 = std::chrono::steady_clock::now();
  clear_outputs(run);
  spawn_options so;
  so.cwd = run;
  so.out = run / "stdout.txt";
  so.err = run / "stderr.txt";
  so.env = {"OMP_NUM_THREADS=" + std::to_string(opt.threads)};
  int status = -1;
  try {
    status = wait_for(spawn({fs::absolute(opt.simulator).string()}, so));
  } catch (const error& err) {
    r.message = err.what();
  }
  std::string problem;
  if (status != 0) {
    problem = status == -1 && !r.message.empty() ? r.message : "the simulator ended with " + describe_status(status);
    const std::string last = last_line(run / "stderr.txt");
    r.message = problem + (last.empty() ? "" : ": " + last);
  } else {
    problem = finish_outputs(dir, run, opt.keep);
    r.message = problem;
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
