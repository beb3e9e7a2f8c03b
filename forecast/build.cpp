#include "forecast/build.h"

#include <sys/wait.h>

#include <cmath>
#include <ostream>
#include <stdexcept>

#include "ensemble/plan/layout.h"
#include "ensemble/plan/manifest.h"
#include "ensemble/plan/plan.h"
#include "ensemble/plan/table.h"
#include "ensemble/run/spawn.h"
#include "runfolder/points.h"

namespace forecast {

namespace fs = std::filesystem;

namespace {

int run_program(const std::vector<std::string>& argv, std::ostream& log) {
  log.flush();
  const int status = ensemble::wait_for(ensemble::spawn(argv));
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

database gather(const fs::path& units, const fs::path& dir) {
  const ensemble::scenario_table table = ensemble::read_table(units);
  const std::vector<ensemble::planned_scenario> planned = ensemble::resolve(table);
  const ensemble::manifest m = ensemble::read_manifest(dir);
  if (m.scenarios.size() != planned.size())
    throw std::runtime_error(ensemble::layout::manifest(dir).string() + ": planned from another units table than " +
                             units.string());
  database db;
  db.south = table.window.south;
  db.north = table.window.north;
  db.west = table.window.west;
  db.east = table.window.east;
  for (std::size_t u = 0; u < planned.size(); ++u) {
    const auto& p = planned[u];
    if (m.scenarios[u].name != p.name)
      throw std::runtime_error(ensemble::layout::manifest(dir).string() + ": unit " + std::to_string(u) + " is " +
                               m.scenarios[u].name + ", the table says " + p.name);
    const fs::path csv = ensemble::layout::run(dir, p.name) / runfolder::points_output;
    const runfolder::point_series s = runfolder::read_point_series(csv);
    if (u == 0) {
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
      db.eta.assign(planned.size() * db.points.size() * db.time.size(), NAN);
    } else if (s.names != db.points) {
      throw std::runtime_error(csv.string() + ": other points than the first unit's");
    }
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

int build(const build_options& opt, std::ostream& log) {
  const fs::path dir = opt.db / "units";
  std::error_code ec;
  fs::create_directories(opt.db, ec);
  if (ec) throw std::runtime_error(opt.db.string() + ": cannot create: " + ec.message());
  const std::string ens = opt.ensemble.string();
  if (int st = run_program({ens, "plan", opt.units.string(), dir.string(), "--topo", opt.topo.string(), "--points",
                            opt.points.string()},
                           log);
      st != 0)
    return st;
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
