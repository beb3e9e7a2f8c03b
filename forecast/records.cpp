#include "forecast/records.h"

#include <cmath>
#include <set>
#include <stdexcept>

#include "runfolder/number.h"
#include "runfolder/points.h"
#include "viz/gauges.h"

namespace forecast {

namespace fs = std::filesystem;

std::vector<record> read_records(const fs::path& list) {
  std::vector<record> out;
  std::set<std::string> names;
  for (const auto& [n, text, f] : runfolder::read_list(list)) {
    const std::string where = list.string() + ": line " + std::to_string(n) + ": ";
    record r;
    if (f.size() != 4 || !runfolder::parse_finite(f[1], r.lat) || !runfolder::parse_finite(f[2], r.lon))
      throw std::runtime_error(where + "expected 'NAME lat lon FILE', found '" + text + "'");
    r.name = f[0];
    r.file = f[3];
    if (r.file.is_relative()) r.file = list.parent_path() / r.file;
    if (!names.insert(r.name).second) throw std::runtime_error(where + "station " + r.name + " is listed twice");
    // The record's "seconds metres" lines (the viewers' reader of observed records).
    const viz::time_series s = viz::read_record(r.file);
    r.t = s.t;
    r.h = s.h;
    out.push_back(std::move(r));
  }
  if (out.empty()) throw std::runtime_error(list.string() + ": lists no record ('NAME lat lon FILE')");
  return out;
}

std::vector<double> resample(const record& r, const std::vector<double>& t) {
  std::vector<double> out(t.size(), NAN);
  std::size_t k = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    while (k + 1 < r.t.size() && r.t[k + 1] < t[i]) ++k;
    if (t[i] < r.t.front() || t[i] > r.t.back()) continue;
    if (r.t[k] == t[i]) {
      out[i] = r.h[k];
      continue;
    }
    if (k + 1 >= r.t.size()) continue;
    const double t0 = r.t[k], t1 = r.t[k + 1];
    if (t1 - t0 > 120) continue;
    out[i] = r.h[k] + (r.h[k + 1] - r.h[k]) * (t[i] - t0) / (t1 - t0);
  }
  return out;
}

}  // namespace forecast
