#include "ensemble/summary.h"

#include <cstdio>
#include <map>
#include <ostream>

#include "ensemble/backend.h"
#include "ensemble/error.h"
#include "ensemble/layout.h"
#include "ensemble/manifest.h"
#include "ensemble/progress.h"
#include "ensemble/reduce.h"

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

void summarise(const fs::path& dir, const summary_options& opt, std::ostream& log) {
  const manifest m = read_manifest(dir);
  std::vector<std::string> missing, changed;
  std::map<std::string, std::vector<std::string>> by_simulator;
  std::vector<const manifest_entry*> ok;
  for (const auto& e : m.scenarios) {
    const run_record r = read_record(dir, e.name);
    std::error_code ec;
    if (r.status != "done" || !fs::is_regular_file(layout::run(dir, e.name) / "height-max.dat", ec)) {
      missing.push_back(e.name);
    } else if (r.input_hash != e.input_hash) {
      changed.push_back(e.name);
    } else {
      by_simulator[r.simulator_hash].push_back(e.name);
      ok.push_back(&e);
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
  if (!missing.empty() && !opt.partial)
    throw error(dir.string() + ": " + std::to_string(missing.size()) + " of " + std::to_string(m.scenarios.size()) +
                " scenarios have not finished (" + names(missing) +
                "): run them, or write a summary marked partial with 'ensemble reduce --partial'");
  if (ok.empty()) throw error(dir.string() + ": no scenario has finished: nothing to summarise");
  std::vector<scenario_result> results;
  for (const manifest_entry* e : ok) results.push_back({e->name, layout::run(dir, e->name), e->weight});
  reduce_options ro;
  if (!opt.thresholds.empty()) ro.thresholds = opt.thresholds;
  ro.partial = !missing.empty();
  ro.missing = missing;
  ro.log = &log;
  reduce(results, layout::summary(dir), ro);
  log << "Summary of " << results.size() << " scenarios" << (ro.partial ? " (PARTIAL: " + names(missing) + " missing)" : "")
      << " in " << layout::summary(dir).string() << "/ (open index.html)\n";
}

bool print_status(const fs::path& dir, std::ostream& out) {
  const manifest m = read_manifest(dir);
  const slurm_jobs jobs = read_slurm_jobs(dir);
  std::map<int, std::string> slurm;
  for (const auto& [i, s] : slurm_task_states(jobs.array)) slurm[i] = s;
  state_counts c;
  char line[512];
  std::snprintf(line, sizeof line, "%-24s %-8s %8s  %s\n", "scenario", "state", "seconds", "note");
  out << line;
  for (const auto& e : m.scenarios) {
    run_record r = read_record(dir, e.name);
    std::string state = r.status.empty() ? "planned" : r.status, note = r.message;
    if (slurm.count(e.index) && state != "done" && state != "failed") {
      if (slurm_terminal(slurm[e.index])) {
        state = "failed";
        note = "ended by the scheduler: " + slurm[e.index];
      } else {
        note = "slurm: " + slurm[e.index];
      }
    }
    if (state == "done" && r.input_hash != e.input_hash) {
      state = "changed";
      note = "inputs changed since this run";
    }
    (state == "done" ? c.done : state == "failed" ? c.failed : state == "running" ? c.running : c.queued) += 1;
    std::snprintf(line, sizeof line, "%-24s %-8s %8.1f  %s\n", e.name.c_str(), state.c_str(), r.seconds,
                  (state == "failed" ? layout::run(dir, e.name).string() + ": " + note : note).c_str());
    out << line;
  }
  out << progress_text(c, 0).substr(0, progress_text(c, 0).find(", elapsed")) << "\n";
  if (!jobs.array.empty())
    out << "slurm: array job " << jobs.array << (jobs.reduce.empty() ? "" : ", reduction job " + jobs.reduce + ": " +
                                                 slurm_job_state(jobs.reduce)) << "\n";
  return c.done == static_cast<int>(m.scenarios.size());
}

}  // namespace ensemble
