#include "ensemble/summary/summary.h"

#include <cstdio>
#include <map>
#include <ostream>

#include "ensemble/error.h"
#include "ensemble/plan/layout.h"
#include "ensemble/plan/lock.h"
#include "ensemble/plan/manifest.h"
#include "ensemble/run/backend.h"
#include "ensemble/run/progress.h"
#include "ensemble/run/task.h"
#include "ensemble/summary/reduce.h"
#include "viz/gauges.h"

namespace ensemble {

namespace fs = std::filesystem;

namespace {

std::string names(const std::vector<std::string>& v) {
  std::string s;
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (k == 10) return s + ", ... (" + std::to_string(v.size()) + " in all)";
    s += (k ? ", " : "") + v[k];
  }
  return s;
}

}  // namespace

namespace {

// The summary is written whole into DIR/summary.part/ and then put in the
// place of DIR/summary/, so a reduction that fails (a full disk) leaves the
// earlier summary as it was.  A run stopped between the two renames leaves
// DIR/summary.old/, which the next reduction puts back first.
void reduce_in_place(const std::vector<scenario_result>& results, const fs::path& out_dir,
                     const reduce_options& ro) {
  const fs::path work = out_dir.string() + ".part", old = out_dir.string() + ".old";
  std::error_code ec;
  if (!fs::exists(out_dir, ec) && fs::is_directory(old, ec)) fs::rename(old, out_dir, ec);
  fs::remove_all(old, ec);
  fs::remove_all(work, ec);
  try {
    reduce(results, work, ro);
  } catch (const error& e) {
    fs::remove_all(work, ec);
    throw error(std::string(e.what()) + " (" + out_dir.string() + (fs::exists(out_dir, ec) ? " is unchanged)" : " not written)"));
  }
  if (fs::exists(out_dir, ec)) fs::rename(out_dir, old, ec);
  if (!ec) fs::rename(work, out_dir, ec);
  if (ec) throw error(out_dir.string() + ": cannot put the new summary in place: " + ec.message());
  fs::remove_all(old, ec);
}

}  // namespace

void summarise(const fs::path& dir, const summary_options& opt, std::ostream& log) {
  const manifest m = read_manifest(dir);
  const folder_lock lock(layout::summary_lock(dir), "ensemble reduce", log);
  std::vector<std::string> missing, changed, damaged;
  std::map<std::string, std::vector<std::string>> by_simulator;
  std::vector<const manifest_entry*> ok;
  for (const auto& e : m.scenarios) {
    const run_record r = read_record(dir, e.name);
    std::string problem;
    const std::string state = checked_status(dir, e, r, problem);
    if (state == "done") {
      by_simulator[r.simulator_hash].push_back(e.name);
      ok.push_back(&e);
    } else if (state == "changed") {
      changed.push_back(e.name);
    } else {
      missing.push_back(e.name);
      if (state == "incomplete") damaged.push_back(e.name + ": " + problem);
    }
  }
  if (!changed.empty())
    throw error(dir.string() + ": the inputs of " + names(changed) +
                " changed since they ran: run the ensemble again before summarising");
  if (by_simulator.size() > 1) {
    std::string text = dir.string() + ": the runs come from different simulator builds; rerun them with one:";
    for (const auto& [hash, list] : by_simulator) text += "\n  simulator " + hash + ": " + names(list);
    throw error(text);
  }
  if (!missing.empty() && !opt.partial) {
    std::string text = dir.string() + ": " + std::to_string(missing.size()) + " of " +
                       std::to_string(m.scenarios.size()) + " scenarios have not finished (" + names(missing) +
                       "): run them, or write a summary marked partial with 'ensemble reduce --partial'";
    for (const auto& d : damaged) text += "\n  outputs changed since the run finished: " + d;
    throw error(text);
  }
  if (ok.empty()) throw error(dir.string() + ": no scenario has finished: nothing to summarise");
  std::vector<scenario_result> results;
  for (const manifest_entry* e : ok) results.push_back({e->name, layout::run(dir, e->name), e->weight});
  reduce_options ro;
  if (!m.run_file.empty()) {
    // Run files' runs: their max.nc, and their gauges from points.csv.
    ro.run_files = true;
    if (fs::is_regular_file(layout::gauges(dir)))
      for (const auto& g : viz::read_gauge_list(layout::gauges(dir))) ro.gauges.push_back(g.name);
  }
  if (!opt.thresholds.empty()) ro.thresholds = opt.thresholds;
  ro.partial = !missing.empty();
  ro.missing = missing;
  ro.log = &log;
  reduce_in_place(results, layout::summary(dir), ro);
  log << "Summary of " << results.size() << " scenarios" << (ro.partial ? " (PARTIAL: " + names(missing) + " missing)" : "")
      << " in " << layout::summary(dir).string() << "/ (open index.html)\n";
}

bool print_status(const fs::path& dir, std::ostream& out) {
  const manifest m = read_manifest(dir);
  const slurm_jobs jobs = read_slurm_jobs(dir);
  const slurm_tasks slurm = slurm_task_states(jobs.array);
  state_counts c;
  char line[1024];
  std::snprintf(line, sizeof line, "%-24s %-10s %8s  %s\n", "scenario", "state", "seconds", "note");
  out << line;
  for (const auto& e : m.scenarios) {
    const run_record r = read_record(dir, e.name);
    std::string problem, state = checked_status(dir, e, r, problem), note = r.message;
    if (state.empty()) state = "planned";
    const auto sl = slurm.state.find(e.index);
    const bool listed = sl != slurm.state.end();
    if (state == "changed") {
      note = "inputs changed since this run";
    } else if (state == "incomplete") {
      note = "outputs changed since the run finished: " + problem;
    } else if (state == "failed" && listed && !slurm_terminal(sl->second)) {
      // Slurm requeued the task (its node failed or was set down): it runs again.
      state = sl->second == "RUNNING" ? "running" : "requeued";
      note = "Slurm: " + sl->second + " again, after: " + note;
    } else if (state == "failed") {
      if (listed && slurm_terminal(sl->second) && sl->second != "COMPLETED" &&
          note.find("Slurm:") == std::string::npos)
        note += (note.empty() ? "" : "; ") + slurm_explained(sl->second);
    } else if (!jobs.array.empty() && state != "planned" && state != "done") {
      // Queued or running by its record: Slurm tells what became of it.
      if (listed && slurm_terminal(sl->second)) {
        state = "failed";
        note = "ended by " + slurm_explained(sl->second) + " (job " + jobs.array + "_" + std::to_string(e.index) + ")";
      } else if (listed) {
        note = "slurm: " + sl->second;
      } else if (slurm.answered) {
        state = "lost";
        note = slurm_lost(dir, jobs.array, e.index);
      } else {
        note = "Slurm does not answer: " + slurm.failure;
      }
    }
    c.add(state);
    const bool bad = counts_as_failed(state);
    std::snprintf(line, sizeof line, "%-24s %-10s %8.1f  %s\n", e.name.c_str(), state.c_str(), r.seconds,
                  (bad ? layout::run(dir, e.name).string() + ": " + note : note).c_str());
    out << line;
  }
  out << counts_text(c) << "\n";
  if (!jobs.array.empty())
    out << "slurm: array job " << jobs.array << (jobs.reduce.empty() ? "" : ", reduction job " + jobs.reduce + ": " +
                                                 slurm_job_state(jobs.reduce)) << "\n";
  return c.done == static_cast<int>(m.scenarios.size());
}

}  // namespace ensemble
