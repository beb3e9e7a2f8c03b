#include "forecast/slip.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "runfolder/gridfile.h"
#include "runfolder/number.h"
#include "runfolder/points.h"

namespace forecast {

namespace fs = std::filesystem;

namespace {

std::string where(const fs::path& f, int n) { return f.string() + ": line " + std::to_string(n) + ": "; }

// A number that reads back as itself, in the shortest form of at least the
// six digits of %g (1000, not 1e+03).
std::string fmt_g(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  for (int digits = 6; digits < 17; ++digits) {
    char b[40];
    std::snprintf(b, sizeof b, "%.*g", digits, v);
    if (std::strtod(b, nullptr) == v) return b;
  }
  return buf;
}

// A "# phase_delay_pct PERIOD_S PCT" line into the model's table.
void take_phase_line(slip_model& m, const std::string& text, const std::string& at) {
  const std::vector<std::string> f = runfolder::list_fields(text.substr(18));
  double p = 0, d = 0;
  if (f.size() != 2 || !runfolder::parse_finite(f[0], p) || !runfolder::parse_finite(f[1], d) || !(p > 0) ||
      !(d >= 0 && d < 50) || (!m.phase.empty() && !(p > m.phase.period_s.back())))
    throw std::runtime_error(at + "expected '# phase_delay_pct PERIOD_S PCT', periods ascending, 0 <= PCT < 50");
  m.phase.period_s.push_back(p);
  m.phase.delay_pct.push_back(d);
}

std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string x; std::getline(ss, x, ',');) out.push_back(x);
  return out;
}

// One data row of weights.csv into the model being read.  The delays are
// those of the first unit's rows; every further unit repeats them in order.
void take_row(slip_model& m, bool& delays_known, const database& db, const std::vector<std::string>& f,
              bool with_delay, const std::string& at) {
  double delay = 0, v = 0;
  const std::size_t nf = with_delay ? 3 : 2;
  if (f.size() != nf || (with_delay && !runfolder::parse_finite(f[1], delay)) ||
      !runfolder::parse_finite(f[nf - 1], v) || v < 0)
    throw std::runtime_error(at + "expected '" + (with_delay ? "unit,delay_s,slip_m" : "unit,slip_m") +
                             "' with a slip >= 0, found '" + [&] {
                               std::string t;
                               for (const auto& x : f) t += (t.empty() ? "" : ",") + x;
                               return t;
                             }() + "'");
  if (!delays_known && !db.units.empty() && f[0] == db.units[0]) {
    for (double d : m.delays)
      if (d == delay) throw std::runtime_error(at + "unit " + f[0] + " lists delay " + f[1] + " s twice");
    m.delays.push_back(delay);
    m.slip.push_back(v);
    return;
  }
  delays_known = true;
  const std::size_t nd = std::max<std::size_t>(1, m.nd());
  const std::size_t unit = m.slip.size() / nd, k = m.slip.size() % nd;
  if (unit >= db.units.size() || db.units[unit] != f[0])
    throw std::runtime_error(at + "unit " + f[0] + " is not unit " + std::to_string(unit + 1) + " of the database (" +
                             (unit < db.units.size() ? db.units[unit] : "none") + ")");
  // A unit's first row gives its own start, against the first unit's.
  if (k == 0) {
    if (m.start.empty()) m.start.assign(db.units.size(), 0.0);
    m.start[unit] = delay - m.delays[0];
  }
  if (m.begins(unit, k) != delay)
    throw std::runtime_error(at + "delay " + f[1] +
                             " s: every unit lists the delays of the first in their order, all moved by one start of "
                             "its own");
  m.slip.push_back(v);
}

// The starts read: none if every unit starts with the first; else each
// unit's first delay, so that the delays begin at 0.
void settle_starts(slip_model& m, const fs::path& file, const database& db) {
  if (std::all_of(m.start.begin(), m.start.end(), [](double s) { return s == 0; })) {
    m.start.clear();
    return;
  }
  const double first = *std::min_element(m.delays.begin(), m.delays.end());
  for (double& d : m.delays) d -= first;
  for (std::size_t u = 0; u < m.start.size(); ++u) {
    m.start[u] += first;
    const double steps = m.start[u] / sample_interval_s;
    if (!(steps >= 0) || steps != std::round(steps)) {
      char buf[200];
      std::snprintf(buf, sizeof buf, "%s: unit %s starts at %g s: not a whole multiple of %d s at or above 0",
                    file.string().c_str(), db.units[u].c_str(), m.start[u], sample_interval_s);
      throw std::runtime_error(buf);
    }
  }
}

}  // namespace

double slip_model::unit_slip(std::size_t unit) const {
  double s = 0;
  for (std::size_t k = 0; k < nd(); ++k) s += at(unit, k);
  return s;
}

slip_model slip_model::of(const std::vector<double>& slip_per_unit) {
  slip_model m;
  m.slip = slip_per_unit;
  return m;
}

