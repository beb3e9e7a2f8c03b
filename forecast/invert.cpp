#include "forecast/invert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "forecast/nnls.h"
#include "forecast/units.h"
#include "runfolder/control.h"
#include "runfolder/gridfile.h"
#include "runfolder/window.h"

namespace forecast {

namespace fs = std::filesystem;

namespace {

std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// First index of [from, to] where |v| reaches `fraction` of the largest |v| there.
double first_reach(const std::vector<double>& t, const std::vector<double>& v, const std::vector<std::size_t>& idx,
                   double fraction) {
  double top = 0;
  for (std::size_t i : idx) top = std::max(top, std::fabs(v[i]));
  // Covers an empty index list and an all-zero series; with a threshold of zero the first sample
  // would count as an arrival.
  if (!(top > 0)) return NAN;
  for (std::size_t i : idx)
    if (std::fabs(v[i]) >= fraction * top) return t[i];
  return NAN;
}

struct station {
  std::size_t point;
  std::vector<double> obs;
  std::vector<std::size_t> window;  // whole window with data
  std::vector<std::size_t> used;    // those before --until
  bool fitted;
};

// The fit in normal form: H = G^T G and c = G^T d over every fitted row, and
// the same per fitted station (for the cross-validation), with the rows
// themselves for the undamped fit.
struct normal_system {
  Eigen::MatrixXd g;
  Eigen::VectorXd d;
  struct part {
    Eigen::MatrixXd h;
    Eigen::VectorXd c;
    double dd = 0;
  };
  std::vector<part> parts;
  part all;
  double largest_column = 0;
  // The regularisation's matrix R: lambda^2 x^T R x is added to the misfit.
  // R = I (damping), or I + S^T S with S the differences of the slip of
  // neighbouring units at each delay (damping and smoothing alike).
  Eigen::MatrixXd reg;
};

// The fit's columns: unit taking part c at delay k is column c * nd + k, its
// series shifted by the unit's own start plus the delay, in samples.
struct columns {
  std::vector<std::size_t> units;  // those taking part
  std::size_t nd = 1;
  std::vector<std::size_t> shift;  // per column
  std::size_t unit(std::size_t j) const { return units[j / nd]; }
};

// Unit u's series at sample i, started `shift` samples late.
double shifted(const database& db, std::size_t u, std::size_t p, std::size_t i, std::size_t shift) {
  return i >= shift ? double(db.series(u, p)[i - shift]) : 0.0;
}

std::vector<std::size_t> units_taking_part(const database& db, const invert_options& opt, const std::vector<bool>& use) {
  std::vector<std::size_t> cols;
  for (std::size_t u = 0; u < db.units.size(); ++u)
    if (use.empty() || use[u]) cols.push_back(u);
  if (cols.empty()) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "--near %g,%g,%g: no unit's patch has its centre within %g km of %g N %g E",
                  opt.near->lat, opt.near->lon, opt.near->km, opt.near->km, opt.near->lat, opt.near->lon);
    throw std::runtime_error(buf);
  }
  return cols;
}

// Each station's window: the samples with an observed value and every
// column's value finite.
std::vector<station> stations_of(const database& db, const std::vector<record>& records, const invert_options& opt,
                                 const std::vector<bool>& use, const columns& cols) {
  const std::set<std::string> held(opt.held_out.begin(), opt.held_out.end());
  for (const auto& h : held)
    if (std::none_of(records.begin(), records.end(), [&](const record& r) { return r.name == h; }))
      throw std::runtime_error("--hold-out " + h + ": no such station in the records");
  std::vector<station> st;
  for (const auto& r : records) {
    const std::size_t p = db.point_index(r.name);
    if (p == db.points.size())
      throw std::runtime_error("station " + r.name + " (" + r.file.string() + ") is not a point of the database");
    time_window w = leading_wave(db, p, use);
    if (std::isnan(w.from))
      throw std::runtime_error("station " + r.name + ": no unit of the " + (opt.near ? "selection" : "database") +
                               " reaches it");
    if (opt.window_s > 0) w.to = w.from + opt.window_s;
    station s{p, resample(r, db.time), {}, {}, held.count(r.name) == 0};
    for (std::size_t i = 0; i < db.nt(); ++i) {
      if (db.time[i] < w.from || db.time[i] > w.to || !std::isfinite(s.obs[i])) continue;
      bool model_ok = true;
      for (std::size_t j = 0; j < cols.shift.size(); ++j)
        model_ok &= std::isfinite(shifted(db, cols.unit(j), p, i, cols.shift[j]));
      if (!model_ok) continue;
      s.window.push_back(i);
      if (db.time[i] <= opt.until_s) s.used.push_back(i);
    }
    st.push_back(std::move(s));
  }
  return st;
}

