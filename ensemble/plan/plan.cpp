#include "ensemble/plan/plan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>

#include "base/errors.h"
#include "base/state.h"
#include "ensemble/error.h"
#include "ensemble/plan/hash.h"
#include "ensemble/plan/layout.h"
#include "ensemble/plan/lock.h"
#include "ensemble/plan/manifest.h"
#include "ensemble/plan/version.h"
#include "runfolder/control.h"
#include "runfolder/names.h"
#include "runfolder/points.h"
#include "runfolder/seafloor.h"
#include "runfolder/window.h"
#include "tools/convert/fsp.h"
#include "viz/gauges.h"

namespace ensemble {

namespace fs = std::filesystem;

namespace {

std::string format(const char* fmt, double a, double b = 0, double c = 0, double d = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
  return buf;
}

std::string where(const scenario_table& t, const table_row& s, int column) {
  return t.file.string() + ":" + std::to_string(s.line) + ":" + std::to_string(column) + ": ";
}

// The point of a subfault's surface projection `along` km along strike and
// `across` km horizontally down dip from its reference point.
constexpr double deg = 3.14159265358979323846 / 180.0;

struct geo_point {
  double lat, lon;
};
geo_point surface_point(const control_subfault& f, double along, double across) {
  const double st = f.strike * deg;
  const double east = along * std::sin(st) + across * std::cos(st), north = along * std::cos(st) - across * std::sin(st);
  const double lat = f.lat + north / km_per_degree;
  return {lat, f.lon + east / (km_per_degree * std::cos(0.5 * (f.lat + lat) * deg))};
}

double across_km(const control_subfault& f) {
  return f.width / 1e3 * std::cos(f.dip * deg);
}

// The four surface corners of a subfault are inside the domain (the fixed
// grid's 120-160 E, 20-60 N, or the cells of a run file's grid).
bool inside_domain(const control_subfault& f, const run_grid* g = nullptr) {
  for (double a : {0.0, f.length / 1e3})
    for (double b : {0.0, across_km(f)}) {
      const geo_point c = surface_point(f, a, b);
      if (g ? !g->covers(c.lat, c.lon) : !(c.lat >= 20 && c.lat <= 60 && c.lon >= 120 && c.lon <= 160)) return false;
    }
  return true;
}

std::string domain_text(const run_grid* g) {
  return g ? "the grid " + g->extent() + " of " + g->keys.file.string() : "the domain 120-160 E, 20-60 N";
}

// On a run file's grid: where an .fsp model's subfault centres lie against
// the window, which alone the source lifts.  Throws when none lies in it;
// a note when some do not.
std::vector<std::string> window_placement(const std::vector<control_subfault>& faults, const run_grid& g,
                                          const fs::path& file) {
  std::size_t in = 0;
  for (const auto& f : faults) {
    const geo_point c = surface_point(f, f.length / 2e3, across_km(f) / 2);
    in += runfolder::in_window(c.lat, c.lon, g.window);
  }
  const std::string where = "the window " + runfolder::describe(g.window) + " of " + g.keys.file.string();
  if (in == 0 && !faults.empty())
    throw error(file.string() + ": no subfault centre lies inside " + where +
                " (the source lifts only the window's cells)");
  if (in == faults.size()) return {};
  return {file.string() + ": " + std::to_string(faults.size() - in) + " of " + std::to_string(faults.size()) +
          " subfault centres lie outside " + where + ": the simulator lifts only the window's cells, so their "
          "uplift beyond it is lost"};
}

void resolve_parametric(const scenario_table& t, const table_row& s, planned_scenario& p,
                        std::vector<std::string>& err, const run_grid* g) {
  const placed_fault f = place_fault(s.r);
  p.subfaults = f.subfaults;
  p.relation = relation_for(s.r.type).reference;
  p.mw = s.r.mw;
  p.length_km = f.size.length_km;
  p.width_km = f.size.width_km;
  p.slip_m = f.size.slip_m;
  p.origin = format("Mw %.2f ", s.r.mw) + type_name(s.r.type);
  if (f.top_depth_km < 0)
    err.push_back(where(t, s, s.depth_column) +
                  format("depth_km: the fault (width %.1f km, dip %g) would reach %.1f km above the sea floor; "
                         "deepen its centroid",
                         f.size.width_km, s.r.dip, -f.top_depth_km));
  for (const auto& sf : f.subfaults)
    if (!inside_domain(sf, g)) {
      err.push_back(where(t, s, s.lat_column) +
                    format("lat/lon: the fault (%.0f x %.0f km) reaches outside ", f.size.length_km,
                           f.size.width_km) + domain_text(g));
      break;
    }
}

// The subfaults of a source file; `warnings` receives the reader's notes.
// On a run file's grid a control file's window line is not read (the run
// file gives the window) and an .fsp model is placed against its window.
std::vector<control_subfault> read_source(const fs::path& file, const table_window& w,
                                          std::vector<std::string>& warnings, const run_grid* g) {
  if (file.extension() == ".fsp") {
    // The converter's own records and checks, so that a model gives the
    // same subfaults and the same warnings here as through fsp_to_cntl.
    const convert::fsp_model m = convert::read_fsp(file.string());
    warnings = m.warnings;
    std::vector<control_subfault> out;
    for (std::size_t k = 0; k < m.subfaults.size(); ++k) out.push_back(convert::control_record(m, k));
    const std::vector<std::string> notes =
        g ? window_placement(out, *g, file)
          : convert::check_placement(m, runfolder::window_of(w.south, w.north, w.west, w.east, "scenario table", 0));
    warnings.insert(warnings.end(), notes.begin(), notes.end());
    return out;
  }
  if (g) return runfolder::read_subfaults(file);
  return runfolder::read_control(file).subfaults;  // one record per subfault announced
}

void resolve_source(const scenario_table& t, const table_row& s, planned_scenario& p,
                    std::vector<std::string>& err, const run_grid* g) {
  p.origin = s.source.filename().string();
  p.relation = "source file";
  std::error_code ec;
  if (!fs::is_regular_file(s.source, ec)) {
    err.push_back(where(t, s, s.source_column) + "source: " + s.source.string() + " is not a readable file");
    return;
  }
  std::vector<std::string> notes;
  bool read = true;
  try {
    p.subfaults = read_source(s.source, t.window, notes, g);
  } catch (const std::exception& e) {
    err.push_back(where(t, s, s.source_column) + "source: " + e.what());
    read = false;
  }
  for (const auto& n : notes) p.warnings.push_back(where(t, s, s.source_column) + "scenario " + s.name + ": " + n);
  if (!read) return;
  if (p.subfaults.empty()) err.push_back(where(t, s, s.source_column) + "source: no subfaults");
  for (const auto& sf : p.subfaults)
    if (!inside_domain(sf, g)) {
      err.push_back(where(t, s, s.source_column) + "source: a subfault reaches outside " + domain_text(g));
      break;
    }
}

std::vector<std::string> heading_of(const table_row& s, const planned_scenario& p) {
  std::vector<std::string> h{"Ensemble scenario " + s.name + " (" + p.origin + ")"};
  if (s.parametric) {
    h.push_back(std::string("Scaling: ") + p.relation + format(", rigidity %g Pa", s.r.rigidity));
    h.push_back(format("Fault %.3f km long, %.3f km wide, slip %.4f m, M0 %.4e N m", p.length_km, p.width_km,
                       p.slip_m, seismic_moment(p.mw)));
    h.push_back(format("Centroid %.4f N %.4f E %.2f km deep", s.r.lat, s.r.lon, s.r.depth_km) +
                format(", strike %g dip %g rake %g", s.r.strike, s.r.dip, s.r.rake) +
                format(", rupture at %g km/s from (%g, %g) of length and width", s.r.vr_kms, s.r.hypo_strike,
                       s.r.hypo_dip));
  } else {
    h.push_back("Subfaults from " + s.source.string());
  }
  return h;
}

}  // namespace

std::string cntl_text(const std::vector<std::string>& heading, const table_window& w,
                      const std::vector<control_subfault>& subfaults) {
  return cntl_text(heading, runfolder::window_of(w.south, w.north, w.west, w.east, "scenario table", 0), subfaults);
}

std::string cntl_text(const std::vector<std::string>& heading, const runfolder::window& w,
                      const std::vector<control_subfault>& subfaults) {
  std::array<std::string, 6> lines;
  for (std::size_t k = 0; k < 5 && k < heading.size(); ++k) lines[k] = heading[k];
  lines[5] = "Window below: south north west east (degrees).";
  // Reference points to 1e-5 degree (1 m), sizes and depths to 0.1 m,
  // angles to 0.01 degree, slip to 0.1 mm, start times to 0.1 s.
  constexpr runfolder::control_decimals decimals = {5, 5, 1, 2, 2, 2, 1, 1, 4, 1};
  return runfolder::control_text(lines, w, subfaults, decimals);
}

std::vector<planned_scenario> resolve(const scenario_table& t, std::vector<std::string>* warnings,
                                     std::vector<std::string> err, const run_grid* g) {
  std::vector<planned_scenario> out;
  for (const auto& s : t.rows) {
    planned_scenario p;
    p.name = s.name;
    p.weight = s.weight;
    if (s.parametric) {
      resolve_parametric(t, s, p, err, g);
    } else {
      resolve_source(t, s, p, err, g);
    }
    if (p.subfaults.size() > 5780)
      err.push_back(where(t, s, 1) + "more than 5780 subfaults (" + std::to_string(p.subfaults.size()) + ")");
    p.cntl = g ? cntl_text(heading_of(s, p), g->window, p.subfaults) : cntl_text(heading_of(s, p), t.window, p.subfaults);
    if (warnings) warnings->insert(warnings->end(), p.warnings.begin(), p.warnings.end());
    out.push_back(std::move(p));
  }
  throw_table_errors(err);
  return out;
}

}  // namespace ensemble

