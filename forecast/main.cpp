// forecast: a database of unit-source responses at chosen points, the
// inversion of buoy records for the units' weights, and the prediction of
// the waves by adding the weighted responses.  See the usage text below.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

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

constexpr const char* usage_text =
    "usage:\n"
    "  forecast units OUTDIR --window S,N,W,E TRACE.txt... [--length-km 100] [--width-km 50] [--top-km 5]\n"
    "                 [--dips 10,20] [--rake 90] [--slip 1]\n"
    "  forecast build UNITS.csv POINTS.txt DB --topo SEAFLOOR [--ensemble PATH] [ensemble run options]\n"
    "  forecast invert DB RECORDS.txt OUTDIR [--near LAT,LON,KM] [--until SECONDS] [--window SECONDS]\n"
    "                  [--damping D] [--hold-out NAME[,NAME...]]\n"
    "  forecast predict DB WEIGHTS.csv [POINTS.txt] [--out DIR] [--records RECORDS.txt]\n"
    "\n"
    "units:   unit sources along trench traces ('lat lon' lines, the plate dipping to the right of the\n"
    "         direction of travel), one row per dip, written as OUTDIR/units.csv (the ensemble's table) and\n"
    "         OUTDIR/sources/NAME.txt; each trace's file name (without .txt) prefixes its units' names.\n"
    "build:   runs every unit through the ensemble (DB/units/; --backend local|parallel|slurm, --jobs,\n"
    "         --threads, ... as 'ensemble run'), each run recording the points' series, and writes\n"
    "         DB/database.nc (every 10 s, single precision).  Run it again to resume.\n"
    "invert:  fits non-negative weights to the records ('NAME lat lon FILE', FILE of 'seconds metres')\n"
    "         over each station's leading wave (--window seconds from the units' earliest arrival,\n"
    "         default 3600), using data up to --until seconds after origin; --damping D adds D x the\n"
    "         largest column norm times |w|^2; --near LAT,LON,KM fits only the units whose patch centre\n"
    "         lies within KM km of the epicentre.  Writes weights.csv, cntl.txt, source.txt, fit.csv.\n"
    "predict: the weighted sum at every point of the database (or of POINTS.txt): prediction.csv and\n"
    "         index.html in --out (default: the folder of WEIGHTS.csv).\n";

[[noreturn]] void usage(const std::string& msg) {
  std::cerr << "forecast: " << msg << "\n" << usage_text;
  std::exit(2);
}

struct args {
  std::vector<std::string> pos;
  std::map<std::string, std::string> opt;
  std::vector<std::string> rest;  // unknown options, kept in order (build hands them on)
};

args parse(int argc, char** argv, const std::vector<std::string>& known, bool keep_unknown) {
  args a;
  for (int k = 2; k < argc; ++k) {
    const std::string w = argv[k];
    if (w == "-h" || w == "--help") {
      std::cout << usage_text;
      std::exit(0);
    }
    if (w.rfind("--", 0) == 0 && w.size() > 2) {
      const bool is_known = std::find(known.begin(), known.end(), w) != known.end();
      if (!is_known && !keep_unknown) usage("unknown option " + w);
      if (!is_known && (w == "--wait" || w == "--no-reduce-job")) {
        a.rest.push_back(w);
        continue;
      }
      if (k + 1 >= argc) usage(w + " needs a value");
      if (is_known) a.opt[w] = argv[++k];
      else a.rest.insert(a.rest.end(), {w, argv[++k]});
    } else {
      a.pos.push_back(w);
    }
  }
  return a;
}

double number(const args& a, const std::string& name, double fallback) {
  const auto it = a.opt.find(name);
  if (it == a.opt.end()) return fallback;
  const auto v = runfolder::parse_finite(it->second);
  if (!v) usage(name + ": '" + it->second + "' is not a number");
  return *v;
}