// The weight of a fitted station's rows: 1, or with `rms` one over the RMS of
// its observed samples in the fit.
double station_weight(const station& s, bool rms) {
  if (!rms) return 1;
  double ss = 0;
  for (std::size_t i : s.used) ss += s.obs[i] * s.obs[i];
  return ss > 0 ? std::sqrt(double(s.used.size()) / ss) : 1.0;
}

normal_system system_of(const database& db, const std::vector<station>& st, const columns& cols, bool station_rms) {
  std::size_t rows = 0;
  for (const auto& s : st)
    if (s.fitted) rows += s.used.size();
  if (rows == 0) throw std::runtime_error("no observed sample falls in a fitting window (check --until and --window)");
  const Eigen::Index n = Eigen::Index(cols.shift.size());
  normal_system sys;
  sys.g.resize(Eigen::Index(rows), n);
  sys.d.resize(Eigen::Index(rows));
  Eigen::Index row = 0;
  for (const auto& s : st) {
    if (!s.fitted || s.used.empty()) continue;
    const Eigen::Index first = row;
    const double w = station_weight(s, station_rms);
    for (std::size_t i : s.used) {
      for (Eigen::Index j = 0; j < n; ++j)
        sys.g(row, j) = w * shifted(db, cols.unit(std::size_t(j)), s.point, i, cols.shift[std::size_t(j)]);
      sys.d(row++) = w * s.obs[i];
    }
    const auto gs = sys.g.middleRows(first, row - first);
    const auto ds = sys.d.segment(first, row - first);
    sys.parts.push_back({gs.transpose() * gs, gs.transpose() * ds, ds.squaredNorm()});
  }
  sys.all = {sys.g.transpose() * sys.g, sys.g.transpose() * sys.d, sys.d.squaredNorm()};
  sys.largest_column = std::sqrt(sys.all.h.diagonal().maxCoeff());
  return sys;
}

// Neighbouring units: patch centres closer than 1.25 times the larger side
// of the larger patch (the next patch along strike and down dip, and the
// diagonal one between narrow rows).
// With `along_strike`, only those whose centres lie farther apart along
// u's strike than across it (the next patch of the same row).
bool neighbours(const database& db, std::size_t u, std::size_t v, bool along_strike) {
  const auto fu = db.unit_subfaults(u), fv = db.unit_subfaults(v);
  if (fu.size() != 1 || fv.size() != 1) return false;  // units of several patches are not smoothed
  const double side = std::max({fu[0].length, fu[0].width, fv[0].length, fv[0].width}) / 1000;
  const geo_point a = patch_centre(fu[0]), b = patch_centre(fv[0]);
  if (!(distance_km(a, b) < 1.25 * side)) return false;
  if (!along_strike) return true;
  // The offset on a local plane (east, north), against the strike's direction.
  const double deg = M_PI / 180;
  const double east = (b.lon - a.lon) * std::cos(0.5 * (a.lat + b.lat) * deg), north = b.lat - a.lat;
  const double se = std::sin(fu[0].strike * deg), sn = std::cos(fu[0].strike * deg);
  return std::fabs(east * se + north * sn) > std::fabs(east * sn - north * se);
}

// The damping's weight of each unit taking part: 1, or with `moment` its
// moment per metre of slip over the mean of those taking part.
std::vector<double> damping_weights(const database& db, const std::vector<std::size_t>& cols, bool moment) {
  std::vector<double> w(cols.size(), 1.0);
  if (!moment) return w;
  double mean = 0;
  for (std::size_t c = 0; c < cols.size(); ++c) mean += (w[c] = db.unit_moment[cols[c]]) / double(cols.size());
  for (double& x : w) x = mean > 0 ? x / mean : 1.0;
  return w;
}

