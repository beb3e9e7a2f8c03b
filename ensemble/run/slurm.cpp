// The Slurm backend: one job array for the scenarios, and the reduction as
// a job that runs once the array has ended, whatever its tasks' fate
// (afterany: afterok would wait forever after one failed task; the reduction
// itself judges what is complete).  Batch scripts hold only quoted words.
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <set>
#include <ostream>
#include <sstream>
#include <thread>

#include "ensemble/error.h"
#include "ensemble/plan/layout.h"
#include "ensemble/plan/version.h"
#include "ensemble/run/backend.h"
#include "ensemble/run/follow.h"
#include "ensemble/run/progress.h"
#include "ensemble/run/spawn.h"

namespace ensemble {

namespace fs = std::filesystem;

namespace {

// One word for sh: in single quotes, each ' written as '\''.
std::string shell_word(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// "0-3,5,7-8" from ascending indices.
std::string index_list(const std::vector<int>& v) {
  std::string out;
  for (std::size_t k = 0; k < v.size();) {
    std::size_t e = k;
    while (e + 1 < v.size() && v[e + 1] == v[e] + 1) ++e;
    if (!out.empty()) out += ",";
    out += std::to_string(v[k]);
    if (e > k) out.append("-").append(std::to_string(v[e]));
    k = e + 1;
  }
  return out;
}

void write_script(const fs::path& file, const std::string& what, const std::vector<std::string>& words,
                  const std::string& tail = "") {
  std::string s = "#!/bin/sh\n# " + what + " (written by 'ensemble run --backend slurm')\nexec";
  for (const auto& w : words) s.append(" ").append(shell_word(w));
  write_text(file, s + tail + "\n");
  fs::permissions(file, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add);
}

std::vector<std::string> common_options(const fs::path& dir, const run_options& opt) {
  std::vector<std::string> a = {"sbatch", "--parsable", "--chdir=" + fs::absolute(dir).string(), "--ntasks=1"};
  const slurm_options& s = opt.slurm;
  if (!s.partition.empty()) a.push_back("--partition=" + s.partition);
  if (!s.account.empty()) a.push_back("--account=" + s.account);
  if (!s.time_limit.empty()) a.push_back("--time=" + s.time_limit);
  if (!s.mem_per_cpu.empty()) a.push_back("--mem-per-cpu=" + s.mem_per_cpu);
  return a;
}

std::string submit(std::vector<std::string> argv) {
  int status = 0;
  std::string out = capture(argv, status, errors_to::output);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  const std::string id = out.substr(0, out.find(';'));
  if (status != 0 || id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
    throw error("sbatch failed (" + describe_status(status) + "): " + out);
  return id;
}

// The states of a job's lines "ID_INDEX|STATE" (or "ID|STATE").
std::map<std::string, std::string> parse_states(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto bar = line.find('|');
    if (bar == std::string::npos) continue;
    std::string state = line.substr(bar + 1);
    state = state.substr(0, state.find_first_of(" |"));  // "CANCELLED by 0" -> CANCELLED
    out[line.substr(0, bar)] = state;
  }
  return out;
}

std::string field_of(const std::string& line, const std::string& key) {
  const auto p = line.find(" " + key + "=");
  if (p == std::string::npos) return "";
  const auto b = p + key.size() + 2;
  return line.substr(b, line.find(' ', b) - b);
}

// The jobcomp/filetxt log: one line per ended job, "JobId=.. JobState=..
// ArrayJobId=.. ArrayTaskId=..".
std::map<std::string, std::string> jobcomp_states(const std::string& job) {
  std::map<std::string, std::string> out;
  int status = 0;
  std::string conf;
  try {
    conf = capture({"scontrol", "show", "config"}, status);
  } catch (const error&) {
    return out;
  }
  std::istringstream in(conf);
  std::string line, log;
  while (std::getline(in, line))
    if (line.rfind("JobCompLoc", 0) == 0 && line.find("= ") != std::string::npos) log = line.substr(line.find("= ") + 2);
  std::ifstream f(log);
  while (std::getline(f, line)) {
    line = " " + line;
    const std::string state = field_of(line, "JobState");
    if (field_of(line, "ArrayJobId") == job) out[job + "_" + field_of(line, "ArrayTaskId")] = state;
    else if (field_of(line, "JobId") == job) out[job] = state;
  }
  return out;
}

// What Slurm says of a job: the states of its lines, or why it said nothing.
struct job_view {
  bool answered = false;
  std::string failure;  // when not answered: the first line of squeue's message
  std::map<std::string, std::string> states;
};

job_view job_states(const std::string& job) {
  job_view v;
  int status = 0;
  try {
    v.states = parse_states(capture({"sacct", "-n", "-P", "-X", "-j", job, "-o", "JobID,State"}, status));
    if (status == 0 && !v.states.empty()) {
      v.answered = true;
      return v;
    }
  } catch (const error&) {
  }
  v.states.clear();
  try {
    const std::string out = capture({"squeue", "-h", "-r", "-t", "all", "-j", job, "-o", "%i|%T"}, status,
                                    errors_to::output);
    if (status == 0) {
      v.answered = true;
      v.states = parse_states(out);
    } else if (out.find("Invalid job id") != std::string::npos) {
      v.answered = true;  // the controller answered: it does not know the job (any more)
    } else {
      v.failure = out.substr(0, out.find('\n'));
      if (v.failure.empty()) v.failure = "squeue ended with " + describe_status(status);
    }
  } catch (const error& e) {
    v.failure = e.what();
  }
  for (const auto& [k, state] : jobcomp_states(job)) v.states.emplace(k, state);
  return v;
}

}  // namespace

bool slurm_terminal(const std::string& s) {
  return !s.empty() && s != "PENDING" && s != "RUNNING" && s != "CONFIGURING" && s != "COMPLETING" &&
         s != "SUSPENDED" && s != "REQUEUED" && s != "RESIZING" && s != "SIGNALING" && s != "STAGE_OUT";
}

slurm_jobs read_slurm_jobs(const fs::path& dir) {
  slurm_jobs j;
  std::ifstream in(layout::slurm(dir) / "jobs");
  std::string key, id;
  while (in >> key >> id) (key == "array" ? j.array : j.reduce) = id;
  return j;
}

slurm_tasks slurm_task_states(const std::string& array_job) {
  slurm_tasks out;
  if (array_job.empty()) return out;
  const job_view v = job_states(array_job);
  out.answered = v.answered;
  out.failure = v.failure;
  for (const auto& [id, state] : v.states) {
    const auto u = id.find('_');
    if (u == std::string::npos || id.substr(0, u) != array_job) continue;
    const std::string idx = id.substr(u + 1);
    if (!idx.empty() && idx.find_first_not_of("0123456789") == std::string::npos) out.state[std::stoi(idx)] = state;
  }
  return out;
}

std::string slurm_job_state(const std::string& job) {
  if (job.empty()) return "";
  const auto s = job_states(job).states;
  const auto it = s.find(job);
  return it == s.end() ? "" : it->second;
}

std::string slurm_explained(const std::string& state) {
  static const std::map<std::string, std::string> why = {
      {"CANCELLED", "cancelled (scancel)"},
      {"TIMEOUT", "it ran past its time limit (--time)"},
      {"NODE_FAIL", "its node failed or was set down"},
      {"OUT_OF_MEMORY", "it ran out of memory (--mem-per-cpu)"},
      {"PREEMPTED", "preempted by another job"},
      {"BOOT_FAIL", "its node failed to boot"},
      {"DEADLINE", "it missed its deadline"},
      {"FAILED", "the task ended with a non-zero status"},
      {"COMPLETED", "the task ended without recording how"},
  };
  const auto it = why.find(state);
  return "Slurm: " + state + (it == why.end() ? "" : ", " + it->second);
}

std::string slurm_lost(const fs::path& dir, const std::string& array_job, int index) {
  return "lost: Slurm no longer knows job " + array_job + "_" + std::to_string(index) +
         " (not in squeue, sacct or the job completion log) and the task left no final record; see " +
         (layout::slurm(dir) / ("task-" + array_job + "_" + std::to_string(index) + ".out")).string();
}

}  // namespace ensemble

namespace ensemble {

namespace {

// How long --wait lets a task go unlisted by Slurm before it counts as lost,
// and lets Slurm go without answering before it stops waiting.
constexpr auto lost_after = std::chrono::seconds(30);
constexpr auto silence_limit = std::chrono::minutes(5);

// A task's final record gets Slurm's account of its end.
void add_slurm_end(const fs::path& dir, const manifest_entry& e, const std::string& how) {
  run_record r = read_record(dir, e.name);
  if (r.status != "failed" || r.message.find("Slurm:") != std::string::npos) return;
  r.message = r.message.empty() ? how : r.message + "; " + how;
  write_record(dir, e.name, r);
}

// Until every task has ended (and the reduction, if any): records give the
// counts; a task the scheduler ended before it wrote its record (time limit,
// cancelled, node failure) gets a failed record naming the job state, and so
// does a task that Slurm no longer lists (lost_after).  Throws when Slurm
// has not answered for silence_limit.
std::string follow_slurm(const fs::path& dir, const manifest& m, const std::vector<int>& indices,
                         const slurm_jobs& jobs) {
  using clock = std::chrono::steady_clock;
  follower f(dir, m, indices);
  std::map<int, clock::time_point> unlisted;
  clock::time_point last_answer = clock::now();
  while (true) {
    const slurm_tasks tasks = slurm_task_states(jobs.array);
    const auto now = clock::now();
    if (tasks.answered) last_answer = now;
    std::set<int> running;
    bool active = false;  // a task still pending or running
    for (int i : indices) {
      const manifest_entry& e = m.scenarios[i];
      const std::string job = jobs.array + "_" + std::to_string(i);
      const auto it = tasks.state.find(i);
      if (it != tasks.state.end()) {
        unlisted.erase(i);
        if (it->second == "RUNNING") running.insert(i);
        if (!slurm_terminal(it->second)) {
          active = true;
        } else if (it->second != "COMPLETED") {
          const std::string how = slurm_explained(it->second) + " (job " + job + ")";
          settle(dir, e, "ended by " + how);
          add_slurm_end(dir, e, how);
        } else {
          settle(dir, e, "ended by " + slurm_explained(it->second) + " (job " + job + ")");
        }
        continue;
      }
      const bool has_ended = ended(read_record(dir, e.name));
      if (has_ended || !tasks.answered) {
        active = active || !has_ended;
        continue;
      }
      const auto since = unlisted.emplace(i, now).first->second;
      if (now - since >= lost_after) settle(dir, e, slurm_lost(dir, jobs.array, i));
      else active = true;
    }
    const state_counts c = f.poll(running);
    if (now - last_answer >= silence_limit) {
      f.finish(c);
      throw error("Slurm has not answered for " +
                  std::to_string(std::chrono::duration_cast<std::chrono::minutes>(silence_limit).count()) +
                  " minutes (" + tasks.failure + "): stopped waiting; the jobs may still run: see 'ensemble status " +
                  dir.string() + "'");
    }
    const std::string red = slurm_job_state(jobs.reduce);
    // A job the scheduler no longer lists (past MinJobAge, no log) counts as ended.
    if (!active && c.done + c.failed == c.total() && (jobs.reduce.empty() || red.empty() || slurm_terminal(red))) {
      f.finish(c);
      return red;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
}

}  // namespace

void refuse_if_slurm_holds(const fs::path& dir, bool must_answer) {
  const slurm_jobs before = read_slurm_jobs(dir);
  if (before.array.empty()) return;
  const slurm_tasks t = slurm_task_states(before.array);
  std::vector<int> alive;
  for (const auto& [i, state] : t.state)
    if (!slurm_terminal(state)) alive.push_back(i);
  if (!alive.empty())
    throw error("job array " + before.array + " of this ensemble still has " + std::to_string(alive.size()) +
                " tasks pending or running (" + index_list(alive) + "): wait for them ('ensemble status " +
                dir.string() + "') or cancel them ('scancel " + before.array + "'), then run again");
  if (!t.answered && must_answer)
    throw error("Slurm does not answer (" + t.failure + "): cannot tell whether job array " + before.array +
                " of this ensemble still runs; nothing submitted");
}

run_outcome submit_slurm(const fs::path& dir, const std::vector<int>& indices, const run_options& opt,
                         std::ostream& log) {
  run_outcome out;
  const manifest m = read_manifest(dir);
  if (indices.empty()) {
    log << "nothing to submit: every scenario finished before" << std::endl;
    out.complete = true;
    return out;
  }
  const fs::path sdir = layout::slurm(dir);
  fs::create_directories(sdir);
  const std::string self = (executable_dir() / "ensemble").string(), abs = fs::absolute(dir).string();
  write_script(sdir / "task.sh", "one scenario of the ensemble per array task",
               {self, "task", abs}, " \"$SLURM_ARRAY_TASK_ID\" --threads " + std::to_string(opt.threads) +
                                       " --keep " + keep_name(opt.keep) + " --simulator " +
                                       shell_word(fs::absolute(opt.simulator).string()));
  write_script(sdir / "reduce.sh", "the summary of the ensemble", {self, "reduce", abs});
  const int limit = opt.slurm.max_running > 0 ? opt.slurm.max_running : opt.jobs;
  auto argv = common_options(dir, opt);
  for (const std::string& a : {std::string("--job-name=ensemble"), std::string("--output=slurm/task-%A_%a.out"),
                               "--array=" + index_list(indices) + "%" + std::to_string(limit),
                               "--cpus-per-task=" + std::to_string(opt.threads), (sdir / "task.sh").string()})
    argv.push_back(a);
  slurm_jobs jobs;
  jobs.array = submit(argv);
  if (opt.slurm.reduce_job) {
    argv = common_options(dir, opt);
    for (const std::string& a : {std::string("--job-name=ensemble-reduce"), std::string("--output=slurm/reduce-%j.out"),
                                 "--dependency=afterany:" + jobs.array, std::string("--cpus-per-task=1"),
                                 (sdir / "reduce.sh").string()})
      argv.push_back(a);
    jobs.reduce = submit(argv);
  }
  write_text(sdir / "jobs", "array " + jobs.array + "\n" + (jobs.reduce.empty() ? "" : "reduce " + jobs.reduce + "\n"));
  out.submitted = static_cast<int>(indices.size());
  log << "Submitted job array " << jobs.array << " (" << indices.size() << " tasks, at most " << limit
      << " at once)";
  if (!jobs.reduce.empty()) log << " and the reduction, job " << jobs.reduce << ", to run after it";
  log << std::endl;
  if (!opt.slurm.wait) {
    log << "Follow with: ensemble status " << dir.string() << std::endl;
    return out;
  }
  out.reduce_job_state = follow_slurm(dir, m, indices, jobs);
  count_ended(dir, m, indices, simulator_hash(opt.simulator), opt.keep, out);
  return out;
}

}  // namespace ensemble