std::vector<double> numbers(const std::string& text, const std::string& what) {
  std::vector<double> out;
  std::size_t k = 0;
  while (k <= text.size()) {
    const std::size_t e = std::min(text.find(',', k), text.size());
    const std::string w = text.substr(k, e - k);
    const auto v = runfolder::parse_finite(w);
    if (!v) usage(what + ": '" + w + "' is not a number");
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

int cmd_units(int argc, char** argv) {
  const args a = parse(argc, argv, {"--window", "--length-km", "--width-km", "--top-km", "--dips", "--rake", "--slip"}, false);
  if (a.pos.size() < 2 || !a.opt.count("--window")) usage("units needs OUTDIR --window S,N,W,E TRACE.txt...");
  const auto win = numbers(a.opt.at("--window"), "--window");
  if (win.size() != 4) usage("--window needs S,N,W,E");
  const runfolder::window w = runfolder::window_of(int(win[0]), int(win[1]), int(win[2]), int(win[3]), "--window", 0);
  forecast::unit_options o;
  o.length_km = number(a, "--length-km", o.length_km);
  o.width_km = number(a, "--width-km", o.width_km);
  o.top_km = number(a, "--top-km", o.top_km);
  if (a.opt.count("--dips")) o.dips = numbers(a.opt.at("--dips"), "--dips");
  o.rake = number(a, "--rake", o.rake);
  o.slip = number(a, "--slip", o.slip);
  if (!(o.length_km > 0) || !(o.width_km > 0) || o.top_km < 0) usage("patch length and width must be positive");
  for (double d : o.dips)
    if (!(d > 0 && d <= 90)) usage("--dips: every dip lies in (0, 90]");
  std::vector<forecast::unit_source> all;
  std::string traces;
  for (std::size_t k = 1; k < a.pos.size(); ++k) {
    const fs::path t = a.pos[k];
    const auto units = forecast::make_units(forecast::read_trace(t), o, t.stem().string());
    std::cout << t.string() << ": " << units.size() << " units\n";
    all.insert(all.end(), units.begin(), units.end());
    traces += (traces.empty() ? "" : ", ") + t.filename().string();
  }
  char head[256];
  std::snprintf(head, sizeof head, "%g x %g km, slip %g m, rake %g, traces %s", o.length_km, o.width_km, o.slip, o.rake,
                traces.c_str());
  forecast::write_units(a.pos[0], all, w, head);
  std::cout << all.size() << " unit sources in " << (fs::path(a.pos[0]) / "units.csv").string() << "\n";
  return 0;
}

int cmd_build(int argc, char** argv) {
  const args a = parse(argc, argv, {"--topo", "--ensemble"}, true);
  if (a.pos.size() != 3 || !a.opt.count("--topo")) usage("build needs UNITS.csv POINTS.txt DB --topo SEAFLOOR");
  forecast::build_options o;
  o.units = a.pos[0];
  o.points = a.pos[1];
  o.db = a.pos[2];
  o.topo = a.opt.at("--topo");
  o.ensemble = a.opt.count("--ensemble") ? fs::path(a.opt.at("--ensemble"))
                                         : ensemble::executable_dir().parent_path() / "ensemble" / "ensemble";
  o.run_args = a.rest;
  for (std::size_t k = 0; k + 1 < a.rest.size(); ++k)
    if (a.rest[k] == "--backend" && a.rest[k + 1] == "slurm") o.slurm = true;
  return forecast::build(o, std::cout);
}

int cmd_invert(int argc, char** argv) {
  const args a = parse(argc, argv, {"--near", "--until", "--window", "--damping", "--hold-out"}, false);
  if (a.pos.size() != 3) usage("invert needs DB RECORDS.txt OUTDIR");
  forecast::invert_options o;
  o.until_s = number(a, "--until", INFINITY);
  o.window_s = number(a, "--window", o.window_s);
  o.damping = number(a, "--damping", 0);
  if (!(o.window_s > 0)) usage("--window must be positive");
  if (o.damping < 0) usage("--damping must not be negative");
  if (a.opt.count("--hold-out")) o.held_out = names(a.opt.at("--hold-out"));
  if (a.opt.count("--near")) {
    const auto v = numbers(a.opt.at("--near"), "--near");
    if (v.size() != 3 || std::fabs(v[0]) > 90 || !(v[2] > 0)) usage("--near needs LAT,LON,KM (a radius > 0)");
    o.near = forecast::near_point{v[0], v[1], v[2]};
  }
  fs::path db_file = a.pos[0];
  if (fs::is_directory(db_file)) db_file /= "database.nc";
  const forecast::database db = forecast::read_database(db_file);
  const auto records = forecast::read_records(a.pos[1]);
  const auto inv = forecast::invert(db, records, o);
  forecast::write_inversion(a.pos[2], db, inv, o);
  std::printf("Moment %.4g N m, Mw %.2f\n", inv.moment, inv.mw);
  for (const auto& f : inv.stations)
    std::printf("%-8s %-8s VR %6.1f %%  peak ratio %5.2f  RMS %.3f m  arrival error %+.0f s\n", f.name.c_str(),
                f.fitted ? "fitted" : "held-out", f.variance_reduction, f.peak_ratio, f.rms, f.arrival_error);
  std::printf("Wrote weights.csv, cntl.txt, source.txt and fit.csv in %s\n", a.pos[2].c_str());
  return 0;
}

int cmd_predict(int argc, char** argv) {
  const args a = parse(argc, argv, {"--out", "--records"}, false);
  if (a.pos.size() < 2 || a.pos.size() > 3) usage("predict needs DB WEIGHTS.csv [POINTS.txt]");
  fs::path db_file = a.pos[0];
  if (fs::is_directory(db_file)) db_file /= "database.nc";
  const auto t0 = std::chrono::steady_clock::now();
  const forecast::database db = forecast::read_database(db_file);
  const auto w = forecast::read_weights(a.pos[1], db);
  std::vector<std::size_t> pts;
  if (a.pos.size() == 3) {
    for (const auto& p : runfolder::read_points(a.pos[2])) {
      const std::size_t k = db.point_index(p.name);
      if (k == db.points.size()) throw std::runtime_error(a.pos[2] + ": line " + std::to_string(p.line) + ": point " + p.name + " is not in the database");
      pts.push_back(k);
    }
  } else {
    for (std::size_t k = 0; k < db.points.size(); ++k) pts.push_back(k);
  }
  const auto pred = forecast::predict(db, w, pts);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const fs::path out = a.opt.count("--out") ? fs::path(a.opt.at("--out")) : fs::absolute(a.pos[1]).parent_path();
  fs::create_directories(out);
  forecast::write_prediction(out / "prediction.csv", db, pred);
  std::vector<forecast::record> records;
  if (a.opt.count("--records")) records = forecast::read_records(a.opt.at("--records"));
  forecast::write_page(out / "index.html", db, w, pred, records, fs::absolute(a.pos[1]).parent_path());
  std::printf("Predicted %zu points from %zu units in %.3f s (reading the database included): %s, %s\n", pred.size(),
              db.units.size(), secs, (out / "prediction.csv").c_str(), (out / "index.html").c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "-h" || cmd == "--help" || cmd == "help") {
    std::cout << usage_text;
    return 0;
  }
  try {
    if (cmd == "units") return cmd_units(argc, argv);
    if (cmd == "build") return cmd_build(argc, argv);
    if (cmd == "invert") return cmd_invert(argc, argv);
    if (cmd == "predict") return cmd_predict(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "forecast: " << e.what() << "\n";
    return 2;
  }
  usage(cmd.empty() ? "no command" : "unknown command '" + cmd + "'");
}