Eigen::MatrixXd regularisation(const database& db, const std::vector<std::size_t>& cols, std::size_t nd,
                               const invert_options& opt) {
  const Eigen::Index n = Eigen::Index(cols.size() * nd);
  Eigen::MatrixXd r = Eigen::MatrixXd::Zero(n, n);
  const std::vector<double> w = damping_weights(db, cols, opt.damp_moment);
  for (std::size_t c = 0; c < cols.size(); ++c)
    for (std::size_t k = 0; k < nd; ++k) r(Eigen::Index(c * nd + k), Eigen::Index(c * nd + k)) = w[c] * w[c];
  if (!opt.smoothing) return r;
  for (std::size_t a = 0; a < cols.size(); ++a)
    for (std::size_t b = a + 1; b < cols.size(); ++b)
      if (neighbours(db, cols[a], cols[b], opt.along_strike))
        for (std::size_t k = 0; k < nd; ++k) {
          // (x_a - x_b)^2 adds +1 on the two diagonals, -1 off them.
          const Eigen::Index i = Eigen::Index(a * nd + k), j = Eigen::Index(b * nd + k);
          r(i, i) += 1, r(j, j) += 1, r(i, j) -= 1, r(j, i) -= 1;
        }
  return r;
}

// |G x - d|^2 of a part from its normal form.
double misfit2(const normal_system::part& q, const Eigen::VectorXd& x) {
  return std::max(0.0, x.dot(q.h * x) - 2 * q.c.dot(x) + q.dd);
}

Eigen::VectorXd solve_damped(const normal_system& sys, const normal_system::part& q, double lambda) {
  const Eigen::MatrixXd h = q.h + lambda * lambda * sys.reg;
  const nnls_result r = nnls_normal(h, q.c);
  if (!r.converged) throw std::runtime_error("the non-negative least-squares iteration did not converge");
  return r.x;
}

Eigen::VectorXd solve(const normal_system& sys, double damping) {
  if (damping > 0) return solve_damped(sys, sys.all, damping * sys.largest_column);
  const nnls_result r = nnls(sys.g, sys.d);
  if (!r.converged) throw std::runtime_error("the non-negative least-squares iteration did not converge");
  return r.x;
}

// The damping grid's trials: misfit and norm of the fit of all stations,
// and with cross-validation the score of the stations left out in turn.
std::vector<damping_trial> trials_of(const normal_system& sys, bool cross_validate) {
  std::vector<damping_trial> out;
  for (int k = 0; k <= 16; ++k) {
    damping_trial t;
    t.damping = std::pow(10.0, -k / 4.0);
    const double lambda = t.damping * sys.largest_column;
    const Eigen::VectorXd x = solve_damped(sys, sys.all, lambda);
    t.misfit = std::sqrt(misfit2(sys.all, x));
    t.norm = std::sqrt(x.dot(sys.reg * x));
    if (cross_validate) {
      t.score = 0;
      for (const auto& q : sys.parts) {
        const normal_system::part rest{sys.all.h - q.h, sys.all.c - q.c, sys.all.dd - q.dd};
        t.score += misfit2(q, solve_damped(sys, rest, lambda)) / std::max(q.dd, 1e-300);
      }
    }
    out.push_back(t);
  }
  return out;
}

// The L-curve's corner: on the curve (log misfit, log norm) over the grid,
// each axis scaled to [0, 1], the trial farthest from the chord through the
// curve's two ends on the side of the origin (small misfit and small norm at
// once).  Sturdier than the largest curvature between neighbours, which the
// small wiggles of the weakly damped end of the curve can win.
std::size_t l_curve_corner(const std::vector<damping_trial>& t) {
  std::vector<Eigen::Vector2d> p;
  for (const auto& x : t) p.emplace_back(std::log(std::max(x.misfit, 1e-300)), std::log(std::max(x.norm, 1e-300)));
  Eigen::Vector2d lo = p[0], hi = p[0];
  for (const auto& q : p) lo = lo.cwiseMin(q), hi = hi.cwiseMax(q);
  const Eigen::Vector2d span = (hi - lo).cwiseMax(1e-300);
  for (auto& q : p) q = (q - lo).cwiseQuotient(span);
  const Eigen::Vector2d a = p.front(), chord = p.back() - p.front();
  if (!(chord.norm() > 0)) return 0;
  std::size_t best = 0;
  double farthest = 0;
  for (std::size_t k = 0; k < p.size(); ++k) {
    // Positive on the origin's side of the chord, which runs from the
    // strongly damped end (large misfit, small norm) to the weakly damped one.
    const Eigen::Vector2d d = p[k] - a;
    const double side = (chord.x() * d.y() - chord.y() * d.x()) / chord.norm();
    if (side > farthest) farthest = side, best = k;
  }
  return best;
}