namespace ensemble {

namespace {

// True when a sea cell (depth over 1 m) lies within the gauge tool's search
// radius of the point; the bathymetry record runs column by column from the
// west, each column from the south.
bool sea_near(const std::vector<float>& depth, double lat, double lon) {
  const int ci = static_cast<int>(std::lround((lon - 120) * 20)), cj = static_cast<int>(std::lround((lat - 20) * 20));
  for (int i = ci - viz::gauge_search_radius; i <= ci + viz::gauge_search_radius; ++i)
    for (int j = cj - viz::gauge_search_radius; j <= cj + viz::gauge_search_radius; ++j)
      if (i >= 1 && i <= 800 && j >= 1 && j <= 800 && depth[runfolder::seafloor_index(i, j)] > 1.0f)
        return true;
  return false;
}

// The domain's depths of the bathymetry record, read as the simulator reads
// its seafloor.topo (runfolder/seafloor.h), so that planning accepts every
// record a run accepts and refuses the others; the error names the file as
// given.
std::vector<float> read_depths(const fs::path& topo) {
  try {
    return runfolder::read_seafloor(runfolder::open_seafloor(topo).get(), topo.string());
  } catch (const base::file_error& e) {
    const std::string what = e.what();
    throw error(topo.string() + what.substr(std::min(what.size(), e.file.size())));
  }
}

// Where the gauges and the points may lie: inside the window, with a sea
// cell near.  On the fixed grid by the table's window and the bathymetry
// record; on a run file's grid by the simulator's own rule for its points
// (runfolder/points.h) on the window's cells.
struct sea_check {
  fs::path relief;                     // named in messages
  table_window window;                 // the fixed grid's
  std::vector<float> depth;            // the fixed grid's record
  const run_grid* grid = nullptr;      // a run file's
  runfolder::grid topo;                // its window's topo.dat, as the simulator forms it

