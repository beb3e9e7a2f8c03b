#include "driver/run_file.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "base/errors.h"
#include "driver/model.h"
#include "driver/relief.h"
#include "driver/stopwatch.h"
#include "driver/timeloop.h"
#include "output/gridfile.h"
#include "output/maxima.h"
#include "output/points.h"
#include "output/run_netcdf.h"
#include "propagation/constants.h"
#include "runfolder/control.h"
#include "runfolder/fsp.h"
#include "runfolder/gridfile.h"
#include "runfolder/points.h"
#include "runfolder/seafloor.h"
#include "source/reach.h"

namespace driver {

using base::file_error;
using base::model_config;
using base::model_state;

stability stable_step(const model_config& cfg, const propagation::metrics& m) {
  stability st;
  st.limit_s = INFINITY;
  const base::grid& g = cfg.grid;
  const double ry = 1.0 / (m.dy * m.dy);
  for (int j = 1; j <= g.nrow(); ++j) {
    const double rxy = std::sqrt(1.0 / (m.dx[std::size_t(j)] * m.dx[std::size_t(j)]) + ry);
    for (int i = 1; i <= g.ncol(); ++i) {
      const double h = double(cfg.depth[g.at(i, j)]);
      if (!(h > 0.0)) continue;
      const double limit = 0.5 / (std::sqrt(propagation::g * h) * rxy);
      if (limit < st.limit_s) st = {limit, i, j, h};
    }
  }
  return st;
}

namespace {

std::string shown(double v) {
  std::ostringstream o;
  o.precision(6);
  o << v;
  return o.str();
}

std::string cell_text(const model_config& cfg, const stability& st) {
  return "the cell at " + shown(cfg.grid.lat.centre(st.j)) + " N, " + shown(cfg.grid.lon.centre(st.i)) + " E, " +
         shown(st.depth_m) + " m deep";
}

}  // namespace

double choose_step(const model_config& cfg, const stability& st, const runfolder::run_file& rf) {
  const std::string name = rf.file.string();
  if (!std::isfinite(st.limit_s)) throw file_error(name, "grid.relief: the grid holds no sea cell");
  if (rf.time.step_s) {
    if (*rf.time.step_s > st.limit_s)
      throw file_error(name, "time.step_s: " + shown(*rf.time.step_s) + " s is above the stable limit " +
                                 shown(st.limit_s) + " s (c dt sqrt(1/dx^2 + 1/dy^2) <= 1/2) set by " +
                                 cell_text(cfg, st));
    return *rf.time.step_s;
  }
  const double wanted = st.limit_s * rf.time.cfl_safety;
  const double every = rf.output.snapshot_interval_s;
  if (every > 0) return every / std::ceil(every / wanted);
  return wanted >= 0.1 ? std::floor(wanted * 10.0) / 10.0 : wanted;
}

namespace {

void phase(std::FILE* out, bool console, const char* text) {
  if (!console) return;
  if (std::fprintf(out, " %s\r\n", text) < 0 || std::fflush(out) != 0)
    throw file_error("standard output", "write failed");
}

// Steps of the run and between snapshots, from the step and the keys.
void settle_time(model_config& cfg, const runfolder::run_file& rf, double dt, int& snapshot_every) {
  const std::string name = rf.file.string();
  cfg.grid.dt = dt;
  const double steps = rf.time.duration_s / dt;
  if (steps > 2e9) throw file_error(name, "time.duration_s: " + shown(rf.time.duration_s) + " s takes too many steps");
  cfg.grid.last_step = int(std::ceil(steps - 1e-9));
  snapshot_every = 0;
  if (rf.output.snapshot_interval_s > 0) {
    const double k = rf.output.snapshot_interval_s / dt;
    if (std::fabs(k - std::round(k)) > 1e-9 * k || std::round(k) < 1)
      throw file_error(name, "output.snapshot_interval_s: " + shown(rf.output.snapshot_interval_s) +
                                 " s is not a whole number of steps of " + shown(dt) + " s");
    snapshot_every = int(std::round(k));
  }
}

// Each subfault's reference longitude moved by whole turns next to the
// grid, so that a source across 180 E lies where the grid's cells do.
void subfaults_onto_grid(model_config& cfg) {
  const double mid = 0.5 * (cfg.grid.lon.first() + cfg.grid.lon.last());
  for (base::subfault& f : cfg.subfaults) f.lon += 360.0 * std::round((mid - f.lon) / 360.0);
}

// Memory the run needs, bytes per cell: six levels, the maximum (double),
// depth and wet flag (single); per window cell the run file's maxima.
void check_memory(double ncol, double nrow, double window_cells, const std::string& name) {
  // Per cell: the state and the relief's sample while the configuration is
  // made from it.
  const double bytes = (ncol + 2) * (nrow + 2) * (7 * 8 + 2 * 4 + 4) + window_cells * 3 * 8;
  std::ifstream in("/proc/meminfo");
  std::string key;
  double kb = 0;
  while (in >> key >> kb)
    if (key == "MemAvailable:") {
      if (bytes > kb * 1024.0)
        throw file_error(name, "grid.relief: a grid of " + shown(ncol) + " x " + shown(nrow) +
                                   " cells needs about " + shown(bytes / 1073741824.0) + " GiB, more than the " +
                                   shown(kb / 1048576.0) + " GiB available");
      return;
    } else {
      in.ignore(1 << 16, '\n');
    }
}

// The same before the relief is read, where the run file's spacing and crop
// already tell the cells.
void check_memory_of_spacing(const runfolder::run_file& rf) {
  const auto& k = rf.grid;
  if (!k.spacing_arcmin || !k.west || !k.east || !k.south || !k.north) return;
  const double d = *k.spacing_arcmin / 60.0;
  const double ncol = std::round((*k.east - *k.west) / d), nrow = std::round((*k.north - *k.south) / d);
  check_memory(ncol, nrow, 0.0, rf.file.string());
}

// The subfaults of an .fsp model, by the rules of fsp_to_cntl and with the
// bits of the control file it writes (runfolder/fsp.h); the model's warnings
// go to `err`, its refusals name the run file, the key and the model's line.
std::vector<base::subfault> fsp_subfaults(const runfolder::run_file& rf, std::FILE* err) {
  runfolder::fsp_options opt;
  opt.position = rf.source.fsp_position_of;
  opt.chosen_by = "source.fsp_position";
  opt.how_to_choose = "set fsp_position = \"centre\" or \"top-centre\" in [source]";
  try {
    const runfolder::fsp_model m = runfolder::read_fsp(rf.source.subfaults.string(), opt);
    std::vector<base::subfault> faults = runfolder::fsp_subfaults(m);
    for (const std::string& w : m.warnings) std::fprintf(err, "tsunami: warning: %s\n", w.c_str());
    return faults;
  } catch (const file_error& e) {
    throw file_error(rf.file.string(), std::string("source.subfaults: ") + e.what());
  }
}

// The loop's watcher of the run file's maxima.
struct maxima_watcher : row_watcher {
  explicit maxima_watcher(output::maxima& m) : m(m) {}
  void pass_starts(int it) override { m.pass_starts(it); }
  void row_done(const model_state& s, int step, int j, base::row_surface fz) override { m.row_done(s, step, j, fz); }
  output::maxima& m;
};

// What the run writes, in order: the initial grids, the loop's snapshots,
// point series and console, then the maxima.
int run_model(const model_config& cfg, const runfolder::run_file& rf, int snapshot_every, std::FILE* out,
              std::FILE* err, const run_options& options) {
  const std::filesystem::path& dir = rf.output.dir;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw file_error(dir.string(), "cannot make the output folder: " + ec.message());
  const bool console = rf.output.text_grids;
  std::vector<runfolder::point> points;
  std::vector<runfolder::sea_cell> cells;
  if (!rf.output.points.empty()) {
    points = runfolder::read_points(rf.output.points);
    const runfolder::grid topo = runfolder::grid_of(
        cfg.window, [&](int i, int j) { return base::elevation_km(cfg.depth[cfg.grid.at(i, j)]); });
    cells = runfolder::point_cells(points, cfg.window, topo, rf.output.points.string());
  }
  if (const auto warning = source::reach_warning(cfg)) std::fprintf(err, "tsunami: warning: %s\n", warning->c_str());
  phase(out, console, "Initialization...");
  auto state = std::make_unique<model_state>(cfg.grid);
  model_state& s = *state;
  initialise(cfg, s);
  add_initial_surface(cfg, s, rf);
  if (rf.output.text_grids) output::write_initial(dir, cfg, s);
  // Single precision: the steps advance the state rounded to float.
  if (rf.physics.single) s.to_single();
  std::unique_ptr<output::point_recorder> recorder;
  if (!points.empty())
    recorder = std::make_unique<output::point_recorder>(dir, cfg.window, points, cells, cfg.grid.dt);
  phase(out, console, "Now Start Simulation...");
  std::unique_ptr<output::maxima> maxima;
  std::unique_ptr<maxima_watcher> watcher;
  std::unique_ptr<output::snapshot_netcdf> frames;
  loop_outputs outputs;
  if (rf.output.netcdf) {
    maxima = std::make_unique<output::maxima>(cfg, s.is_single(), rf.output.arrival_threshold_m);
    watcher = std::make_unique<maxima_watcher>(*maxima);
    outputs.watcher = watcher.get();
    if (snapshot_every > 0) {
      // The initial surface first, then every snapshot of the loop.
      frames = std::make_unique<output::snapshot_netcdf>(dir / output::snapshots_netcdf, cfg,
                                                         std::size_t(cfg.grid.last_step / snapshot_every) + 1);
      const base::window& w = cfg.window;
      std::vector<double> initial(w.cells());
      for (int j = w.js; j <= w.jn; ++j)
        for (int i = w.iw; i <= w.ie; ++i) {
          const std::size_t k = cfg.grid.at(i, j);
          initial[w.file_offset(i, j)] = s.is_single() ? double(s.single.zp[k]) : s.zp[k];
        }
      frames->add(0.0, initial.data());
      outputs.sink = [f = frames.get()](double t, const double* v) { f->add(t, v); };
    }
  }
  outputs.snapshots = rf.output.text_grids;
  outputs.snapshot_every = snapshot_every;
  outputs.points = recorder.get();
  outputs.step_lines = console;
  if (!console)
    std::fprintf(out, "tsunami: %d x %d cells, step %g s, %d steps to %g s of model time, writing to %s\n",
                 cfg.grid.ncol(), cfg.grid.nrow(), cfg.grid.dt, cfg.grid.last_step + 1,
                 cfg.grid.time_of(cfg.grid.last_step), dir.string().c_str());
  time_loop(cfg, s, dir, out, cfg.grid.last_step, options.timing, options.vector_level, outputs);
  if (rf.output.text_grids) output::write_maximum(dir, cfg, s);
  if (frames) frames->commit();
  if (maxima) output::write_max_netcdf(dir / output::maxima_netcdf, cfg, *maxima);
  if (std::fflush(out) != 0) throw file_error("standard output", "write failed");
  return 0;
}

}  // namespace

int run_file(const std::filesystem::path& file, std::FILE* out, std::FILE* err, const run_options& options) {
  try {
    const runfolder::run_file rf = runfolder::read_run_file(file);
    const std::string name = file.string();
    const bool console = rf.output.text_grids;
    std::unique_ptr<model_config> config;
    {
      check_memory_of_spacing(rf);
      relief_cells relief = read_relief_cells(rf, out, console);
      config = std::make_unique<model_config>(relief.grid);
      config->scheme = rf.physics.scheme;
      config->source_reach = rf.source.reach;
      config->source_horizontal = rf.source.horizontal;
      config->source_kajiura = rf.source.kajiura;
      config->coriolis = rf.physics.coriolis;
      config->open_boundary = rf.physics.boundary == runfolder::boundary_kind::open;
      config->running_maximum = rf.output.text_grids;
      if (runfolder::is_fsp(rf.source.subfaults))
        config->subfaults = fsp_subfaults(rf, err);
      else if (!rf.source.subfaults.empty())
        config->subfaults = runfolder::read_subfaults(rf.source.subfaults);
      phase(out, console, "Preparing sea floor data...");
      use_relief(*config, relief);
    }
    model_config& cfg = *config;
    subfaults_onto_grid(cfg);
    std::optional<runfolder::window_bounds> bounds;
    if (rf.output.window) {
      const auto& b = *rf.output.window;
      bounds = runfolder::window_bounds{b[0], b[1], b[2], b[3]};
    }
    cfg.window = runfolder::window_in(cfg.grid, bounds, rf.physics.sponge_window, rf.physics.sponge_cells, name,
                                      "output.window");
    int snapshot_every = 0;
    settle_time(cfg, rf, choose_step(cfg, stable_step(cfg, propagation::make_metrics(cfg)), rf), snapshot_every);
    check_memory(cfg.grid.ncol(), cfg.grid.nrow(), double(cfg.window.cells()), name);
    return run_model(cfg, rf, snapshot_every, out, err, options);
  } catch (const file_error& e) {
    std::fflush(out);
    std::fprintf(err, "tsunami: %s\n", e.what());
    return 2;
  }
}

}  // namespace driver