// The damping by the options' rule, with the trials that chose it.
void choose_damping(const normal_system& sys, const invert_options& opt, inversion& inv) {
  inv.rule = opt.rule;
  inv.damping = opt.damping;
  if (opt.rule == damping_rule::fixed) return;
  if (opt.rule == damping_rule::cross_validation && sys.parts.size() < 2) inv.rule = damping_rule::l_curve;
  inv.trials = trials_of(sys, inv.rule == damping_rule::cross_validation);
  std::size_t best = 0;
  if (inv.rule == damping_rule::l_curve) {
    best = l_curve_corner(inv.trials);
  } else {
    for (std::size_t k = 1; k < inv.trials.size(); ++k)
      if (inv.trials[k].score < inv.trials[best].score) best = k;
  }
  inv.damping = inv.trials[best].damping;
}

station_fit evaluate(const database& db, const slip_model& m, const station& s, const std::string& name) {
  station_fit f;
  f.name = name;
  f.fitted = s.fitted;
  // Over the whole window, also where --until fitted only its start: the
  // figures say how well the leading wave is forecast.
  const auto& idx = s.window;
  f.samples = int(s.fitted ? s.used.size() : 0);
  if (idx.empty()) {
    f.variance_reduction = f.peak_ratio = f.rms = f.arrival_error = f.crest_error = f.crest_error_pct = NAN;
    return f;
  }
  f.window_from = db.time[idx.front()];
  f.window_to = db.time[idx.back()];
  const std::vector<double> p = predict_series(db, m, s.point);
  double ss = 0, so = 0, po = -INFINITY, pp = -INFINITY, to = NAN, tp = NAN;
  for (std::size_t i : idx) {
    ss += (s.obs[i] - p[i]) * (s.obs[i] - p[i]);
    so += s.obs[i] * s.obs[i];
    if (s.obs[i] > po) po = s.obs[i], to = db.time[i];
    if (p[i] > pp) pp = p[i], tp = db.time[i];
  }
  f.variance_reduction = so > 0 ? 100 * (1 - ss / so) : NAN;
  f.peak_ratio = po > 0 ? pp / po : NAN;
  f.rms = std::sqrt(ss / double(idx.size()));
  f.arrival_error = first_reach(db.time, p, idx, 0.25) - first_reach(db.time, s.obs, idx, 0.25);
  f.crest_error = tp - to;
  f.crest_error_pct = to > 0 ? 100 * f.crest_error / to : NAN;
  return f;
}

// The slip of the solution x (columns: unit taking part, then delay), its
// moment and its largest slip.
void take_solution(const database& db, const std::vector<std::size_t>& cols, const Eigen::VectorXd& x, inversion& inv) {
  const std::size_t nd = inv.model.nd();
  inv.model.slip.assign(db.units.size() * nd, 0.0);
  for (std::size_t c = 0; c < cols.size(); ++c)
    for (std::size_t k = 0; k < nd; ++k) inv.model.at(cols[c], k) = x(Eigen::Index(c * nd + k));
  inv.units_fitted = cols.size();
  inv.moment = model_moment(db, inv.model);
  inv.mw = moment_magnitude(inv.moment);
  for (std::size_t u = 0; u < db.units.size(); ++u)
    if (inv.model.unit_slip(u) > inv.largest_slip) inv.largest_slip = inv.model.unit_slip(u), inv.largest_unit = db.units[u];
}

}  // namespace

invert_options invert_options::plain() {
  invert_options o;
  o.window_s = 3600;
  o.delays = {0};
  o.rule = damping_rule::fixed;
  o.damping = 0;
  o.smoothing = false;
  return o;
}