  bool in_window(double lat, double lon) const {
    if (grid) return runfolder::in_window(lat, lon, grid->window);
    return !(lat < window.south || lat > window.north || lon < window.west || lon > window.east);
  }
  bool sea_near(double lat, double lon) const {
    if (grid) return runfolder::nearest_sea_cell(lat, lon, grid->window, topo).row >= 0;
    return ensemble::sea_near(depth, lat, lon);
  }
};

// The gauge list, checked and rewritten as "name lat lon" lines (observed
// records do not belong to an ensemble).
std::string gauge_text(const fs::path& list, const sea_check& check) {
  std::vector<viz::gauge> gauges;
  try {
    gauges = viz::read_gauge_list(list);
  } catch (const std::exception& e) {
    throw error(e.what());
  }
  std::string out = "# Virtual tide gauges of the ensemble (from " + list.string() + ")\n";
  for (const auto& g : gauges) {
    if (!check.in_window(g.lat, g.lon))
      throw error(list.string() + ":" + std::to_string(g.line) + ": gauge " + g.name + " lies outside the window");
    if (!check.sea_near(g.lat, g.lon))
      throw error(list.string() + ":" + std::to_string(g.line) + ": gauge " + g.name + " has no sea cell within " +
                  std::to_string(viz::gauge_search_radius) + " cells in " + check.relief.string());
    out += g.name + " " + format("%.6g %.6g", g.lat, g.lon) + "\n";
  }
  return out;
}

// The points every run records (runfolder/points.h): the gauges, whose
// series come from points.csv, then the extra points of a list, each checked
// like a gauge.
std::string points_text(const std::string& gauges, const fs::path& list, const sea_check& check) {
  std::string out = gauges;
  if (list.empty()) return out;
  std::vector<runfolder::point> points;
  try {
    points = runfolder::read_points(list);
  } catch (const std::exception& e) {
    throw error(e.what());
  }
  std::set<std::string> names;
  std::istringstream lines(gauges);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') names.insert(line.substr(0, line.find(' ')));
  if (out.empty()) out = "# Points whose series every run records\n";
  for (const auto& p : points) {
    const std::string at = list.string() + ":" + std::to_string(p.line) + ": point " + p.name;
    if (!check.in_window(p.lat, p.lon)) throw error(at + " lies outside the window");
    if (!check.sea_near(p.lat, p.lon))
      throw error(at + " has no sea cell within " + std::to_string(runfolder::sea_cell_radius) + " cells in " +
                  check.relief.string());
    if (!names.insert(p.name).second) throw error(at + ": the name is also a gauge's");
    out += p.name + " " + format("%.6g %.6g", p.lat, p.lon) + "\n";
  }
  return out;
}

// What every scenario shares: the sea floor's hash, the gauges and points.
struct shared_inputs {
  std::string topo_hash, gauges, gauges_hash, points, points_hash;
};

// Reads and checks the bathymetry (or takes the run file's grid), the
// gauges and the points.
shared_inputs read_shared(const scenario_table& t, const plan_options& opt, const run_grid* g) {
  sea_check check;
  shared_inputs in;
  fs::path points_list = opt.points;
  check.grid = g;
  if (g) {
    check.relief = g->keys.grid.relief;
    check.topo = runfolder::grid_of(g->window, [&](int i, int j) { return base::elevation_km(g->depth_at(i, j)); });
    in.topo_hash = g->relief_hash;
    if (!g->keys.output.points.empty()) {
      if (!points_list.empty())
        throw error(g->keys.file.string() + ": output.points: the run file lists points and so does --points " +
                    points_list.string() + ": give them once");
      points_list = g->keys.output.points;
    }
  } else {
    check.relief = opt.topo;
    check.window = t.window;
    check.depth = read_depths(opt.topo);
    in.topo_hash = sha256_file(opt.topo);
  }
  if (!opt.gauges.empty()) in.gauges = gauge_text(opt.gauges, check);
  in.gauges_hash = in.gauges.empty() ? std::string() : sha256_text(in.gauges);
  in.points = points_text(in.gauges, points_list, check);
  in.points_hash = in.points == in.gauges ? in.gauges_hash : sha256_text(in.points);
  return in;
}

std::string absolute_text(const fs::path& p) { return fs::absolute(p).lexically_normal().string(); }

std::string manifest_text(const fs::path& table, const shared_inputs& in, const run_grid* g,
                          const std::vector<planned_scenario>& ps) {
  std::ostringstream s;
  s << "# ensemble manifest (written by 'ensemble plan'; do not edit)\n"
    << "# version: " << program_version() << "\n"
    << "# table: " << fs::absolute(table).string() << "\n";
  if (g)
    s << "# run file: " << absolute_text(g->keys.file) << "\n# run file sha256: " << g->text_hash << "\n# relief: "
      << absolute_text(g->keys.grid.relief) << "\n# relief sha256: " << in.topo_hash << "\n";
  else
    s << "# " << runfolder::seafloor_input << " sha256: " << in.topo_hash << "\n";
  s << "# gauges.txt sha256: " << (in.gauges_hash.empty() ? "none" : in.gauges_hash) << "\n"
    << "index,name,weight,input_sha256,origin,relation,mw,length_km,width_km,slip_m,subfaults\n";
  for (std::size_t k = 0; k < ps.size(); ++k) {
    const auto& p = ps[k];
    s << k << "," << p.name << "," << format("%.10g", p.weight) << "," << p.input_hash << ",\"" << p.origin
      << "\",\"" << p.relation << "\"," << format("%.2f,%.3f,%.3f,%.4f", p.mw, p.length_km, p.width_km, p.slip_m)
      << "," << p.subfaults.size() << "\n";
  }
  return s.str();
}

// A run folder on the fixed grid links the ensemble's one bathymetry; one
// on a run file's grid holds its run file instead.
void write_run_folder(const fs::path& dir, const planned_scenario& p, const std::string& points) {
  const fs::path run = layout::run(dir, p.name);
  fs::create_directories(run);
  update_text(run / runfolder::control_input, p.cntl);
  if (!points.empty()) update_text(run / runfolder::points_input, points);
  else fs::remove(run / runfolder::points_input);
  const fs::path link = run / runfolder::seafloor_input;
  std::error_code ec;
  if (!p.run_file.empty()) {
    update_text(layout::run_file(run), p.run_file);
    fs::remove(link, ec);
    return;
  }
  fs::remove(layout::run_file(run));
  const fs::path target = fs::path("..") / ".." / runfolder::seafloor_input;  // the ensemble's one copy
  if (fs::is_symlink(fs::symlink_status(link, ec)) && fs::read_symlink(link, ec) == target) return;
  fs::remove(link, ec);
  fs::create_symlink(target, link, ec);
  if (ec) throw error(link.string() + ": cannot link the bathymetry: " + ec.message());
}

void show_warnings(const std::vector<std::string>& warnings, const plan_options& opt, std::ostream& log) {
  std::ostream& out = opt.warnings ? *opt.warnings : log;
  for (const auto& w : warnings) out << "warning: " << w << "\n";
  out.flush();
}

// The ensemble folder's own files: its copy of the bathymetry (none on a
// run file's grid, whose relief stays where it is), the gauges and points.
void write_shared(const fs::path& dir, const plan_options& opt, const shared_inputs& in, const run_grid* g) {
  try {
    fs::create_directories(layout::runs(dir));
    fs::create_directories(layout::states(dir));
    if (g) {
      fs::remove(layout::topo(dir));
    } else if (!fs::exists(layout::topo(dir)) || sha256_file(layout::topo(dir)) != in.topo_hash) {
      fs::copy_file(opt.topo, layout::topo(dir).string() + ".tmp", fs::copy_options::overwrite_existing);
      fs::rename(layout::topo(dir).string() + ".tmp", layout::topo(dir));
    }
  } catch (const fs::filesystem_error& e) {
    throw error(dir.string() + ": cannot set up the ensemble folder: " + e.code().message());
  }
  if (!in.gauges.empty()) update_text(layout::gauges(dir), in.gauges);
  else fs::remove(layout::gauges(dir));
  if (!in.points.empty()) update_text(layout::points(dir), in.points);
  else fs::remove(layout::points(dir));
}

// The scenarios, checked and resolved against the domain or the run file's
// grid, with the sources' warnings shown whether or not the table is
// accepted.
std::vector<planned_scenario> resolve_table(const fs::path& table, const plan_options& opt,
                                            std::optional<run_grid>& grid, scenario_table& t, std::ostream& log) {
  std::optional<runfolder::run_file> rf;
  if (!opt.run_file.empty()) {
    if (!opt.topo.empty())
      throw error(opt.run_file.string() + ": the run file names the relief: give either --run-file or --topo " +
                  opt.topo.string());
    rf = read_ensemble_run_file(opt.run_file);
  }
  std::vector<std::string> table_errors, warnings;
  t = read_table(table, &table_errors, {rf.has_value()});
  if (rf) grid = read_run_grid(*rf, t);
  std::vector<planned_scenario> ps;
  try {
    ps = resolve(t, &warnings, table_errors, grid ? &*grid : nullptr);
  } catch (const error&) {
    show_warnings(warnings, opt, log);
    throw;
  }
  show_warnings(warnings, opt, log);
  return ps;
}

}  // namespace

std::vector<planned_scenario> plan(const fs::path& table, const fs::path& dir, const plan_options& opt,
                                   std::ostream& log) {
  std::optional<run_grid> grid;
  scenario_table t;
  std::vector<planned_scenario> ps = resolve_table(table, opt, grid, t, log);
  const run_grid* g = grid ? &*grid : nullptr;
  const shared_inputs in = read_shared(t, opt, g);
  for (auto& p : ps) {
    if (g) {
      const fs::path run = fs::absolute(layout::run(dir, p.name)).lexically_normal();
      p.run_file = scenario_run_file(*g, run / runfolder::control_input,
                                     in.points.empty() ? fs::path() : run / runfolder::points_input, run);
      p.input_hash = sha256_text(p.cntl + "\n" + in.topo_hash + "\n" + in.points_hash + "\n" + p.run_file);
    } else {
      p.input_hash = sha256_text(p.cntl + "\n" + in.topo_hash + "\n" + in.points_hash);
    }
  }

  std::error_code made;
  fs::create_directories(dir, made);
  if (made) throw error(dir.string() + ": cannot create the ensemble folder: " + made.message());
  auto lock = std::make_unique<folder_lock>(layout::run_lock(dir), opt.command, log);
  write_shared(dir, opt, in, g);
  for (const auto& p : ps) {
    write_run_folder(dir, p, in.points);
    log << p.name << ": " << p.origin;
    if (p.length_km > 0)
      log << ": " << p.relation << format(": L %.1f km, W %.1f km, slip %.2f m", p.length_km, p.width_km, p.slip_m);
    log << ", " << p.subfaults.size() << " subfaults\n";
  }
  write_text(layout::manifest(dir), manifest_text(table, in, g, ps));
  if (g)
    log << "Planned " << ps.size() << " scenarios in " << dir.string() << " (run file " << g->keys.file.string()
        << ": " << g->grid.ncol() << " x " << g->grid.nrow() << " cells over " << g->extent() << ", window "
        << runfolder::describe(g->window) << ")\n";
  else
    log << "Planned " << ps.size() << " scenarios in " << dir.string() << " (window " << t.window.south << "-"
        << t.window.north << " N, " << t.window.west << "-" << t.window.east << " E)\n";
  if (opt.hold_lock) *opt.hold_lock = std::move(lock);
  return ps;
}

}  // namespace ensemble