std::vector<std::size_t> delay_steps(const std::vector<double>& delays, const std::string& what) {
  std::vector<std::size_t> out;
  std::set<double> seen;
  for (double d : delays) {
    const double steps = d / sample_interval_s;
    if (!(d >= 0) || steps != std::round(steps) || !seen.insert(d).second) {
      char buf[200];
      std::snprintf(buf, sizeof buf, "%s: delay %g s is not a whole multiple of %d s at or above 0 listed once",
                    what.c_str(), d, sample_interval_s);
      throw std::runtime_error(buf);
    }
    out.push_back(std::size_t(steps));
  }
  return out;
}

void apply_elastic_delay(database& db, double pct) {
  if (pct == 0) return;
  const double f = 1 + pct / 100;
  std::vector<float> src(db.nt());
  for (std::size_t u = 0; u < db.units.size(); ++u)
    for (std::size_t p = 0; p < db.points.size(); ++p) {
      float* g = db.series(u, p);
      std::copy(g, g + db.nt(), src.begin());
      for (std::size_t i = 0; i < db.nt(); ++i) {
        // The sample of the unstretched series at t / f, linear between samples.
        const double x = db.time[i] / f / sample_interval_s;
        const std::size_t k = std::size_t(x);
        const double w = x - double(k);
        g[i] = k + 1 < db.nt() ? float((1 - w) * src[k] + w * src[k + 1]) : src[db.nt() - 1];
      }
    }
}

std::vector<double> predict_series(const database& db, const slip_model& m, std::size_t p) {
  const std::vector<std::size_t> shift = delay_steps(m.delays, "weights");
  std::vector<double> out(db.nt(), 0.0);
  for (std::size_t u = 0; u < db.units.size(); ++u)
    for (std::size_t k = 0; k < m.nd(); ++k) {
      const double w = m.at(u, k);
      if (w == 0) continue;
      const std::size_t s = std::size_t(std::lround(m.start_of(u) / sample_interval_s)) + shift[k];
      const float* g = db.series(u, p);
      for (std::size_t i = s; i < db.nt(); ++i) out[i] += w * double(g[i - s]);
    }
  return out;
}

double model_moment(const database& db, const slip_model& m) {
  std::vector<base::subfault> all;
  for (std::size_t u = 0; u < db.units.size(); ++u)
    for (auto f : db.unit_subfaults(u)) {
      f.slip *= m.unit_slip(u);
      all.push_back(f);
    }
  return moment(all, db.rigidity);
}

void write_weights(const fs::path& file, const database& db, const slip_model& m) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "# elastic_delay_pct %g\n", m.elastic_delay_pct);
  std::string w = buf;
  if (!m.phase.empty()) w += "# phase_correction " + m.phase.source + "\n";
  for (std::size_t k = 0; k < m.phase.period_s.size(); ++k)
    w += "# phase_delay_pct " + fmt_g(m.phase.period_s[k]) + " " + fmt_g(m.phase.delay_pct[k]) + "\n";
  w += "unit,delay_s,slip_m\n";
  for (std::size_t u = 0; u < db.units.size(); ++u)
    for (std::size_t k = 0; k < m.nd(); ++k) {
      std::snprintf(buf, sizeof buf, "%s,%g,%.6g\n", db.units[u].c_str(), m.begins(u, k), m.at(u, k));
      w += buf;
    }
  runfolder::write_file(file, w);
}

slip_model read_weights(const fs::path& file, const database& db) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error(file.string() + ": cannot open: " + std::strerror(errno));
  slip_model m;
  m.delays.clear();
  int header = 0;  // 0 not yet, 2 "unit,slip_m", 3 "unit,delay_s,slip_m"
  bool delays_known = false;
  std::string text;
  for (int n = 1; std::getline(in, text); ++n) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    double pct = 0;
    if (text.rfind("# elastic_delay_pct ", 0) == 0) {
      if (!runfolder::parse_finite(text.substr(20), pct) || pct < 0)
        throw std::runtime_error(where(file, n) + "expected '# elastic_delay_pct P' with P >= 0");
      m.elastic_delay_pct = pct;
    }
    if (text.rfind("# phase_correction ", 0) == 0) m.phase.source = text.substr(19);
    if (text.rfind("# phase_delay_pct ", 0) == 0) take_phase_line(m, text, where(file, n));
    if (text.empty() || text[0] == '#') continue;
    if (header == 0) {
      header = text == "unit,slip_m" ? 2 : text == "unit,delay_s,slip_m" ? 3 : 0;
      if (header == 0) throw std::runtime_error(where(file, n) + "expected the header 'unit,delay_s,slip_m'");
      continue;
    }
    take_row(m, delays_known, db, fields(text), header == 3, where(file, n));
  }
  if (m.delays.empty()) m.delays = {0.0};
  if (m.slip.size() != db.units.size() * m.nd())
    throw std::runtime_error(file.string() + ": gives " + std::to_string(m.slip.size()) + " weights for " +
                             std::to_string(db.units.size()) + " units x " + std::to_string(m.nd()) + " delays");
  settle_starts(m, file, db);
  delay_steps(m.delays, file.string());
  return m;
}

}  // namespace forecast
