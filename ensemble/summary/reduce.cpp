#include "ensemble/summary/reduce.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <set>

#include "base/errors.h"
#include "ensemble/summary/gauge_table.h"
#include "ensemble/summary/hazard.h"
#include "ensemble/summary/output_file.h"
#include "ensemble/summary/run_maximum.h"
#include "ensemble/summary/summary_maps.h"
#include "ensemble/summary/summary_netcdf.h"
#include "ensemble/summary/summary_page.h"
#include "runfolder/gridfile.h"
#include "runfolder/names.h"
#include "runfolder/points.h"
#include "runfolder/window.h"
#include "viz/html.h"
#include "viz/render.h"

namespace ensemble {

namespace fs = std::filesystem;

using viz::html_escape;

namespace {

void validate(const std::vector<scenario_result>& scenarios, const reduce_options& opt) {
  if (scenarios.empty()) throw error("reduce: no scenarios to summarise");
  std::set<std::string> names;
  double total = 0;
  for (const auto& s : scenarios) {
    if (s.name.empty()) throw error(s.run_dir.string() + ": the scenario has no name");
    if (!names.insert(s.name).second) throw error("reduce: scenario name '" + s.name + "' appears twice");
    if (!std::isfinite(s.weight) || s.weight < 0)
      throw error(s.run_dir.string() + ": scenario " + s.name + ": weight " + short_text(s.weight) +
                  " is not a finite number >= 0");
    total += s.weight;
  }
  if (!(total > 0)) throw error("reduce: the scenarios' weights add up to 0");
  if (opt.thresholds.empty()) throw error("reduce: no thresholds");
  std::set<std::string> files;
  for (double t : opt.thresholds)
    if (!std::isfinite(t) || t <= 0 || !files.insert(short_text(t)).second)
      throw error("reduce: threshold " + short_text(t) + " m is not a distinct finite height > 0");
  if (!opt.partial && !opt.missing.empty()) throw error("reduce: missing scenarios listed for a complete summary");
  if (!(opt.arrival_threshold > 0)) throw error("reduce: the arrival threshold must be > 0 m");
}

runfolder::grid load_topo(const std::vector<scenario_result>& scenarios, const reduce_options& opt,
                          const runfolder::window& w) {
  if (!opt.topo.empty()) return runfolder::read_grid(opt.topo, w);
  for (const auto& s : scenarios)
    if (const fs::path topo = s.run_dir / runfolder::topo_output; fs::exists(topo)) return runfolder::read_grid(topo, w);
  throw error(scenarios.front().run_dir.string() + ": no " + runfolder::topo_output +
              " here nor in the other scenario folders (it tells land from sea)");
}

// The cells every scenario shares, as the first gives them: the window and
// topo.dat (of a run file's run: from its max.nc, whose axes the others
// must repeat).
struct shared_cells {
  runfolder::window w;
  runfolder::grid topo;
  std::vector<double> lat, lon;
};

shared_cells first_cells(const std::vector<scenario_result>& scenarios, const reduce_options& opt) {
  if (opt.run_files) {
    run_maximum m = read_run_maximum(scenarios.front().run_dir / run_maximum_file);
    return {m.window, std::move(m.topo), std::move(m.lat), std::move(m.lon)};
  }
  const runfolder::window w = runfolder::read_window(scenarios.front().run_dir / runfolder::control_input);
  return {w, load_topo(scenarios, opt, w), {}, {}};
}

// What the reduction takes of one scenario besides its gauges: its maximum
// grid and the largest height of its run (over the whole grid from the
// console; over the window from a run file's max.nc).
struct scenario_outputs {
  runfolder::grid max;
  double peak_m = 0;
};

scenario_outputs read_outputs(const scenario_result& s, const shared_cells& c, const reduce_options& opt,
                              const std::string& first) {
  if (opt.run_files) {
    const fs::path file = s.run_dir / run_maximum_file;
    run_maximum m = read_run_maximum(file);
    if (m.lat != c.lat || m.lon != c.lon) throw error(file.string() + ": its cells differ from those of " + first);
    return {std::move(m.max), m.peak_m};
  }
  const fs::path cntl = s.run_dir / runfolder::control_input;
  if (!(runfolder::read_window(cntl) == c.w)) throw error(cntl.string() + ": its window differs from that of " + first);
  return {runfolder::read_grid(s.run_dir / runfolder::maximum_output, c.w),
          read_run_tail(s.run_dir / "stdout.txt").max_height_m};
}

// A scenario's gauge series by name: the gauges tool's files, or the
// columns of a run file's points.csv.
using named_series = std::vector<std::pair<std::string, viz::time_series>>;
named_series gauge_series(const scenario_result& s, const reduce_options& opt) {
  named_series out;
  if (!opt.run_files) {
    for (const auto& g : gauge_names(s.run_dir))
      out.emplace_back(g, viz::read_series_csv(s.run_dir / "gauges" / (g + ".csv")));
    return out;
  }
  if (opt.gauges.empty()) return out;
  const fs::path csv = s.run_dir / runfolder::points_output;
  runfolder::point_series p = runfolder::read_point_series(csv);
  for (const auto& g : opt.gauges) {
    const auto k = std::find(p.names.begin(), p.names.end(), g);
    if (k == p.names.end()) throw error(csv.string() + ": no column of the gauge " + g);
    out.emplace_back(g, viz::time_series{p.t, std::move(p.h[std::size_t(k - p.names.begin())])});
  }
  return out;
}

// Writes a text grid in the simulator's format, value(k) for cell k in file
// order (rows north to south).  Returns its text.
template <class F>
std::string write_grid(const fs::path& file, int nrow, int ncol, F value) {
  std::string text = runfolder::grid_text(
      nrow, ncol, [&](int r, int c) { return value(std::size_t(r) * std::size_t(ncol) + std::size_t(c)); });
  runfolder::write_file(file, text);
  return text;
}

// Files of an earlier summary that this one might not overwrite.
void remove_stale(const fs::path& out_dir) {
  std::error_code ec;
  for (const fs::path& dir : {out_dir, out_dir / "maps"})
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      const std::string n = e.path().filename().string();
      if (n.starts_with("exceedance-") || n == "PARTIAL.txt") fs::remove(e.path(), ec);
    }
}

// The gauge table, written row by row as the scenarios are read.
class gauge_table {
 public:
  gauge_table(const fs::path& csv, const fs::path& rows) : csv_name_(csv), rows_name_(rows) {
    csv_.open(part_of(csv), std::ios::binary);
    rows_.open(rows, std::ios::binary);
    if (!csv_ || !rows_) throw error(csv.string() + ": cannot create");
    csv_ << "scenario,gauge,max_m,max_time_s,arrival_s\n";
  }
  ~gauge_table() {
    if (done_) return;
    csv_.close();
    std::error_code ignored;
    fs::remove(part_of(csv_name_), ignored);
  }