std::vector<double> front_starts(const database& db, const rupture_front& front) {
  std::vector<double> km(db.units.size(), INFINITY);
  for (std::size_t f = 0; f < db.subfaults.size(); ++f) {
    double& d = km[std::size_t(db.subfault_unit[f])];
    d = std::min(d, distance_km(patch_centre(db.subfaults[f]), {front.lat, front.lon}));
  }
  std::vector<double> out;
  for (double d : km)
    out.push_back(std::isfinite(d) ? sample_interval_s * std::floor(d / front.speed_km_s / sample_interval_s + 0.5) : 0.0);
  return out;
}

std::vector<bool> units_near(const database& db, const near_point& near) {
  std::vector<bool> out(db.units.size(), false);
  for (std::size_t f = 0; f < db.subfaults.size(); ++f)
    if (distance_km(patch_centre(db.subfaults[f]), {near.lat, near.lon}) <= near.km)
      out[std::size_t(db.subfault_unit[f])] = true;
  return out;
}

inversion invert(const database& given, const std::vector<record>& records, const invert_options& opt) {
  // The elastic Earth's delay stretches, or corrects the phase of, a copy
  // of the series.
  database corrected;
  const bool correct = opt.elastic_delay_pct != 0 || !opt.phase.empty();
  if (correct) {
    corrected = given;
    apply_elastic_delay(corrected, opt.elastic_delay_pct);
    // The fit reads the series at the stations only.
    std::vector<std::size_t> stations;
    for (const auto& r : records)
      if (given.point_index(r.name) < given.points.size()) stations.push_back(given.point_index(r.name));
    apply_phase_correction(corrected, opt.phase, stations);
  }
  const database& db = correct ? corrected : given;
  inversion inv;
  inv.model.delays = opt.delays;
  if (opt.front) inv.model.start = front_starts(db, *opt.front);
  inv.model.elastic_delay_pct = opt.elastic_delay_pct;
  inv.model.phase = opt.phase;
  const std::vector<std::size_t> shift = delay_steps(opt.delays, "--delays");
  const std::vector<bool> use = opt.near ? units_near(db, *opt.near) : std::vector<bool>{};
  columns cols{units_taking_part(db, opt, use), shift.size(), {}};
  for (std::size_t u : cols.units)
    for (std::size_t k : shift)
      cols.shift.push_back(std::size_t(std::lround(inv.model.start_of(u) / sample_interval_s)) + k);
  const std::vector<station> st = stations_of(db, records, opt, use, cols);
  normal_system sys = system_of(db, st, cols, opt.station_rms);
  sys.reg = regularisation(db, cols.units, cols.nd, opt);
  choose_damping(sys, opt, inv);
  take_solution(db, cols.units, solve(sys, inv.damping), inv);
  for (std::size_t k = 0; k < st.size(); ++k) inv.stations.push_back(evaluate(db, inv.model, st[k], records[k].name));
  return inv;
}

