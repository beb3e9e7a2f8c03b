#include "ensemble/plan/run_grid.h"

#include <cmath>
#include <cstdio>

#include <toml++/toml.h>

#include "base/errors.h"
#include "ensemble/error.h"
#include "ensemble/plan/hash.h"
#include "netcdf/relief.h"
#include "runfolder/input_file.h"
#include "runfolder/seafloor.h"

namespace ensemble {

namespace fs = std::filesystem;

namespace {

std::string degrees(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", v);
  return b;
}

// The run file's text, with a [source] table added when it has none: the
// rows give every scenario its source, so the file need not name one.  The
// added lines come last, so the reader's line numbers are the file's.
std::string with_source(std::string text, const std::string& name) {
  try {
    if (toml::parse(text, name).contains("source")) return text;
  } catch (const toml::parse_error&) {
    return text;  // the run file's reader names the fault
  }
  return text + "\n[source]\nsubfaults = \"cntl.txt\"\n";
}

void read_cells(run_grid& g) {
  const runfolder::run_file& rf = g.keys;
  if (rf.grid.fixed()) {
    // The seafloor.topo record runs column by column; the grid's order is
    // row by row.
    g.grid = base::fixed_grid();
    const std::vector<float> record =
        runfolder::read_seafloor(runfolder::open_seafloor(rf.grid.relief).get(), rf.grid.relief.string());
    g.depth.resize(g.grid.cells());
    for (int j = 1; j <= g.grid.nrow(); ++j)
      for (int i = 1; i <= g.grid.ncol(); ++i)
        g.depth[std::size_t(j - 1) * std::size_t(g.grid.ncol()) + std::size_t(i - 1)] = record[runfolder::seafloor_index(i, j)];
    return;
  }
  convert::relief_cells c = convert::run_file_cells(rf);
  if (c.lon.cells < 3 || c.lat.cells < 3)
    throw base::file_error(rf.file.string(),
                           "grid.relief: " + rf.grid.relief.string() + ": the grid must hold at least 3 x 3 cells");
  g.grid.lon = c.lon;
  g.grid.lat = c.lat;
  g.depth = std::move(c.depth);
}

// The window's bounds: the run file's, else the table's, else none (the
// whole grid).
std::optional<std::array<double, 4>> window_bounds(const runfolder::run_file& rf, const scenario_table& t) {
  if (!t.has_window) return rf.output.window;
  const std::array<double, 4> table = {double(t.window.south), double(t.window.north), double(t.window.west),
                                       double(t.window.east)};
  if (rf.output.window && *rf.output.window != table) {
    const auto& w = *rf.output.window;
    throw error(t.file.string() + ": the window columns (" + std::to_string(t.window.south) + " " +
                std::to_string(t.window.north) + " " + std::to_string(t.window.west) + " " +
                std::to_string(t.window.east) + ") differ from output.window [" + degrees(w[0]) + ", " +
                degrees(w[1]) + ", " + degrees(w[2]) + ", " + degrees(w[3]) + "] of " + rf.file.string() +
                ": give the window once");
  }
  return table;
}

}  // namespace

runfolder::run_file read_ensemble_run_file(const fs::path& file) {
  const std::string name = file.string();
  runfolder::run_file rf;
  try {
    rf = runfolder::parse_run_file(with_source(runfolder::read_text(file, name, std::size_t(1) << 20, "a run file"),
                                               name),
                                   file);
  } catch (const base::file_error& e) {
    throw error(e.what());
  }
  if (!rf.source.initial_surface.empty())
    throw error(name + ": source.initial_surface: an ensemble's sources are its table's rows; an initial surface "
                       "would add to every scenario (leave it out)");
  if (!rf.output.netcdf)
    throw error(name + ": output.netcdf: false: the ensemble's summary reads each scenario's max.nc (set "
                       "netcdf = true)");
  return rf;
}

std::string run_grid::extent() const {
  return degrees(grid.lon.first()) + "-" + degrees(grid.lon.last()) + " E, " + degrees(grid.lat.first()) + "-" +
         degrees(grid.lat.last()) + " N";
}

double run_grid::onto_grid(double lon) const {
  const double mid = 0.5 * (grid.lon.first() + grid.lon.last());
  return lon + 360.0 * std::round((mid - lon) / 360.0);
}

bool run_grid::covers(double lat, double lon) const {
  const double x = onto_grid(lon), hx = grid.lon.spacing / 2, hy = grid.lat.spacing / 2;
  return x >= grid.lon.first() - hx && x <= grid.lon.last() + hx && lat >= grid.lat.first() - hy &&
         lat <= grid.lat.last() + hy;
}

run_grid read_run_grid(const runfolder::run_file& rf, const scenario_table& t) {
  run_grid g;
  g.keys = rf;
  try {
    read_cells(g);
    g.keys.output.window = window_bounds(rf, t);
    std::optional<runfolder::window_bounds> b;
    if (const auto& w = g.keys.output.window) b = runfolder::window_bounds{(*w)[0], (*w)[1], (*w)[2], (*w)[3]};
    g.window = runfolder::window_in(g.grid, b, rf.physics.sponge_window, rf.physics.sponge_cells, rf.file.string(),
                                    t.has_window && !rf.output.window ? "the table's window" : "output.window");
  } catch (const base::file_error& e) {
    throw error(e.what());
  }
  g.relief_hash = sha256_file(rf.grid.relief);
  g.text_hash = sha256_file(rf.file);
  return g;
}

std::string scenario_run_file(const run_grid& g, const fs::path& cntl, const fs::path& points, const fs::path& dir) {
  runfolder::run_file f = g.keys;
  f.source.subfaults = cntl;
  f.source.initial_surface.clear();
  f.output.points = points;
  f.output.dir = dir;
  f.output.netcdf = true;
  std::string from = fs::absolute(g.keys.file).lexically_normal().string();
  for (char& c : from)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return "# A scenario of an ensemble (written by 'ensemble plan' from " + from + "; do not edit)\n" +
         runfolder::run_file_text(f);
}

}  // namespace ensemble
