#include "ensemble/cli/command_line.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ensemble/error.h"
#include "ensemble/plan/layout.h"
#include "ensemble/plan/lock.h"
#include "ensemble/plan/manifest.h"
#include "ensemble/plan/plan.h"
#include "ensemble/plan/version.h"
#include "ensemble/run/backend.h"
#include "ensemble/run/task.h"
#include "ensemble/summary/summary.h"
#include "runfolder/number.h"

namespace {

namespace fs = std::filesystem;
using ensemble::error;

constexpr const char* usage_text =
    "usage:\n"
    "  ensemble plan TABLE.csv DIR --topo SEAFLOOR [--gauges GAUGES.txt] [--points POINTS.txt]\n"
    "  ensemble run DIR [--backend local|parallel|slurm] [--jobs N] [--threads N] [--keep outputs|all]\n"
    "               [--hosts SSHLOGINFILE] [--partition P] [--account A] [--time LIMIT] [--mem-per-cpu MEM]\n"
    "               [--max-running M] [--no-reduce-job] [--wait] [--simulator PATH]\n"
    "  ensemble status DIR\n"
    "  ensemble reduce DIR [--partial] [--thresholds 0.5,1,2,5]\n"
    "  ensemble all TABLE.csv DIR --topo SEAFLOOR [--gauges GAUGES.txt] [--points POINTS.txt] [run options] [--partial]\n"
    "\n"
    "TABLE.csv: one scenario a row; columns name, south, north, west, east, and either source (a cntl.txt or\n"
    "  .fsp file) or mw, lat, lon, depth_km, strike, dip, rake (optional vr_kms, hypo_strike, hypo_dip, type,\n"
    "  rigidity, weight).  Run folders: DIR/runs/NAME/; summary: DIR/summary/.\n"
    "--jobs: scenarios at once (local: default cores / threads; slurm: the array's %M limit);\n"
    "--threads: threads per scenario (default 1); --keep all keeps every snapshot (default: height-max.dat,\n"
    "  height-max.nc, topo.dat, gauge series, points.csv and stdout only, and no snapshot is written).\n"
    "--points: 'NAME lat lon' lines; every run writes their series after every step to points.csv.\n"
    "Slurm: --wait follows the jobs to their end.\n";

[[noreturn]] void usage(const std::string& msg = "") {
  if (!msg.empty()) std::cerr << "ensemble: " << msg << "\n";
  std::cerr << usage_text;
  std::exit(2);
}

// Command-line words: positionals and "--name value" options (flags take none).
struct args {
  std::vector<std::string> pos;
  std::map<std::string, std::string> opt;
};

args parse(int argc, char** argv, int from, const std::vector<std::string>& flags,
           const std::vector<std::string>& valued) {
  args a;
  for (int k = from; k < argc; ++k) {
    const std::string w = argv[k];
    if (w == "-h" || w == "--help") {
      std::cout << usage_text;
      std::exit(0);
    }
    if (w.size() > 2 && w.rfind("--", 0) == 0) {
      if (std::find(flags.begin(), flags.end(), w) != flags.end()) {
        a.opt.insert_or_assign(w, std::string("1"));
      } else if (std::find(valued.begin(), valued.end(), w) != valued.end()) {
        if (k + 1 >= argc) usage(w + " needs a value");
        a.opt[w] = argv[++k];
      } else {
        usage("unknown option " + w);
      }
    } else {
      a.pos.push_back(w);
    }
  }
  return a;
}

int positive(const args& a, const std::string& name, int fallback) {
  const auto it = a.opt.find(name);
  if (it == a.opt.end()) return fallback;
  char* end = nullptr;
  const long v = std::strtol(it->second.c_str(), &end, 10);
  if (*end || v < 1 || v > 100000) usage(name + ": '" + it->second + "' is not a positive whole number");
  return static_cast<int>(v);
}

std::string value(const args& a, const std::string& name) {
  const auto it = a.opt.find(name);
  return it == a.opt.end() ? "" : it->second;
}

const std::vector<std::string> run_valued = {"--backend", "--jobs", "--threads", "--keep", "--hosts", "--partition",
                                             "--account", "--time", "--mem-per-cpu", "--max-running", "--simulator"};
const std::vector<std::string> run_flags = {"--wait", "--no-reduce-job"};

ensemble::keep_policy keep_of(const args& a) {
  const std::string k = value(a, "--keep");
  if (k.empty() || k == "outputs") return ensemble::keep_policy::outputs;
  if (k == "all") return ensemble::keep_policy::all;
  usage("--keep: '" + k + "' is neither outputs nor all");
}

ensemble::run_options run_options_of(const args& a) {
  ensemble::run_options o;
  const std::string b = value(a, "--backend");
  if (b.empty() || b == "local") o.backend = ensemble::backend_kind::local;
  else if (b == "parallel") o.backend = ensemble::backend_kind::parallel;
  else if (b == "slurm") o.backend = ensemble::backend_kind::slurm;
  else usage("--backend: '" + b + "' is none of local, parallel, slurm");
  o.jobs = positive(a, "--jobs", 0);
  o.threads = positive(a, "--threads", 0);
  o.keep = keep_of(a);
  o.simulator = value(a, "--simulator");
  o.hosts = value(a, "--hosts");
  if (!o.hosts.empty() && o.backend != ensemble::backend_kind::parallel) usage("--hosts is for --backend parallel");
  o.slurm.partition = value(a, "--partition");
  o.slurm.account = value(a, "--account");
  o.slurm.time_limit = value(a, "--time");
  o.slurm.mem_per_cpu = value(a, "--mem-per-cpu");
  o.slurm.max_running = positive(a, "--max-running", 0);
  o.slurm.wait = a.opt.count("--wait") > 0;
  o.slurm.reduce_job = a.opt.count("--no-reduce-job") == 0;
  return o;
}

std::vector<double> thresholds_of(const std::string& text) {
  std::vector<double> t;
  std::size_t k = 0;
  while (k <= text.size() && !text.empty()) {
    const std::size_t e = std::min(text.find(',', k), text.size());
    const std::string w = text.substr(k, e - k);
    const auto v = runfolder::parse_finite(w);
    if (!v || !(*v > 0) || *v > 1e6) usage("--thresholds: '" + w + "' is not a positive height in m");
    t.push_back(*v);
    k = e + 1;
  }
  return t;
}

ensemble::plan_options plan_options_of(const args& a, const std::string& command) {
  ensemble::plan_options o;
  o.topo = value(a, "--topo");
  o.gauges = value(a, "--gauges");
  o.points = value(a, "--points");
  o.warnings = &std::cerr;
  o.command = command;
  return o;
}

int cmd_plan(const args& a) {
  if (a.pos.size() != 2 || value(a, "--topo").empty()) usage("plan needs TABLE.csv DIR --topo SEAFLOOR");
  ensemble::plan(a.pos[0], a.pos[1], plan_options_of(a, "ensemble plan"), std::cout);
  return 0;
}

// `held`: the folder's run lock, when planning took it already.
int cmd_run(const fs::path& dir, const args& a, bool then_reduce, std::unique_ptr<ensemble::folder_lock> held) {
  const ensemble::run_options o = run_options_of(a);
  ensemble::read_manifest(dir);  // a planned folder, before its lock is made
  if (!held) held = std::make_unique<ensemble::folder_lock>(ensemble::layout::run_lock(dir), "ensemble run", std::cout);
  const ensemble::run_outcome r = ensemble::run_ensemble(dir, o, std::cout);
  if (o.backend == ensemble::backend_kind::slurm && !o.slurm.wait) return 0;
  std::cout << r.done << " ran, " << r.failed << " failed, " << r.skipped << " finished before" << std::endl;
  const bool slurm_reduced = o.backend == ensemble::backend_kind::slurm && o.slurm.reduce_job && r.submitted > 0;
  bool reduced = true;
  if (slurm_reduced) {
    std::cout << "Reduction job: " << (r.reduce_job_state.empty() ? "unknown to Slurm" : r.reduce_job_state)
              << std::endl;
    if (r.reduce_job_state != "COMPLETED") {
      std::cout << "The reduction did not complete: see " << (dir / "slurm").string() << "/reduce-*.out" << std::endl;
      reduced = false;
    }
  }
  if (then_reduce && !slurm_reduced && (r.complete || a.opt.count("--partial")))
    ensemble::summarise(dir, {a.opt.count("--partial") > 0, {}}, std::cout);
  if (!r.complete) {
    std::cout << "Not every scenario finished: see 'ensemble status " << dir.string()
              << "'; run the same command again to retry the failed ones" << std::endl;
    return 1;
  }
  return reduced ? 0 : 1;
}

int dispatch(int argc, char** argv) {
  const std::string cmd = argv[1];
  if (cmd == "plan") return cmd_plan(parse(argc, argv, 2, {}, {"--topo", "--gauges", "--points"}));
  if (cmd == "run") {
    const args a = parse(argc, argv, 2, run_flags, run_valued);
    if (a.pos.size() != 1) usage("run needs DIR");
    return cmd_run(a.pos[0], a, false, nullptr);
  }
  if (cmd == "all") {
    auto valued = run_valued;
    valued.insert(valued.end(), {"--topo", "--gauges", "--points"});
    auto flags = run_flags;
    flags.push_back("--partial");
    const args a = parse(argc, argv, 2, flags, valued);
    if (a.pos.size() != 2 || value(a, "--topo").empty()) usage("all needs TABLE.csv DIR --topo SEAFLOOR");
    std::unique_ptr<ensemble::folder_lock> lock;
    ensemble::plan_options po = plan_options_of(a, "ensemble all");
    po.hold_lock = &lock;
    ensemble::plan(a.pos[0], a.pos[1], po, std::cout);
    return cmd_run(a.pos[1], a, true, std::move(lock));
  }
  if (cmd == "status") {
    const args a = parse(argc, argv, 2, {}, {});
    if (a.pos.size() != 1) usage("status needs DIR");
    return ensemble::print_status(a.pos[0], std::cout) ? 0 : 1;
  }
  if (cmd == "reduce") {
    const args a = parse(argc, argv, 2, {"--partial"}, {"--thresholds"});
    if (a.pos.size() != 1) usage("reduce needs DIR");
    ensemble::summarise(a.pos[0], {a.opt.count("--partial") > 0, thresholds_of(value(a, "--thresholds"))}, std::cout);
    return 0;
  }
  if (cmd == "task") {  // one scenario; the backends run this
    const args a = parse(argc, argv, 2, {}, {"--threads", "--keep", "--simulator"});
    if (a.pos.size() != 2) usage("task needs DIR INDEX");
    ensemble::task_options o;
    o.threads = positive(a, "--threads", 1);
    o.keep = keep_of(a);
    o.simulator = value(a, "--simulator").empty() ? ensemble::default_simulator() : fs::path(value(a, "--simulator"));
    char* end = nullptr;
    const long index = std::strtol(a.pos[1].c_str(), &end, 10);
    if (*end || a.pos[1].empty()) usage("task: '" + a.pos[1] + "' is not a scenario index");
    return ensemble::run_task(a.pos[0], static_cast<int>(index), o, std::cout) ? 0 : 1;
  }
  usage("unknown command '" + cmd + "'");
}

}  // namespace

int ensemble::command_line(int argc, char** argv) {
  if (argc < 2) usage();
  const std::string first = argv[1];
  if (first == "-h" || first == "--help") {
    std::cout << usage_text;
    return 0;
  }
  if (first == "--version") {
    std::cout << "ensemble " << ensemble::program_version() << "\n";
    return 0;
  }
  try {
    return dispatch(argc, argv);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "ensemble: " << e.what() << "\n";
    return 2;
  }
}