namespace {

const char* rule_name(damping_rule r) {
  return r == damping_rule::fixed ? "fixed" : r == damping_rule::cross_validation ? "cross-validation" : "L-curve";
}

// Each unit's patch at each delay with slip, ready for a simulator run.
void write_source(const fs::path& file, const database& db, const inversion& inv) {
  std::vector<base::subfault> faults;
  for (std::size_t u = 0; u < db.units.size(); ++u)
    for (std::size_t k = 0; k < inv.model.nd(); ++k)
      if (inv.model.at(u, k) > 0)
        for (auto f : db.unit_subfaults(u)) {
          f.slip = std::round(f.slip * inv.model.at(u, k) * 1e4) / 1e4;
          f.start += inv.model.begins(u, k);
          if (f.slip > 0) faults.push_back(f);
        }
  const runfolder::window win = db.window();
  char buf[160];
  std::snprintf(buf, sizeof buf, "Moment %.4g N m (rigidity %.3g Pa), Mw %.2f", inv.moment, db.rigidity, inv.mw);
  runfolder::write_control(file,
                           {"Source inverted from buoy records by forecast invert: each unit's patch at each start "
                            "delay with slip = its weight",
                            buf, "", "", "Window below: south north west east (degrees).", "-----"},
                           win, faults);
}

std::string source_text(const database& db, const inversion& inv, const invert_options& opt) {
  char buf[512];
  std::string delays;
  for (double d : opt.delays) {
    if (!delays.empty()) delays += ',';
    delays += fmt("%g", d);
  }
  std::snprintf(buf, sizeof buf,
                "# Source of the inversion\nmoment_Nm %.6g\nMw %.3f\nrigidity_Pa %.6g\nlargest_slip_m %.4g %s\n"
                "until_s %s\nwindow %s\ndelays_s %s\ndamping %.4g (%s)\nsmoothing %s\nelastic_delay_pct %g\n",
                inv.moment, inv.mw, db.rigidity, inv.largest_slip, inv.largest_unit.c_str(),
                std::isfinite(opt.until_s) ? fmt("%g", opt.until_s).c_str() : "none",
                opt.window_s > 0 ? (fmt("%g", opt.window_s) + " s from the arrival").c_str()
                                 : "the leading wave (arrival through the first full period)",
                delays.c_str(), inv.damping, rule_name(inv.rule),
                !opt.smoothing ? "off" : opt.along_strike ? "along strike" : "on (all neighbours)", opt.elastic_delay_pct);
  std::string src = buf;
  if (opt.damp_moment) src += "damping_weight moment (each unit's moment per metre of slip over their mean)\n";
  if (opt.station_rms) src += "station_weight rms (each station's rows over the RMS of its observed samples)\n";
  if (!opt.phase.empty())
    src += "phase_correction " + opt.phase.source + " (" + std::to_string(opt.phase.period_s.size()) + " periods)\n";
  if (opt.front) {
    const auto [first, last] = std::minmax_element(inv.model.start.begin(), inv.model.start.end());
    std::snprintf(buf, sizeof buf,
                  "rupture_front %g,%g %g km/s (each unit's delays from the front's arrival at its patch centre, "
                  "rounded to %d s: %g-%g s after origin)\n",
                  opt.front->lat, opt.front->lon, opt.front->speed_km_s, sample_interval_s, *first, *last);
    src += buf;
  }
  if (opt.near) {
    std::snprintf(buf, sizeof buf, "near %g,%g,%g (%zu of %zu units)\n", opt.near->lat, opt.near->lon, opt.near->km,
                  inv.units_fitted, db.units.size());
    src += buf;
  }
  if (!inv.trials.empty())
    src += std::string("# damping grid: D, misfit |Gx-d| (m), norm ") +
           (opt.smoothing ? "sqrt(|x|^2 + |Sx|^2)" : "|x|") + " (m), cross-validation score\n";
  for (const auto& t : inv.trials) {
    std::snprintf(buf, sizeof buf, "# trial %.4g %.5g %.5g %.5g\n", t.damping, t.misfit, t.norm, t.score);
    src += buf;
  }
  return src;
}

}  // namespace

void write_inversion(const fs::path& outdir, const database& db, const inversion& inv, const invert_options& opt) {
  std::error_code ec;
  fs::create_directories(outdir, ec);
  if (ec) throw std::runtime_error(outdir.string() + ": cannot create: " + ec.message());
  write_weights(outdir / "weights.csv", db, inv.model);
  write_source(outdir / "cntl.txt", db, inv);
  runfolder::write_file(outdir / "source.txt", source_text(db, inv, opt));
  std::string fit =
      "station,role,samples,window_from_s,window_to_s,variance_reduction_pct,peak_ratio,rms_m,arrival_error_s,"
      "crest_error_s,crest_error_pct\n";
  char buf[512];
  for (const auto& f : inv.stations) {
    std::snprintf(buf, sizeof buf, "%s,%s,%d,%.0f,%.0f,%.2f,%.4f,%.5f,%.0f,%.0f,%.3f\n", f.name.c_str(),
                  f.fitted ? "fitted" : "held-out", f.samples, f.window_from, f.window_to, f.variance_reduction,
                  f.peak_ratio, f.rms, f.arrival_error, f.crest_error, f.crest_error_pct);
    fit += buf;
  }
  runfolder::write_file(outdir / "fit.csv", fit);
}

}  // namespace forecast
