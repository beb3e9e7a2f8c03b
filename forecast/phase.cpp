#include "forecast/phase.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>
#include <unsupported/Eigen/FFT>

#include "forecast/database.h"
#include "forecast/windows.h"
#include "runfolder/number.h"
#include "runfolder/points.h"

namespace forecast {

namespace fs = std::filesystem;

double dispersion_table::delay_pct_at(double period) const {
  if (empty()) return 0;
  if (period <= period_s.front()) return delay_pct.front();
  if (period >= period_s.back()) return delay_pct.back();
  const std::size_t k = std::size_t(std::upper_bound(period_s.begin(), period_s.end(), period) - period_s.begin());
  const double w = std::log(period / period_s[k - 1]) / std::log(period_s[k] / period_s[k - 1]);
  return (1 - w) * delay_pct[k - 1] + w * delay_pct[k];
}

dispersion_table read_dispersion(const fs::path& file) {
  dispersion_table t;
  t.source = file.string();
  for (const auto& [n, text, f] : runfolder::read_list(file)) {
    const std::string where = file.string() + ": line " + std::to_string(n) + ": ";
    double p = 0, d = 0;
    if (f.size() != 2 || !runfolder::parse_finite(f[0], p) || !runfolder::parse_finite(f[1], d))
      throw std::runtime_error(where + "expected 'PERIOD_S DELAY_PCT', found '" + text + "'");
    if (!(p > 0) || (!t.empty() && !(p > t.period_s.back())))
      throw std::runtime_error(where + "period " + f[0] + " s: periods are positive and ascending");
    if (!(d >= 0 && d < 50)) throw std::runtime_error(where + "delay " + f[1] + " %: a percentage from 0 to below 50");
    t.period_s.push_back(p);
    t.delay_pct.push_back(d);
  }
  if (t.empty()) throw std::runtime_error(file.string() + ": lists no 'PERIOD_S DELAY_PCT' line");
  return t;
}

namespace {

// The transform's length: at least twice the series, of the factors 2, 3
// and 5 alone (Eigen's FFT is fastest there).
std::size_t transform_length(std::size_t n) {
  std::size_t m = 2 * n;
  for (;; ++m) {
    std::size_t r = m;
    for (std::size_t f : {2, 3, 5})
      while (r % f == 0) r /= f;
    if (r == 1) return m;
  }
}

// The transform of series of one length under one table: for each
// frequency f_k of the half spectrum, 2 pi f_k delta / (1 - delta), the
// phase it turns through per second of travel.
struct corrector {
  std::size_t n = 0, m = 0;
  Eigen::FFT<double> fft;
  std::vector<double> rate;

  corrector(std::size_t samples, double dt, const dispersion_table& table) : n(samples), m(transform_length(samples)) {
    fft.SetFlag(Eigen::FFT<double>::HalfSpectrum);
    const double pi = std::acos(-1.0);
    for (std::size_t k = 0; k <= m / 2; ++k) {
      const double f = double(k) / (double(m) * dt);  // Hz
      const double delta = k == 0 ? 0.0 : table.delay_pct_at(1 / f) / 100;
      rate.push_back(2 * pi * f * delta / (1 - delta));
    }
  }

  void operator()(std::vector<double>& series, double travel_time) {
    // The series, its mirror image and the first value again up to the
    // transform's length: a periodic signal without a jump.
    std::vector<double> x(m, series.front());
    std::copy(series.begin(), series.end(), x.begin());
    std::reverse_copy(series.begin(), series.end(), x.begin() + std::ptrdiff_t(n));
    std::vector<std::complex<double>> spectrum;
    fft.fwd(spectrum, x);
    for (std::size_t k = 1; k < spectrum.size(); ++k) spectrum[k] *= std::polar(1.0, -rate[k] * travel_time);
    fft.inv(x, spectrum, Eigen::Index(m));
    std::copy(x.begin(), x.begin() + std::ptrdiff_t(n), series.begin());
  }
};

}  // namespace

void phase_correct(std::vector<double>& series, double dt, double travel_time, const dispersion_table& table) {
  if (table.empty() || !(travel_time > 0) || series.size() < 2) return;
  corrector(series.size(), dt, table)(series, travel_time);
}

void apply_phase_correction(database& db, const dispersion_table& table, const std::vector<std::size_t>& points,
                            const std::vector<bool>& units) {
  if (table.empty() || db.nt() < 2) return;
  std::vector<std::size_t> all;
  for (std::size_t p = 0; p < db.points.size() && points.empty(); ++p) all.push_back(p);
  corrector correct(db.nt(), sample_interval_s, table);  // one plan for every series
  std::vector<double> s(db.nt());
  for (std::size_t u = 0; u < db.units.size(); ++u) {
    if (!units.empty() && !units[u]) continue;
    double start = INFINITY;
    for (const base::subfault& f : db.unit_subfaults(u)) start = std::min(start, f.start);
    for (std::size_t p : points.empty() ? all : points) {
      float* g = db.series(u, p);
      double top = 0;
      bool dry = false;
      for (std::size_t i = 0; i < db.nt(); ++i) {
        dry |= !std::isfinite(g[i]);
        top = std::max(top, std::fabs(double(g[i])));
      }
      if (dry || !(top > 0)) continue;
      // The unit's travel time here: its own wave's arrival (1 % of its
      // largest height here) after its start.
      const double travel = unit_arrival(db, u, p, 0.01 * top) - (std::isfinite(start) ? start : 0.0);
      if (!(travel > 0)) continue;
      std::copy(g, g + db.nt(), s.begin());
      correct(s, travel);
      for (std::size_t i = 0; i < db.nt(); ++i) g[i] = float(s[i]);
    }
  }
}

}  // namespace forecast
