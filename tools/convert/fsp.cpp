#include "tools/convert/fsp.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>

namespace convert {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double earth_radius_km = 6371.0;
constexpr double km_per_degree = earth_radius_km * pi / 180.0;

// Header values of the whole model or of one segment.
struct header_values {
  std::optional<double> strike, dip, rake, dx, dz, len, wid, nx, nz, nsbfs;
};

const std::string number = R"(([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?))";

// "KEY = number" anywhere in a header line; `unit` (e.g. "km") must follow
// the number when given, which tells LEN = .. km (fault length) from
// LEN = .. s (time-window length).
std::optional<double> header_value(const std::string& text, const std::string& key, const char* unit = nullptr,
                                   bool icase = false) {
  std::string pattern = "(?:^|[^A-Za-z0-9_])(?:" + key + R"()\s*=\s*)" + number;
  if (unit) pattern += std::string(R"(\s*)") + unit + "(?:$|[^A-Za-z])";
  const std::regex re(pattern, icase ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript);
  std::smatch m;
  if (!std::regex_search(text, m, re)) return std::nullopt;
  return std::stod(m[1]);
}

void read_header_values(const std::string& text, header_values& h) {
  auto set = [](std::optional<double>& slot, std::optional<double> v) {
    if (v) slot = v;
  };
  set(h.strike, header_value(text, "STRK|STRIKE", nullptr, true));
  set(h.dip, header_value(text, "DIP", nullptr, true));
  set(h.rake, header_value(text, "RAKE", nullptr, true));
  set(h.dx, header_value(text, "Dx", nullptr));
  set(h.dz, header_value(text, "Dz", nullptr));
  set(h.len, header_value(text, "LEN", "km", true));
  set(h.wid, header_value(text, "WID", "km", true));
  set(h.nx, header_value(text, "Nx", nullptr));
  set(h.nz, header_value(text, "Nz", nullptr));
  set(h.nsbfs, header_value(text, "Nsbfs", nullptr, true));
}

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Subfault size along strike or down dip: Dx/Dz of the segment, else of the
// model, else the length (width) over the number of subfaults.
std::optional<double> subfault_size(const header_values& seg, const header_values& all, bool along_strike) {
  auto size = [&](const header_values& h) -> std::optional<double> {
    if (along_strike ? h.dx : h.dz) return along_strike ? h.dx : h.dz;
    const auto& total = along_strike ? h.len : h.wid;
    const auto& count = along_strike ? h.nx : h.nz;
    if (total && count && *count > 0) return *total / *count;
    return std::nullopt;
  };
  if (auto v = size(seg)) return v;
  return size(all);
}

}  // namespace

fsp_model read_fsp(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail(path, std::string("cannot open for reading: ") + std::strerror(errno));
  fsp_model m;
  m.file = path;
  header_values all, seg;
  std::map<std::string, std::size_t> col;
  std::size_t ncols = 0;
  std::optional<bool> slip_cm;
  int seg_first_line = 0;
  std::size_t seg_start = 0;
  auto close_segment = [&]() {
    if (m.segments > 0 && seg.nsbfs && double(m.subfaults.size() - seg_start) != *seg.nsbfs)
      fail(path, seg_first_line,
           "segment " + std::to_string(m.segments) + " announces Nsbfs = " + show(*seg.nsbfs) + " subfaults but " +
               std::to_string(m.subfaults.size() - seg_start) + " data lines follow");
  };

  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    ++lineno;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    if (line[first] == '%') {
      const std::string text = line.substr(first + 1);
      std::vector<std::string> names;
      for (auto t : split_fields(text)) names.push_back(upper(std::string(t)));
      auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
      if (has("LAT") && has("LON") && has("Z") && has("SLIP") && !has("=")) {
        // The column heading: data columns are found by these names.
        col.clear();
        for (std::size_t k = 0; k < names.size(); ++k) col.emplace(names[k], k);
        ncols = names.size();
        m.has_trup = col.count("TRUP") != 0;
        m.has_rake = col.count("RAKE") != 0;
        continue;
      }
      if (std::regex_search(text, std::regex(R"(^\s*SEGMENT\b)", std::regex::icase))) {
        close_segment();
        ++m.segments;
        seg = header_values{};
        seg_first_line = lineno;
        seg_start = m.subfaults.size();
      }
      read_header_values(text, m.segments > 0 ? seg : all);
      if (m.mw.empty()) {
        std::smatch s;
        if (std::regex_search(text, s, std::regex(R"((?:^|[^A-Za-z])Mw\s*=\s*)" + number))) m.mw = s[1];
      }
      if (!slip_cm) {
        std::smatch s;
        if (std::regex_search(text, s, std::regex(R"(\bSLIP\s+in\s+(cm|m)\b)", std::regex::icase)))
          slip_cm = upper(s[1]) == "CM";
      }
      continue;
    }

    // A data line.
    if (ncols == 0) fail(path, lineno, "a data line before the '%' column heading (LAT LON ... Z SLIP ...)");
    const auto tokens = split_fields(line);
    if (tokens.size() != ncols)
      fail(path, lineno,
           std::to_string(tokens.size()) + " numbers, but the column heading names " + std::to_string(ncols) +
               " columns");
    std::vector<double> v;
    for (auto t : tokens) {
      const auto d = parse_number(t);
      if (!d || !std::isfinite(*d)) fail(path, lineno, std::string("'") + printable(t) + "' is not a number");
      v.push_back(*d);
    }
    auto get = [&](const char* name) { return v[col.at(name)]; };
    auto pick = [&](const std::optional<double>& s, const std::optional<double>& a) { return s ? s : a; };
    fsp_subfault f;
    f.line = lineno;
    f.lat = get("LAT");
    f.lon = get("LON");
    f.z_km = get("Z");
    f.slip_m = get("SLIP");
    const auto strike = pick(seg.strike, all.strike), dip = pick(seg.dip, all.dip);
    const auto rake = pick(seg.rake, all.rake);
    const auto dx = subfault_size(seg, all, true), dz = subfault_size(seg, all, false);
    if (!strike || !dip) fail(path, lineno, "no STRK and DIP in the header before this subfault");
    if (!dx || !dz) fail(path, lineno, "no subfault size (Dx = .. km  Dz = .. km) in the header before this subfault");
    if (!m.has_rake && !rake) fail(path, lineno, "no RAKE column and no RAKE in the header");
    f.strike = *strike;
    f.dip = *dip;
    f.rake = m.has_rake ? get("RAKE") : *rake;
    f.dx_km = *dx;
    f.dz_km = *dz;
    f.start_s = m.has_trup ? get("TRUP") : 0.0;
    if (!(f.dip > 0 && f.dip <= 90)) fail(path, lineno, "dip " + show(f.dip) + " is outside (0, 90] degrees");
    if (!(f.dx_km > 0 && f.dz_km > 0))
      fail(path, lineno, "subfault size " + show(f.dx_km) + " x " + show(f.dz_km) + " km is not positive");
    if (std::fabs(f.lat) > 90) fail(path, lineno, "latitude " + show(f.lat) + " is outside -90..90");
    m.subfaults.push_back(f);
  }
  if (in.bad()) fail(path, "read error");
  close_segment();
  if (m.subfaults.empty()) fail(path, "no subfault data lines");
  if (all.nsbfs && double(m.subfaults.size()) != *all.nsbfs)
    fail(path, "the header announces Nsbfs = " + show(*all.nsbfs) + " subfaults but " +
                   std::to_string(m.subfaults.size()) + " data lines were found");
  m.slip_in_cm = slip_cm.value_or(false);
  if (m.slip_in_cm)
    for (auto& f : m.subfaults) f.slip_m /= 100.0;
  return m;
}