  void add(const scenario_result& s, const std::string& link, double arrival_threshold, const named_series& series) {
    std::vector<std::string> names;
    for (const auto& [g, ignored] : series) names.push_back(g);
    if (first_.empty()) first_ = s.name, names_ = names;
    else if (names != names_)
      throw error((s.run_dir / "gauges").string() + ": its gauges (" + list(names) + ") differ from those of " +
                  first_ + " (" + list(names_) + ")");
    for (const auto& [g, values] : series) {
      const gauge_stats st = gauge_summary(values, arrival_threshold);
      csv_ << csv_field(s.name) << ',' << g << ',' << metres_text(st.max_m) << ',' << short_text(st.max_time_s) << ','
           << short_text(st.arrival_s) << '\n';
      rows_ << gauge_row(s.name, link, g, st);
    }
  }

  void finish() {
    rows_.close();
    if (!rows_) throw error(rows_name_.string() + ": write failed");
    commit_stream(csv_, csv_name_);
    done_ = true;
  }

 private:
  static std::string list(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : ", ") + x;
    return s.empty() ? "none" : s;
  }
  fs::path csv_name_, rows_name_;
  std::ofstream csv_, rows_;
  std::string first_;
  std::vector<std::string> names_;
  bool done_ = false;
};

std::string header_html(const std::vector<scenario_result>& scenarios, const reduce_options& opt,
                        const hazard_grid& h, const runfolder::window& w) {
  std::string s;
  if (opt.partial) {
    std::string missing;
    for (const auto& m : opt.missing) missing += (missing.empty() ? "" : ", ") + m;
    s += "<p class=\"partial\" id=\"partial\">PARTIAL: missing " + html_escape(missing.empty() ? "(not listed)" : missing) +
         " (" + std::to_string(opt.missing.size()) + " of " + std::to_string(opt.missing.size() + scenarios.size()) +
         " scenarios)</p>\n";
  }
  std::string thr;
  for (double t : h.thresholds) thr += (thr.empty() ? "" : ", ") + short_text(t);
  s += "<p>" + std::to_string(scenarios.size()) + " scenarios (total weight " + short_text(h.total_weight) +
       ") over the window " + std::to_string(w.south) + "&ndash;" + std::to_string(w.north) + "&deg;N, " +
       std::to_string(w.west) + "&ndash;" + std::to_string(w.east) + "&deg;E; exceedance thresholds " + thr +
       " m.</p>\n<p>Files: <a href=\"height-max.dat\">height-max.dat</a>, <a href=\"which-max.dat\">which-max.dat</a>"
       " (the scenario number of the maximum, 0 where none), exceedance-<i>threshold</i>.dat, "
       "<a href=\"summary.nc\">summary.nc</a> (NetCDF), <a href=\"gauges.csv\">gauges.csv</a>.</p>\n";
  return s;
}

