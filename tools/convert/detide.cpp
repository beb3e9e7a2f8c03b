#include "tools/convert/detide.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <utility>

#include "tools/convert/common.h"

namespace convert {

double utc_seconds(int year, int month, int day, int hour, int minute, double second) {
  // Days from 1970-01-01 of a proleptic Gregorian date (the civil-from-days
  // inverse of H. Hinnant's algorithm).
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days = long(era) * 146097 + doe - 719468;
  return double(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second;
}

std::vector<dart_sample> read_dart_raw(const std::string& path) {
  std::ifstream f(path);
  if (!f) fail(path, std::string("cannot open for reading: ") + std::strerror(errno));
  std::vector<dart_sample> out;
  std::string line;
  int ln = 0;
  while (std::getline(f, line)) {
    ++ln;
    const auto hash = line.find('#');
    const auto t = split_fields(std::string_view(line).substr(0, hash));
    if (t.empty()) continue;
    if (t.size() != 8)
      fail(path, ln, "expected 8 columns (YY MM DD hh mm ss T HEIGHT), found " + std::to_string(t.size()));
    double v[8];
    for (int k = 0; k < 8; ++k) {
      std::string quoted = "'";
      quoted.append(printable(t[std::size_t(k)])).append("'");
      const auto x = parse_number(t[std::size_t(k)]);
      if (!x || !std::isfinite(*x)) fail(path, ln, quoted + " is not a number");
      v[k] = *x;
      if (k < 7 && k != 5 && v[k] != std::trunc(v[k])) fail(path, ln, quoted + " is not a whole number");
    }
    if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 || v[4] > 59 || v[5] >= 60 || v[3] < 0 ||
        v[4] < 0 || v[5] < 0)
      fail(path, ln, "not a date and time: '" + printable(line) + "'");
    if (v[6] < 1 || v[6] > 3) fail(path, ln, "sample type " + show(v[6]) + " is not 1, 2 or 3");
    out.push_back({utc_seconds(int(v[0]), int(v[1]), int(v[2]), int(v[3]), int(v[4]), v[5]), int(v[6]), v[7], ln});
  }
  if (f.bad()) fail(path, "read error");
  if (out.empty()) fail(path, "holds no samples");
  return out;
}

namespace {

struct constituent {
  const char* name;
  double period_h;
};
// The main constituents, roughly in order of size in the open Pacific.
constexpr constituent tide_list[] = {{"M2", 12.4206012}, {"K1", 23.9344697}, {"S2", 12.0},
                                     {"O1", 25.8193417}, {"N2", 12.6583482}, {"P1", 24.0658902},
                                     {"K2", 11.9672348}, {"Q1", 26.868350},  {"M4", 6.210300601}};

// The tide model's design row at time t (s after origin).
void design_row(double t, double mid, double half, const std::vector<double>& omega, int degree, double* row) {
  const double tau = (t - mid) / half;
  double p = 1;
  int c = 0;
  for (int k = 0; k <= degree; ++k, p *= tau) row[c++] = p;
  for (double w : omega) {
    row[c++] = std::cos(w * t);
    row[c++] = std::sin(w * t);
  }
}

}  // namespace

namespace {

// A record's samples kept so far: s after origin and height (m).
struct series {
  std::vector<double> t, h;
  void add(double time, double height) {
    t.push_back(time);
    h.push_back(height);
  }
};

// 1. Missing values, and one sample per time (the finest type), within the
// fit span.
series usable_samples(std::vector<dart_sample> samples, const detide_options& opt, detide_result& r) {
  std::vector<dart_sample> s;
  for (const auto& x : samples) {
    if (x.height >= 9999)
      ++r.missing;
    else
      s.push_back(x);
  }
  std::stable_sort(s.begin(), s.end(), [](const dart_sample& a, const dart_sample& b) {
    return a.utc != b.utc ? a.utc < b.utc : a.type > b.type;
  });
  series out;
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (k > 0 && s[k].utc == s[k - 1].utc) {
      ++r.duplicates;
      continue;
    }
    const double rel = s[k].utc - opt.origin_utc;
    if (rel < opt.fit_from || rel > opt.fit_to) continue;
    out.add(rel, s[k].height);
  }
  return out;
}

// 2. The ground's shaking of the first minutes.
series without_shaking(const series& in, const detide_options& opt, detide_result& r) {
  series out;
  for (std::size_t k = 0; k < in.t.size(); ++k) {
    if (in.t[k] >= 0 && in.t[k] < opt.seismic_s) {
      ++r.seismic;
      continue;
    }
    out.add(in.t[k], in.h[k]);
  }
  return out;
}

// 3. Isolated bad samples, on the record as measured (the tide's own
// curvature over a sampling step is millimetres).  d_k is a sample's
// departure from the straight line through its neighbours (samples need not
// be evenly spaced).  A lone spike of size S on a smooth record shows as
// d = (0, -S/2, S, -S/2, 0) around it; a wave's crest as d of one sign over
// several samples; a fast oscillation as large d of alternating sign far
// along.  A sample is dropped when |d_k| > spike_m, both neighbours' d are
// of the other sign with 0.3 to 0.7 of its size, and the d two samples away
// are below a quarter of it.
series without_spikes(const series& in, const detide_options& opt, detide_result& r) {
  const std::vector<double>& t = in.t;
  const std::vector<double>& h = in.h;
  const std::size_t n = t.size();
  std::vector<double> d(n, 0.0);
  for (std::size_t k = 1; k + 1 < n; ++k)
    d[k] = h[k] - (h[k - 1] * (t[k + 1] - t[k]) + h[k + 1] * (t[k] - t[k - 1])) / (t[k + 1] - t[k - 1]);
  series out;
  for (std::size_t k = 0; k < n; ++k) {
    bool spike = k >= 3 && k + 3 < n && std::fabs(d[k]) > opt.spike_m;
    for (std::size_t j : {k - 1, k + 1})
      spike = spike && d[j] * d[k] < 0 && std::fabs(d[j]) >= 0.3 * std::fabs(d[k]) &&
              std::fabs(d[j]) <= 0.7 * std::fabs(d[k]);
    for (std::size_t j : {k - 2, k + 2}) spike = spike && std::fabs(d[j]) < 0.25 * std::fabs(d[k]);
    if (spike) {
      ++r.spikes;
      continue;
    }
    out.add(t[k], h[k]);
  }
  return out;
}

// The tide model: its constituents' angular frequencies and the span of
// its polynomial in time.
struct tide_model {
  std::vector<double> omega;
  double mid = 0, half = 1;
  int degree = 2;
  int columns() const { return degree + 1 + 2 * int(omega.size()); }
};

// The samples outside the event (those the tide is fitted on), at least 30.
std::vector<std::size_t> fit_samples(const series& s, const detide_options& opt, const std::string& file) {
  std::vector<std::size_t> fit;
  for (std::size_t k = 0; k < s.t.size(); ++k)
    if (s.t[k] < opt.event_from || s.t[k] > opt.event_to) fit.push_back(k);
  if (fit.size() < 30)
    fail(file, "only " + std::to_string(fit.size()) + " valid samples lie in the tide-fit span " + show(opt.fit_from) +
                   " to " + show(opt.fit_to) + " s outside the event " + show(opt.event_from) + " to " +
                   show(opt.event_to) + " s after origin: too few to fit the tide");
  return fit;
}

// The constituents the fitted span resolves, from first to last.
tide_model resolved_model(double first, double last, detide_result& r) {
  tide_model m;
  m.degree = r.polynomial_degree;
  const double span_h = (last - first) / 3600.0;
  std::vector<double> kept_freq;
  for (const auto& c : tide_list) {
    const double f = 1.0 / c.period_h;
    bool resolved = true;
    for (double g : kept_freq)
      if (std::fabs(f - g) * span_h < 1.0) resolved = false;
    if (!resolved || f * span_h < 1.0) continue;
    kept_freq.push_back(f);
    m.omega.push_back(2 * 3.14159265358979323846 / (c.period_h * 3600.0));
    r.constituents.push_back(c.name);
  }
  m.mid = 0.5 * (first + last);
  m.half = std::max(0.5 * (last - first), 1.0);
  return m;
}

// 4. The tide: constituents the span resolves, weights by time stood for;
// returns its coefficients.
Eigen::VectorXd fit_tide(const series& s, const std::vector<std::size_t>& fit, const tide_model& m, detide_result& r) {
  const std::vector<double>& t = s.t;
  const int ncol = m.columns();
  Eigen::MatrixXd a(fit.size(), ncol);
  Eigen::VectorXd b(fit.size());
  std::vector<double> wts(fit.size());
  std::vector<double> row(static_cast<std::size_t>(ncol), 0.0);
  for (std::size_t n = 0; n < fit.size(); ++n) {
    const std::size_t k = fit[n];
    // Half the gaps to the neighbouring fitted samples, each at most 15 minutes.
    const double before = n > 0 ? std::min(t[k] - t[fit[n - 1]], 900.0) : 900.0;
    const double after = n + 1 < fit.size() ? std::min(t[fit[n + 1]] - t[k], 900.0) : 900.0;
    wts[n] = std::sqrt(0.5 * (before + after) / 900.0);
    design_row(t[k], m.mid, m.half, m.omega, m.degree, row.data());
    for (int c = 0; c < ncol; ++c) a(Eigen::Index(n), c) = wts[n] * row[std::size_t(c)];
    b(Eigen::Index(n)) = wts[n] * s.h[k];
  }
  const Eigen::VectorXd coef = a.colPivHouseholderQr().solve(b);
  const Eigen::VectorXd res = a * coef - b;
  double wsum = 0;
  for (double w : wts) wsum += w * w;
  r.residual_rms = std::sqrt(res.squaredNorm() / wsum);
  r.fitted = fit.size();
  return coef;
}

}  // namespace

detide_result detide(std::vector<dart_sample> samples, const detide_options& opt, const std::string& file) {
  detide_result r;
  const series s = without_spikes(without_shaking(usable_samples(std::move(samples), opt, r), opt, r), opt, r);
  const std::vector<std::size_t> fit = fit_samples(s, opt, file);
  const tide_model m = resolved_model(s.t[fit.front()], s.t[fit.back()], r);
  const Eigen::VectorXd coef = fit_tide(s, fit, m, r);
  std::vector<double> row(static_cast<std::size_t>(m.columns()), 0.0);
  for (std::size_t k = 0; k < s.t.size(); ++k) {
    design_row(s.t[k], m.mid, m.half, m.omega, m.degree, row.data());
    double tide = 0;
    for (int c = 0; c < m.columns(); ++c) tide += row[std::size_t(c)] * coef(c);
    r.t.push_back(s.t[k]);
    r.eta.push_back(s.h[k] - tide);
  }
  return r;
}

}  // namespace convert
