#include "ensemble/run/backend.h"

#include "base/threads.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <map>
#include <ostream>
#include <set>
#include <thread>

#include "ensemble/error.h"
#include "ensemble/plan/layout.h"
#include "ensemble/plan/version.h"
#include "ensemble/run/follow.h"
#include "ensemble/run/progress.h"
#include "ensemble/run/spawn.h"

namespace ensemble {

namespace fs = std::filesystem;

namespace {

volatile std::sig_atomic_t stop_requested = 0;
void request_stop(int) { stop_requested = 1; }

struct stop_on_signals {
  struct sigaction old_int {}, old_term {};
  stop_on_signals() {
    stop_requested = 0;
    struct sigaction sa {};
    sa.sa_handler = request_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &old_int);
    sigaction(SIGTERM, &sa, &old_term);
  }
  ~stop_on_signals() {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
  }
};

std::string task_end(const fs::path& dir, const manifest_entry& e, int status) {
  return "the task ended with " + describe_status(status) + " (see " + (dir / "logs" / (e.name + ".txt")).string() +
         ")";
}

std::vector<std::string> task_command(const fs::path& dir, int index, const run_options& opt) {
  return {(executable_dir() / "ensemble").string(), "task", fs::absolute(dir).string(), std::to_string(index),
          "--threads", std::to_string(opt.threads), "--keep", keep_name(opt.keep),
          "--simulator", fs::absolute(opt.simulator).string()};
}

// A message of a write that failed for want of space.
bool no_space(const std::string& message) {
  return message.find(std::strerror(ENOSPC)) != std::string::npos ||
         message.find(std::strerror(EDQUOT)) != std::string::npos;
}

// After a task has ended: its record, made final if the task could not (see
// settle).  Returns its message when the task failed for want of space.
std::string task_ended(const fs::path& dir, const manifest_entry& e, int status, follower& f) {
  try {
    settle(dir, e, task_end(dir, e, status));
    const run_record r = read_record(dir, e.name);
    if (r.status == "failed" && no_space(r.message)) return layout::run(dir, e.name).string() + ": " + r.message;
  } catch (const error& err) {
    // The record itself cannot be written (a full disk, most often).
    f.note("FAILED " + e.name + " (" + layout::run(dir, e.name).string() + "): " + task_end(dir, e, status) +
           "; its record cannot be written: " + err.what());
    return err.what();
  }
  return "";
}

void local_pool(const fs::path& dir, const manifest& m, const std::vector<int>& indices, const run_options& opt) {
  follower f(dir, m, indices);
  std::deque<int> queue(indices.begin(), indices.end());
  std::map<pid_t, int> running;
  stop_on_signals guard;
  bool interrupted = false;
  std::size_t stopped = 0;
  std::string full;  // the failure that showed the disk to be full
  const std::string parent = "ENSEMBLE_PARENT_PID=" + std::to_string(::getpid());
  while (!queue.empty() || !running.empty()) {
    if (stop_requested && !interrupted) {
      interrupted = true;
      stopped = running.size();
      for (const auto& [pid, i] : running) kill(pid, SIGTERM);
    }
    while (!interrupted && full.empty() && static_cast<int>(running.size()) < opt.jobs && !queue.empty()) {
      const int i = queue.front();
      queue.pop_front();
      spawn_options so;
      so.out = dir / "logs" / (m.scenarios[i].name + ".txt");
      so.err_to_out = true;
      so.env = {parent};
      running[spawn(task_command(dir, i, opt), so)] = i;
    }
    if (running.empty()) break;  // stopped: the rest stay queued
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid > 0 && running.count(pid)) {
      const std::string why = task_ended(dir, m.scenarios[running[pid]], status, f);
      if (full.empty() && no_space(why)) full = why;
      running.erase(pid);
      continue;
    }
    std::set<int> now;
    for (const auto& [p, i] : running) now.insert(i);
    f.poll(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  f.finish(f.poll());
  if (interrupted)
    throw error("interrupted: " + std::to_string(stopped) + " scenarios stopped, " + std::to_string(queue.size()) +
                " not started; run the same command again to go on");
  if (!full.empty())
    throw error("stopped for want of disk space (" + full + "); " + std::to_string(queue.size()) +
                " scenarios not started.  Scenarios that finished are kept: free space on the file system of " +
                fs::absolute(dir).string() + " and run the same command again");
}

// GNU parallel runs the tasks; -q quotes every word of the command, so that
// the paths pass through the local and the remote shells unchanged.
void gnu_parallel(const fs::path& dir, const manifest& m, const std::vector<int>& indices, const run_options& opt) {
  std::vector<std::string> argv = {"parallel", "--will-cite", "--quote", "--halt", "never", "--jobs",
                                   std::to_string(opt.jobs), "--joblog", (dir / "logs" / "parallel.log").string()};
  if (!opt.hosts.empty()) {
    argv.push_back("--sshloginfile");
    argv.push_back(fs::absolute(opt.hosts).string());
  }
  for (const auto& a : task_command(dir, 0, opt)) argv.push_back(a);
  argv[argv.size() - 7] = "{}";  // the index
  argv.push_back(":::");
  for (int i : indices) argv.push_back(std::to_string(i));
  follower f(dir, m, indices);
  spawn_options so;
  so.out = dir / "logs" / "parallel.txt";
  so.err_to_out = true;
  const pid_t pid = spawn(argv, so);
  stop_on_signals guard;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (stop_requested) {
      kill(pid, SIGTERM);
      wait_for(pid);
      throw error("interrupted; run the same command again to go on");
    }
    f.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  for (int i : indices) {
    try {
      settle(dir, m.scenarios[i], "GNU parallel ended with " + describe_status(status) + " before this task ended");
    } catch (const error& err) {
      f.note("FAILED " + m.scenarios[i].name + ": its record cannot be written: " + err.what());
    }
  }
  f.finish(f.poll());
}

}  // namespace

run_outcome run_ensemble(const fs::path& dir, const run_options& given, std::ostream& log) {
  run_options opt = given;
  const manifest m = read_manifest(dir);
  if (opt.simulator.empty()) opt.simulator = default_simulator();
  const std::string sim = simulator_hash(opt.simulator);
  if (opt.threads <= 0) opt.threads = 1;
  // As many scenarios at once as the cores the process may use hold (its
  // affinity mask within its CPU quota: the one rule of base/threads.h).
  if (opt.jobs <= 0) opt.jobs = std::max(1, base::usable_cores() / opt.threads);

  refuse_if_slurm_holds(dir, opt.backend == backend_kind::slurm);
  run_outcome out;
  std::vector<int> todo;
  for (const auto& e : m.scenarios) {
    if (finished(dir, e, sim, opt.keep)) ++out.skipped;
    else todo.push_back(e.index);
  }
  fs::create_directories(dir / "logs");
  for (int i : todo) {
    run_record r;
    r.status = "queued";
    r.input_hash = m.scenarios[i].input_hash;
    write_record(dir, m.scenarios[i].name, r);
  }
  const char* names[] = {"local", "parallel", "slurm"};
  log << m.scenarios.size() << " scenarios: " << out.skipped << " finished before (skipped), " << todo.size()
      << " to run (" << names[static_cast<int>(opt.backend)] << ", " << opt.jobs << " at once x " << opt.threads
      << " thread" << (opt.threads == 1 ? "" : "s") << ")" << std::endl;
  if (opt.backend == backend_kind::slurm) {
    run_outcome submitted = submit_slurm(dir, todo, opt, log);
    submitted.skipped = out.skipped;
    return submitted;
  }
  if (!todo.empty()) {
    if (opt.backend == backend_kind::local) local_pool(dir, m, todo, opt);
    else gnu_parallel(dir, m, todo, opt);
  }
  count_ended(dir, m, todo, sim, opt.keep, out);
  return out;
}

void count_ended(const fs::path& dir, const manifest& m, const std::vector<int>& indices, const std::string& sim,
                 keep_policy keep, run_outcome& out) {
  for (int i : indices) (finished(dir, m.scenarios[i], sim, keep) ? out.done : out.failed) += 1;
  out.complete = out.failed == 0;
}

}  // namespace ensemble