struct scenario_line {
  double peak = 0;
  std::string link;
};

void reduce_all(const std::vector<scenario_result>& scenarios, const fs::path& out_dir, const reduce_options& opt) {
  validate(scenarios, opt);
  const shared_cells shared = first_cells(scenarios, opt);
  const runfolder::window& w = shared.w;
  const runfolder::grid& topo = shared.topo;
  hazard_grid h = make_hazard(topo, opt.thresholds);

  std::error_code ec;
  fs::create_directories(out_dir / "maps", ec);
  if (ec) throw error((out_dir / "maps").string() + ": cannot create: " + ec.message());
  remove_stale(out_dir);
  const fs::path rows_file = out_dir / "index.html.rows.part";
  struct remover {
    fs::path file;
    ~remover() {
      std::error_code ec;
      fs::remove(file, ec);
    }
  } remove_rows{rows_file};
  gauge_table gauges(out_dir / "gauges.csv", rows_file);

  // One scenario at a time: only the per-cell state and a line per scenario stay.
  std::vector<scenario_line> lines;
  summary_meta meta{{}, {}, opt.partial, opt.missing};
  for (std::size_t k = 0; k < scenarios.size(); ++k) {
    const scenario_result& s = scenarios[k];
    if (opt.log) *opt.log << "reduce: " << k + 1 << "/" << scenarios.size() << " " << s.name << "\n" << std::flush;
    const scenario_outputs o = read_outputs(s, shared, opt, scenarios.front().name);
    add_scenario(h, o.max, s.weight);
    const std::string link = scenario_link(out_dir, s.run_dir);
    lines.push_back({o.peak_m, link});
    gauges.add(s, link, opt.arrival_threshold, gauge_series(s, opt));
    meta.names.push_back(s.name);
    meta.weights.push_back(s.weight);
  }
  gauges.finish();

  const std::string max_text =
      write_grid(out_dir / runfolder::maximum_output, h.nrow, h.ncol, [&](std::size_t c) { return runfolder::to_value(h.max[c]); });
  write_grid(out_dir / "which-max.dat", h.nrow, h.ncol, [&](std::size_t c) { return double(h.which[c]); });
  std::vector<runfolder::grid> prob;
  for (std::size_t t = 0; t < h.thresholds.size(); ++t) {
    const fs::path file = out_dir / ("exceedance-" + short_text(h.thresholds[t]) + ".dat");
    const std::string text = write_grid(file, h.nrow, h.ncol, [&](std::size_t c) { return probability(h, t, c); });
    prob.push_back(runfolder::parse_grid(text, file.string(), w));  // the maps show what the files hold
  }
  write_summary_netcdf(out_dir / "summary.nc", h, w, meta);

  page_parts page;
  page.title = std::string(opt.partial ? "PARTIAL " : "") + "Tsunami ensemble: " + std::to_string(scenarios.size()) +
               " scenarios";
  page.header = header_html(scenarios, opt, h, w);
  page.maps = draw_maps(out_dir, w, topo, h, runfolder::parse_grid(max_text, runfolder::maximum_output, w), prob);
  page.arrival_threshold = opt.arrival_threshold;
  std::vector<long long> cells(scenarios.size() + 1, 0);
  for (int n : h.which) ++cells[std::size_t(n)];
  for (std::size_t k = 0; k < scenarios.size(); ++k)
    page.scenario_rows += scenario_row(int(k + 1), scenarios[k].name, lines[k].link, scenarios[k].weight,
                                       lines[k].peak, cells[k + 1]);
  write_page(out_dir / "index.html", page, rows_file);
  if (opt.partial) {
    std::string text = "PARTIAL summary of " + std::to_string(scenarios.size()) + " scenarios; missing:";
    for (const auto& m : opt.missing) text += " " + m;
    runfolder::write_file(out_dir / "PARTIAL.txt", text + "\n");
  }
  if (opt.log)
    *opt.log << "reduce: " << scenarios.size() << " scenarios" << (opt.partial ? " (PARTIAL)" : "") << " -> "
             << out_dir.string() << "\n";
}

}  // namespace

void reduce(const std::vector<scenario_result>& scenarios, const fs::path& out_dir, const reduce_options& opt) {
  // The readers below report bad input with their own error types; the
  // message (naming the file) is kept.
  try {
    reduce_all(scenarios, out_dir, opt);
  } catch (const base::file_error& e) {
    throw error(e.what());
  } catch (const viz::input_error& e) {
    throw error(e.what());
  } catch (const fs::filesystem_error& e) {
    throw error(e.path1().string() + ": " + e.code().message());
  }
}

}  // namespace ensemble
