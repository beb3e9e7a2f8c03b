#include "ensemble/summary/gauge_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "ensemble/error.h"
#include "runfolder/progress.h"

namespace ensemble {

namespace fs = std::filesystem;

gauge_stats gauge_summary(const viz::time_series& s, double arrival_threshold) {
  const viz::peak p = viz::find_peak(s);
  gauge_stats g{p.h, p.t, NAN};
  for (std::size_t k = 0; k < s.t.size(); ++k)
    if (std::fabs(s.h[k]) >= arrival_threshold) {
      g.arrival_s = s.t[k];
      break;
    }
  return g;
}

std::vector<std::string> gauge_names(const fs::path& run_dir) {
  std::vector<std::string> names;
  const fs::path dir = run_dir / "gauges";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return names;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".csv") names.push_back(e.path().stem().string());
  if (ec) throw error(dir.string() + ": cannot list: " + ec.message());
  std::sort(names.begin(), names.end());
  return names;
}

run_tail read_run_tail(const fs::path& stdout_txt) {
  std::ifstream in(stdout_txt, std::ios::binary);
  if (!in) throw error(stdout_txt.string() + ": cannot open the run's console log");
  // The log holds one line per step; only its end matters.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  const std::streamoff from = std::max<std::streamoff>(0, size - 4096);
  in.seekg(from);
  std::string tail(std::size_t(size - from), '\0');
  in.read(tail.data(), std::streamsize(tail.size()));
  if (!in) throw error(stdout_txt.string() + ": read error");
  run_tail r;
  bool found = false;
  std::size_t pos = 0;
  while (pos < tail.size()) {
    std::size_t end = tail.find('\n', pos);
    if (end == std::string::npos) end = tail.size();
    const std::string line = tail.substr(pos, end - pos);
    pos = end + 1;
    if (const auto p = runfolder::parse_progress_line(line)) {
      r = {p->time_s, p->max_height_m};
      found = true;
    }
  }
  if (!found) throw error(stdout_txt.string() + ": no progress line 'T(s): ... max height: ...' at its end");
  return r;
}

std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string metres_text(double v) {
  if (std::isnan(v)) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v == 0 ? 0.0 : v);
  return buf;
}

std::string short_text(double v) {
  if (std::isnan(v)) return "";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace ensemble
