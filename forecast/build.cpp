#include "forecast/build.h"

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "ensemble/plan/layout.h"
#include "ensemble/plan/manifest.h"
#include "ensemble/plan/plan.h"
#include "ensemble/plan/run_grid.h"
#include "ensemble/plan/table.h"
#include "ensemble/run/spawn.h"
#include "runfolder/points.h"
#include "runfolder/run_file.h"

namespace forecast {

namespace fs = std::filesystem;

namespace {

int run_program(const std::vector<std::string>& argv, std::ostream& log) {
  log.flush();
  const int status = ensemble::wait_for(ensemble::spawn(argv));
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// What a database records of its ensemble's grid: on a run file's grid the
// grid's axes and the window's cells, and the subfaults as the plan placed
// them on it; on the fixed grid the window's whole degrees.
struct units_on_grid {
  std::vector<ensemble::planned_scenario> planned;
  std::optional<ensemble::run_grid> grid;
  ensemble::table_window window;
};

units_on_grid plan_of(const fs::path& units, const ensemble::manifest& m) {
  units_on_grid r;
  if (m.run_file.empty()) {
    const ensemble::scenario_table table = ensemble::read_table(units);
    r.planned = ensemble::resolve(table);
    r.window = table.window;
    return r;
  }
  const ensemble::scenario_table table = ensemble::read_table(units, nullptr, {true});
  r.grid = ensemble::read_run_grid(ensemble::read_ensemble_run_file(m.run_file), table);
  r.planned = ensemble::resolve(table, nullptr, {}, &*r.grid);
  const auto& w = r.grid->window;
  r.window = {w.south, w.north, w.west, w.east};
  return r;
}

// The first unit's points and times, and room for every series.
void take_points(database& db, const runfolder::point_series& s, const fs::path& csv, std::size_t units) {
  db.points = s.names;
  if (s.listed.size() != s.names.size()) throw std::runtime_error(csv.string() + ": the '# point:' lines are missing");
  for (std::size_t k = 0; k < s.names.size(); ++k) {
    db.point_lat.push_back(s.listed[k].lat);
    db.point_lon.push_back(s.listed[k].lon);
    db.cell_lat.push_back(s.cells[k].lat);
    db.cell_lon.push_back(s.cells[k].lon);
    db.cell_depth.push_back(s.cells[k].depth_m);
  }
  for (double t : s.t)
    if (std::fmod(t, sample_interval_s) == 0) db.time.push_back(t);
  db.eta.assign(units * db.points.size() * db.time.size(), NAN);
}

}  // namespace

database gather(const fs::path& units, const fs::path& dir) {
  const ensemble::manifest m = ensemble::read_manifest(dir);
  const units_on_grid plan = plan_of(units, m);
  const std::vector<ensemble::planned_scenario>& planned = plan.planned;
  if (m.scenarios.size() != planned.size())
    throw std::runtime_error(ensemble::layout::manifest(dir).string() + ": planned from another units table than " +
                             units.string());
  database db;
  db.south = plan.window.south;
  db.north = plan.window.north;
  db.west = plan.window.west;
  db.east = plan.window.east;
  if (plan.grid) {
    const auto& w = plan.grid->window;
    db.any_grid = true;
    db.grid_lon = plan.grid->grid.lon;
    db.grid_lat = plan.grid->grid.lat;
    db.iw = w.iw, db.ie = w.ie, db.js = w.js, db.jn = w.jn;
  }
  for (std::size_t u = 0; u < planned.size(); ++u) {
    const auto& p = planned[u];
    if (m.scenarios[u].name != p.name)
      throw std::runtime_error(ensemble::layout::manifest(dir).string() + ": unit " + std::to_string(u) + " is " +
                               m.scenarios[u].name + ", the table says " + p.name);
    const fs::path csv = ensemble::layout::run(dir, p.name) / runfolder::points_output;
    const runfolder::point_series s = runfolder::read_point_series(csv);
    if (u == 0) take_points(db, s, csv, planned.size());
    else if (s.names != db.points) throw std::runtime_error(csv.string() + ": other points than the first unit's");
    std::size_t k = 0;
    for (std::size_t i = 0; i < s.t.size() && k < db.time.size(); ++i) {
      if (s.t[i] != db.time[k]) continue;
      for (std::size_t pt = 0; pt < db.points.size(); ++pt) db.series(u, pt)[k] = float(s.h[pt][i]);
      ++k;
    }
    if (k != db.time.size()) throw std::runtime_error(csv.string() + ": ends before " + std::to_string(db.time.back()) + " s");
    db.units.push_back(p.name);
    db.unit_moment.push_back(moment(p.subfaults, db.rigidity));
    for (const auto& f : p.subfaults) {
      db.subfaults.push_back(f);
      db.subfault_unit.push_back(int(u));
    }
  }
  return db;
}

namespace {

std::string seconds(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", v);
  return b;
}

// The unit runs on a run file's grid: its points are the database's, and
// its time step samples the series every 10 s.
void check_run_file(const build_options& opt, const runfolder::run_file& rf) {
  const std::string name = opt.run_file.string();
  const auto& step = rf.time.step_s;
  const double n = step ? std::round(sample_interval_s / *step) : 0;
  if (!step || n < 1 || n * *step != sample_interval_s)
    throw std::runtime_error(name + ": time.step_s: " + (step ? seconds(*step) : std::string("not given")) +
                             ": the database samples every " + std::to_string(sample_interval_s) +
                             " s, so the step must divide it (1, 2, 2.5, 5 or 10 s, say)");
  const fs::path& listed = rf.output.points;
  std::error_code ec;
  if (!listed.empty() && !fs::equivalent(listed, opt.points, ec))
    throw std::runtime_error(name + ": output.points: " + listed.string() + " is not the points list " +
                             opt.points.string() + " of the database: name the same file, or leave the key out");
}

std::vector<std::string> plan_command(const build_options& opt, const fs::path& dir) {
  std::vector<std::string> plan = {opt.ensemble.string(), "plan", opt.units.string(), dir.string()};
  if (opt.run_file.empty()) {
    plan.insert(plan.end(), {"--topo", opt.topo.string(), "--points", opt.points.string()});
    return plan;
  }
  const runfolder::run_file rf = ensemble::read_ensemble_run_file(opt.run_file);
  check_run_file(opt, rf);
  plan.insert(plan.end(), {"--run-file", opt.run_file.string()});
  // A run file that lists the points gives them to every unit itself.
  if (rf.output.points.empty()) plan.insert(plan.end(), {"--points", opt.points.string()});
  return plan;
}

}  // namespace

int build(const build_options& opt, std::ostream& log) {
  const fs::path dir = opt.db / "units";
  std::error_code ec;
  fs::create_directories(opt.db, ec);
  if (ec) throw std::runtime_error(opt.db.string() + ": cannot create: " + ec.message());
  const std::string ens = opt.ensemble.string();
  if (int st = run_program(plan_command(opt, dir), log); st != 0) return st;
  std::vector<std::string> run = {ens, "run", dir.string()};
  run.insert(run.end(), opt.run_args.begin(), opt.run_args.end());
  if (opt.slurm) run.insert(run.end(), {"--wait", "--no-reduce-job"});
  if (run_program(run, log) != 0) {
    log << "forecast: not every unit finished; run the same command again to run the missing ones\n";
    return 1;
  }
  const database db = gather(opt.units, dir);
  const fs::path out = opt.db / "database.nc";
  write_database(out, db);
  log << "Database " << out.string() << ": " << db.units.size() << " units x " << db.points.size() << " points x "
      << db.nt() << " times (every " << sample_interval_s << " s, single precision), "
      << fs::file_size(out) << " bytes\n";
  return 0;
}

}  // namespace forecast