reference_point reference_of(const fsp_subfault& s) {
  const double st = s.strike * pi / 180.0, dp = s.dip * pi / 180.0;
  const double half_width = 0.5 * s.dz_km, half_length = 0.5 * s.dx_km;
  // Unit vectors (east, north): along strike (sin st, cos st); to its left
  // (-cos st, sin st), which is the up-dip direction.
  const double up_dip = half_width * std::cos(dp);
  const double east = -half_length * std::sin(st) - up_dip * std::cos(st);
  const double north = -half_length * std::cos(st) + up_dip * std::sin(st);
  reference_point r;
  r.lat = s.lat + north / km_per_degree;
  r.lon = s.lon + east / (km_per_degree * std::cos(s.lat * pi / 180.0));
  r.depth_m = (s.z_km - half_width * std::sin(dp)) * 1000.0;
  return r;
}

std::string cntl_text(const fsp_model& m, const window& w) {
  // The model file's name goes into a heading line: keep it on one line.
  std::string name = m.file;
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 32) c = '?';
  std::string out;
  char buf[512];
  auto add = [&](const char* fmt, auto... args) {
    std::snprintf(buf, sizeof buf, fmt, args...);
    out += buf;
  };
  const std::string mw = m.mw.empty() ? "Mw not given" : "Mw " + m.mw;
  add("Finite-fault model %s (%s), %zu subfaults, converted by tools/convert/fsp_to_cntl\n", name.c_str(), mw.c_str(),
      m.subfaults.size());
  add("Reference points: subfault centres moved up dip by half the width (Dz/2) and back along strike by half the\n");
  add("length (Dx/2). Slip from the SLIP column (%s), start times from %s, rake from %s.\n",
      m.slip_in_cm ? "cm, converted to m" : "m", m.has_trup ? "the TRUP column (s)" : "0 s (no TRUP column)",
      m.has_rake ? "the RAKE column" : "the header");
  add("Domain 120-160 E, 20-60 N at 0.05 degree.\n");
  add("Window below: south north west east (degrees).\n");
  add("------------------------------------------------------------------------------------\n");
  add("%d %d %d %d    window: S N W E\n", w.s, w.n, w.w, w.e);
  add("number of subfaults:\n");
  add("  lat      lon      depth(m) strike dip rake length(m) width(m) slip(m) start(s)\n");
  add("%zu\n", m.subfaults.size());
  for (std::size_t k = 0; k < m.subfaults.size(); ++k) {
    const fsp_subfault& s = m.subfaults[k];
    reference_point r = reference_of(s);
    // The model's numbers are rounded (Z to 0.1 m, angles to 0.1 degree or
    // so): an upper edge less than 1 m above the sea floor is on it.
    if (r.depth_m < 0 && r.depth_m > -1.0) r.depth_m = 0.0;
    if (r.depth_m < 0)
      fail(m.file, s.line,
           "subfault " + std::to_string(k + 1) + " (centre depth Z = " + show(s.z_km) +
               " km, width Dz = " + show(s.dz_km) + " km, dip " + show(s.dip) + " deg) would have its upper edge " +
               show(-r.depth_m) + " m above the sea floor: the centre must lie at least Dz/2 sin(dip) = " +
               show(0.5 * s.dz_km * std::sin(s.dip * pi / 180.0)) + " km deep");
    add("%.5f %.5f %.1f %.2f %.2f %.2f %.1f %.1f %.4f %.2f\n", r.lat, r.lon, r.depth_m, s.strike, s.dip, s.rake,
        s.dx_km * 1000.0, s.dz_km * 1000.0, s.slip_m, s.start_s);
  }
  return out;
}

}  // namespace convert
