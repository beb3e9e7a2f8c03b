// forecast: a database of unit-source responses at chosen points, the
// inversion of buoy records for the units' slip, and the prediction of the
// waves by adding the weighted responses.  One subcommand per step; each
// prints its usage for --help and refuses an unknown option or a malformed
// value with status 2, naming it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "ensemble/run/spawn.h"
#include "forecast/build.h"
#include "forecast/database.h"
#include "forecast/invert.h"
#include "forecast/predict.h"
#include "forecast/units.h"
#include "runfolder/number.h"
#include "runfolder/points.h"

namespace {

namespace fs = std::filesystem;

// A value the command line accepted as text but that makes no sense (a list
// with a bad member, a window of the wrong size): status 2, as CLI11's own.
struct usage_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Readers of option values for base::add_value: nothing for a text they refuse.
std::optional<double> finite(const std::string& text) { return runfolder::parse_finite(text); }

// A text passed on to 'ensemble run' as it is, once it is one of `choices`
// (any text if there are none) or, with `count`, a whole number from 1.
auto passed_on(std::vector<std::string> choices, bool count) {
  return [choices, count](const std::string& text) -> std::optional<std::string> {
    if (count) return base::whole_number(runfolder::parse_finite(text), 1, 1000000) ? std::optional(text) : std::nullopt;
    if (choices.empty() || std::find(choices.begin(), choices.end(), text) != choices.end()) return text;
    return std::nullopt;
  };
}

// A number option with its default in its description.
CLI::Option* number_option(CLI::App* c, const std::string& name, const std::string& value_name, double& into,
                           const std::string& what) {
  char def[64];
  std::snprintf(def, sizeof def, " (default %g)", into);
  return base::add_value(*c, name, value_name, into, finite, "a number", what + def);
}

std::vector<double> numbers(const std::string& text, const std::string& what) {
  std::vector<double> out;
  std::size_t k = 0;
  while (k <= text.size()) {
    const std::size_t e = std::min(text.find(',', k), text.size());
    const std::string w = text.substr(k, e - k);
    const auto v = runfolder::parse_finite(w);
    if (!v) throw usage_error(what + ": '" + w + "' is not a number");
    out.push_back(*v);
    k = e + 1;
  }
  return out;
}

std::vector<std::string> names(const std::string& text) {
  std::vector<std::string> out;
  std::size_t k = 0;
  while (k <= text.size()) {
    const std::size_t e = std::min(text.find(',', k), text.size());
    if (e > k) out.push_back(text.substr(k, e - k));
    k = e + 1;
  }
  return out;
}

fs::path database_file(const std::string& db) {
  fs::path f = db;
  if (fs::is_directory(f)) f /= "database.nc";
  return f;
}

// ---- units ----

struct units_args {
  std::string outdir, window, widths = "25,25,50,50", dips = "8,10,14,18";
  std::vector<std::string> traces;
  forecast::unit_options o;
};

void define_units(CLI::App* c, units_args& a) {
  c->add_option("OUTDIR", a.outdir, "folder of units.csv and sources/")->type_name("")->required();
  c->add_option("TRACE", a.traces, "trench traces, 'lat lon' lines")->type_name("")->required();
  c->add_option("--window", a.window, "the window of the unit runs (whole degrees)")->type_name("S,N,W,E")->required();
  number_option(c, "--length-km", "KM", a.o.length_km, "patch length along strike");
  c->add_option("--width-km", a.widths, "patch width down dip: one for every row, or one per row (default 25,25,50,50)")
      ->type_name("KM[,KM...]");
  number_option(c, "--top-km", "KM", a.o.top_km, "depth of the first row's upper edge below the sea floor");
  c->add_option("--dips", a.dips, "one dip per row, from the trench down, degrees (default 8,10,14,18)")
      ->type_name("DEG[,DEG...]");
  number_option(c, "--rake", "DEG", a.o.rake, "rake, degrees");
  number_option(c, "--slip", "M", a.o.slip, "slip of each unit, m");
  c->footer(
      "The trace is cut into segments of --length-km from its first point (a shorter last piece is left out);\n"
      "each segment has one patch per dip, from the trench down, each row starting where the one above ends.\n"
      "Writes OUTDIR/units.csv (the ensemble's table) and OUTDIR/sources/NAME.txt; each trace's file name\n"
      "(without .txt) prefixes its units' names (japan03a: segment 3, row a).");
}

int run_units(units_args& a) {
  const auto win = numbers(a.window, "--window");
  if (win.size() != 4) throw usage_error("--window needs S,N,W,E");
  for (double v : win)
    if (v != std::round(v)) throw usage_error("--window: " + a.window + ": whole degrees");
  const runfolder::window w = runfolder::window_of(int(win[0]), int(win[1]), int(win[2]), int(win[3]), "--window", 0);
  forecast::unit_options& o = a.o;
  o.dips = numbers(a.dips, "--dips");
  o.widths_km = numbers(a.widths, "--width-km");
  if (o.widths_km.size() == 1) o.widths_km.assign(o.dips.size(), o.widths_km[0]);
  if (o.widths_km.size() != o.dips.size())
    throw usage_error("--width-km: give one width for every row or one per dip (" + std::to_string(o.dips.size()) + ")");
  for (double x : o.widths_km)
    if (!(x > 0)) throw usage_error("--width-km: every width must be positive");
  if (!(o.slip > 0)) throw usage_error("--slip must be positive");
  if (!(o.length_km > 0) || o.top_km < 0) throw usage_error("--length-km must be positive and --top-km not negative");
  for (double d : o.dips)
    if (!(d > 0 && d <= 90)) throw usage_error("--dips: every dip lies in (0, 90]");
  std::vector<forecast::unit_source> all;
  std::string traces;
  for (const fs::path t : a.traces) {
    const auto units = forecast::make_units(forecast::read_trace(t), o, t.stem().string());
    std::cout << t.string() << ": " << units.size() << " units\n";
    all.insert(all.end(), units.begin(), units.end());
    traces += (traces.empty() ? "" : ", ") + t.filename().string();
  }
  char head[320];
  std::snprintf(head, sizeof head, "%g km along strike, rows %s km wide at dips %s, top %g km, slip %g m, rake %g, traces %s",
                o.length_km, a.widths.c_str(), a.dips.c_str(), o.top_km, o.slip, o.rake, traces.c_str());
  forecast::write_units(a.outdir, all, w, head);
  std::cout << all.size() << " unit sources in " << (fs::path(a.outdir) / "units.csv").string() << "\n";
  return 0;
}

// ---- build ----

struct build_args {
  std::string units, points, db, topo, run_file, ensemble;
  // The options of 'ensemble run' that build hands on, in this order.
  std::vector<std::pair<std::string, std::string>> valued = {
      {"--backend", ""}, {"--jobs", ""},        {"--threads", ""},     {"--keep", ""},
      {"--hosts", ""},   {"--partition", ""},   {"--account", ""},     {"--time", ""},
      {"--mem-per-cpu", ""}, {"--max-running", ""}, {"--simulator", ""}};
  bool wait = false, no_reduce_job = false;
};

void define_build(CLI::App* c, build_args& a) {
  c->add_option("UNITS", a.units, "the units table (forecast units' units.csv)")->type_name("")->required();
  c->add_option("POINTS", a.points, "'NAME lat lon' lines: the points of the database")->type_name("")->required();
  c->add_option("DB", a.db, "the database folder (DB/units/, DB/database.nc)")->type_name("")->required();
  CLI::Option* topo = c->add_option("--topo", a.topo, "the sea floor (seafloor.topo): the units run on the fixed grid")
                          ->type_name("SEAFLOOR");
  c->add_option("--run-file", a.run_file, "the grid, time and physics of every unit run (docs/run-file.md)")
      ->type_name("RUN.toml")
      ->excludes(topo);
  c->add_option("--ensemble", a.ensemble, "the ensemble program (default: beside this one)")->type_name("PATH");
  const char* what[] = {"local|parallel|slurm",
                        "units at once",
                        "threads per unit",
                        "outputs|all: what each run folder keeps",
                        "hosts of the parallel backend",
                        "Slurm partition",
                        "Slurm account",
                        "Slurm time limit per unit",
                        "Slurm memory per CPU",
                        "Slurm: most array tasks at once",
                        "the simulator each unit runs"};
  const char* value_name[] = {"local|parallel|slurm", "N", "N", "outputs|all", "HOSTS", "NAME", "NAME", "TIME",
                              "MEM", "N", "PATH"};
  for (std::size_t k = 0; k < a.valued.size(); ++k) {
    const bool count = k == 1 || k == 2 || k == 9;
    const std::vector<std::string> choices = k == 0   ? std::vector<std::string>{"local", "parallel", "slurm"}
                                             : k == 3 ? std::vector<std::string>{"outputs", "all"}
                                                      : std::vector<std::string>{};
    const std::string refusal = count ? "a whole number from 1" : k == 0 ? "local, parallel or slurm"
                                                              : k == 3 ? "outputs or all"
                                                                       : "a value";
    base::add_value(*c, a.valued[k].first, value_name[k], a.valued[k].second, passed_on(choices, count), refusal, what[k])
        ->group("passed on to 'ensemble run'");
  }
  c->add_flag("--wait", a.wait, "Slurm: wait for the jobs (always so with --backend slurm)")->group("passed on to 'ensemble run'");
  c->add_flag("--no-reduce-job", a.no_reduce_job, "Slurm: no summary job (always so with --backend slurm)")
      ->group("passed on to 'ensemble run'");
  c->footer(
      "Runs every unit through the ensemble (DB/units/), each run recording the points' series, and writes\n"
      "DB/database.nc (every 10 s, single precision).  Run it again to resume: finished units are skipped.\n"
      "One of --topo and --run-file is needed.  A run file gives every unit run its grid, time and physics\n"
      "(the table's rows the sources): its time.step_s must divide 10 s, and its output.points, if any, must\n"
      "be POINTS.");
}

int run_build(const build_args& a) {
  forecast::build_options o;
  o.units = a.units;
  o.points = a.points;
  o.db = a.db;
  if (a.topo.empty() && a.run_file.empty()) throw usage_error("build: give --topo SEAFLOOR or --run-file RUN.toml");
  o.topo = a.topo;
  o.run_file = a.run_file;
  o.ensemble = !a.ensemble.empty() ? fs::path(a.ensemble)
                                   : ensemble::executable_dir().parent_path() / "ensemble" / "ensemble";
  for (const auto& [name, value] : a.valued)
    if (!value.empty()) o.run_args.insert(o.run_args.end(), {name, value});
  o.slurm = a.valued[0].second == "slurm";
  if (a.wait && !o.slurm) o.run_args.push_back("--wait");
  if (a.no_reduce_job && !o.slurm) o.run_args.push_back("--no-reduce-job");
  return forecast::build(o, std::cout);
}

// ---- invert ----

struct invert_args {
  std::string db, records, outdir, near, front, window = "leading", delays = "0:180:30", damping = "lcurve", smoothing = "strike", hold_out;
  std::string damping_weight = "slip", station_weight = "equal";
  std::string phase;  // the dispersion table's file
  forecast::invert_options o;
};

void define_invert(CLI::App* c, invert_args& a) {
  c->add_option("DB", a.db, "the database (its folder or database.nc)")->type_name("")->required();
  c->add_option("RECORDS", a.records, "'NAME lat lon FILE' lines, FILE of 'seconds metres'")->type_name("")->required();
  c->add_option("OUTDIR", a.outdir, "folder of weights.csv, cntl.txt, source.txt, fit.csv")->type_name("")->required();
  c->add_option("--near", a.near, "only the units whose patch centre lies within KM km of LAT, LON")
      ->type_name("LAT,LON,KM");
  base::add_value(*c, "--until", "SECONDS", a.o.until_s, finite, "a number",
                  "use the data up to this many seconds after origin (default: all)");
  c->add_option("--window", a.window,
                "leading (the leading wave) or SECONDS from the units' earliest arrival (default leading)")
      ->type_name("leading|SECONDS");
  c->add_option("--delays", a.delays, "the start delays of every unit, s: FROM:TO:STEP or a list, 0 for none "
                                      "(default 0:180:30)")
      ->type_name("DELAYS");
  c->add_option("--rupture-front", a.front,
                "count each unit's delays from the time a rupture front from the epicentre LAT, LON at VR km/s "
                "reaches its patch centre, rounded to 10 s (default: from the origin)")
      ->type_name("LAT,LON,VR");
  c->add_option("--damping", a.damping,
                "lcurve (the L-curve's corner), cv (cross-validation on the fitted buoys) or a number D >= 0 "
                "(default lcurve)")
      ->type_name("RULE|D");
  base::add_value(*c, "--smoothing", "on|off|strike", a.smoothing, passed_on({"on", "off", "strike"}, false),
                  "on, off or strike",
                  "on: damp and smooth the slip between neighbouring units; strike: smooth only between neighbours "
                  "along strike; off: damp only (default strike)");
  base::add_value(*c, "--damping-weight", "slip|moment", a.damping_weight, passed_on({"slip", "moment"}, false),
                  "slip or moment",
                  "slip: damp every unit's slip alike; moment: weighted by its moment per metre of slip "
                  "(default slip)");
  base::add_value(*c, "--station-weight", "equal|rms", a.station_weight, passed_on({"equal", "rms"}, false),
                  "equal or rms",
                  "equal: the records as they are; rms: each station's rows over the RMS of its observed "
                  "samples (default equal)");
  number_option(c, "--elastic-delay", "PCT", a.o.elastic_delay_pct,
                "stretch the unit series in time by 1 + PCT/100 for the elastic Earth's delay (opt-in; about 1)");
  c->add_option("--phase-correction", a.phase,
                "delay each frequency of the unit series by the elastic Earth's dispersion of TABLE "
                "('PERIOD_S DELAY_PCT' lines; opt-in, not with --elastic-delay)")
      ->type_name("TABLE");
  c->add_option("--hold-out", a.hold_out, "stations left out of the fit (evaluated only)")->type_name("NAME[,NAME...]");
  c->footer(
      "Fits non-negative slips of every unit at every delay to the records over each station's window,\n"
      "with damping lambda = D x the largest column norm, D chosen by the rule or given.  The leading wave\n"
      "runs from the units' earliest arrival through the first full period of their summed series.\n"
      "Writes OUTDIR/weights.csv, cntl.txt, source.txt and fit.csv (docs/forecast.md).");
}

std::vector<double> delays_of(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return numbers(text, "--delays");
  std::vector<double> r;
  std::string t = text;
  std::replace(t.begin(), t.end(), ':', ',');
  r = numbers(t, "--delays");
  if (r.size() != 3 || !(r[2] > 0) || r[1] < r[0] || (r[1] - r[0]) / r[2] > 1000)
    throw usage_error("--delays: '" + text + "' is not FROM:TO:STEP with FROM <= TO and STEP > 0");
  std::vector<double> out;
  for (int k = 0; r[0] + k * r[2] <= r[1] + 1e-9; ++k) out.push_back(r[0] + k * r[2]);
  return out;
}

void settle_invert(invert_args& a) {
  forecast::invert_options& o = a.o;
  if (a.window == "leading") {
    o.window_s = 0;
  } else {
    const auto v = runfolder::parse_finite(a.window);
    if (!v || !(*v > 0)) throw usage_error("--window: '" + a.window + "' is neither leading nor a positive number");
    o.window_s = *v;
  }
  if (!(o.elastic_delay_pct >= 0 && o.elastic_delay_pct <= 10))
    throw usage_error("--elastic-delay: a percentage from 0 to 10");
  if (o.elastic_delay_pct > 0 && !a.phase.empty())
    throw usage_error("--phase-correction and --elastic-delay are two forms of one delay: give one");
  o.delays = delays_of(a.delays);
  forecast::delay_steps(o.delays, "--delays");
  if (a.damping == "cv") {
    o.rule = forecast::damping_rule::cross_validation;
  } else if (a.damping == "lcurve") {
    o.rule = forecast::damping_rule::l_curve;
  } else {
    const auto v = runfolder::parse_finite(a.damping);
    if (!v || *v < 0) throw usage_error("--damping: '" + a.damping + "' is none of cv, lcurve or a number >= 0");
    o.rule = forecast::damping_rule::fixed;
    o.damping = *v;
  }
  o.smoothing = a.smoothing != "off";
  o.along_strike = a.smoothing == "strike";
  o.damp_moment = a.damping_weight == "moment";
  o.station_rms = a.station_weight == "rms";
  o.held_out = names(a.hold_out);
  if (!a.front.empty()) {
    const auto v = numbers(a.front, "--rupture-front");
    if (v.size() != 3 || std::fabs(v[0]) > 90 || std::fabs(v[1]) > 360 || !(v[2] > 0))
      throw usage_error("--rupture-front needs LAT,LON,VR (a latitude within 90 degrees, a speed > 0 km/s)");
    o.front = forecast::rupture_front{v[0], v[1], v[2]};
  }
  if (!a.near.empty()) {
    const auto v = numbers(a.near, "--near");
    if (v.size() != 3 || std::fabs(v[0]) > 90 || !(v[2] > 0)) throw usage_error("--near needs LAT,LON,KM (a radius > 0)");
    o.near = forecast::near_point{v[0], v[1], v[2]};
  }
}

int run_invert(invert_args& a) {
  settle_invert(a);
  const auto t0 = std::chrono::steady_clock::now();
  const forecast::database db = forecast::read_database(database_file(a.db));
  const auto records = forecast::read_records(a.records);
  if (!a.phase.empty()) a.o.phase = forecast::read_dispersion(a.phase);
  const auto inv = forecast::invert(db, records, a.o);
  forecast::write_inversion(a.outdir, db, inv, a.o);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("Moment %.4g N m, Mw %.2f, largest slip %.3g m (%s), damping %.3g\n", inv.moment, inv.mw,
              inv.largest_slip, inv.largest_unit.c_str(), inv.damping);
  for (const auto& f : inv.stations)
    std::printf("%-8s %-8s VR %6.1f %%  peak ratio %5.2f  RMS %.3f m  arrival error %+.0f s  crest error %+.0f s\n",
                f.name.c_str(), f.fitted ? "fitted" : "held-out", f.variance_reduction, f.peak_ratio, f.rms,
                f.arrival_error, f.crest_error);
  std::printf("Wrote weights.csv, cntl.txt, source.txt and fit.csv in %s (%.2f s)\n", a.outdir.c_str(), secs);
  return 0;
}

// ---- predict ----

struct predict_args {
  std::string db, weights, points, out, records;
};

void define_predict(CLI::App* c, predict_args& a) {
  c->add_option("DB", a.db, "the database (its folder or database.nc)")->type_name("")->required();
  c->add_option("WEIGHTS", a.weights, "weights.csv of an inversion")->type_name("")->required();
  c->add_option("POINTS", a.points, "'NAME lat lon' lines: predict only these points of the database")->type_name("");
  c->add_option("--out", a.out, "output folder (default: the folder of WEIGHTS)")->type_name("DIR");
  c->add_option("--records", a.records, "observed records: their series on the page, predicted ones in series.csv")
      ->type_name("RECORDS.txt");
  c->footer(
      "The weighted sum at every point of the database (or of POINTS): prediction.csv and index.html in\n"
      "--out, and with --records series.csv (t_s, then the predicted height at each station).");
}

std::vector<std::size_t> points_of(const forecast::database& db, const std::string& list) {
  std::vector<std::size_t> pts;
  if (list.empty()) {
    for (std::size_t k = 0; k < db.points.size(); ++k) pts.push_back(k);
    return pts;
  }
  for (const auto& p : runfolder::read_points(list)) {
    const std::size_t k = db.point_index(p.name);
    if (k == db.points.size())
      throw std::runtime_error(list + ": line " + std::to_string(p.line) + ": point " + p.name + " is not in the database");
    pts.push_back(k);
  }
  return pts;
}

int run_predict(const predict_args& a) {
  const auto t0 = std::chrono::steady_clock::now();
  forecast::database db = forecast::read_database(database_file(a.db));
  const forecast::slip_model m = forecast::read_weights(a.weights, db);
  forecast::apply_elastic_delay(db, m.elastic_delay_pct);
  std::vector<bool> slipping(db.units.size());  // only their series enter the sums
  for (std::size_t u = 0; u < db.units.size(); ++u) slipping[u] = m.unit_slip(u) > 0;
  forecast::apply_phase_correction(db, m.phase, {}, slipping);
  const auto pred = forecast::predict(db, m, points_of(db, a.points));
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The records read and their stations found before any file is written,
  // so that a refused list leaves no prediction behind.
  std::vector<forecast::record> records;
  if (!a.records.empty()) {
    records = forecast::read_records(a.records);
    forecast::check_stations(db, records);
  }
  const fs::path inversion = fs::absolute(a.weights).parent_path();
  const fs::path out = !a.out.empty() ? fs::path(a.out) : inversion;
  fs::create_directories(out);
  forecast::write_prediction(out / "prediction.csv", db, pred);
  if (!records.empty()) forecast::write_series(out / "series.csv", db, m, records);
  // The coast on the page's map: the relief of the first unit's run folder.
  const fs::path run =
      db.units.empty() ? fs::path() : database_file(a.db).parent_path() / "units" / "runs" / db.units[0];
  forecast::write_page(out / "index.html", db, m, pred, records, inversion, run);
  std::printf("Predicted %zu points from %zu units in %.3f s (reading the database included): %s%s, %s\n", pred.size(),
              db.units.size(), secs, (out / "prediction.csv").c_str(),
              records.empty() ? "" : (", " + (out / "series.csv").string()).c_str(), (out / "index.html").c_str());
  return 0;
}

// A call the parser let through but the command refuses: the message and
// the command's usage line on standard error, status 2.
int wrong_call(const CLI::App& command, const std::string& message) {
  const std::string help = command.get_parent() ? command.help("forecast") : command.help();
  std::cerr << "forecast: " << message << "\n" << help.substr(0, help.find('\n') + 1);
  return 2;
}

// A command of the program, in the shared help layout.
CLI::App* command(CLI::App& app, const std::string& name, const std::string& what) {
  CLI::App* c = app.add_subcommand(name, what);
  base::use_help_layout(*c);
  c->group("commands");
  // A word the command does not know goes up to the program, which names it
  // before anything is found missing.
  c->fallthrough();
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("tsunami forecast by superposition of unit sources: the units along trench traces, their database "
               "of responses at chosen points, the inversion of buoy records and the prediction",
               "forecast");
  base::use_help_layout(app);
  app.footer("Each command's options: forecast COMMAND --help (docs/forecast.md).");
  units_args ua;
  build_args ba;
  invert_args ia;
  predict_args pa;
  CLI::App* units = command(app, "units", "unit sources along trench traces");
  CLI::App* build = command(app, "build", "the database of the units' responses, through the ensemble");
  CLI::App* invert = command(app, "invert", "the units' slip from buoy records");
  CLI::App* predict = command(app, "predict", "the waves at the database's points from an inversion's weights");
  define_units(units, ua);
  define_build(build, ba);
  define_invert(invert, ia);
  define_predict(predict, pa);
  if (const auto status = base::parse(app, argc, argv)) return *status;
  const auto chosen = app.get_subcommands();
  if (chosen.empty()) return wrong_call(app, "a command is needed (forecast --help lists them)");
  try {
    if (*units) return run_units(ua);
    if (*build) return run_build(ba);
    if (*invert) return run_invert(ia);
    return run_predict(pa);
  } catch (const usage_error& e) {
    return wrong_call(*chosen.front(), e.what());
  } catch (const std::exception& e) {
    std::cerr << "forecast: " << e.what() << "\n";
    return 2;
  }
}
