#include "runfolder/fsp.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>

#include "base/errors.h"
#include "runfolder/number.h"
#include "runfolder/text.h"
#include "runfolder/window.h"

namespace runfolder {

namespace {

constexpr double pi = 3.14159265358979323846;

[[noreturn]] void fail(const std::string& file, const std::string& message) {
  throw base::file_error(file, message);
}
[[noreturn]] void fail(const std::string& file, int line, const std::string& message) {
  fail(file + ":" + std::to_string(line), message);
}

// Header values of the whole model or of one segment.
struct header_values {
  std::optional<double> strike, dip, rake, dx, dz, len, wid, nx, nz, nsbfs;
};

const std::string number = R"(([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?))";

// "KEY = number" anywhere in a header line: the number's text; `unit`
// (e.g. "km") must follow the number when given, which tells LEN = .. km
// (fault length) from LEN = .. s (time-window length).
std::optional<std::string> header_value(const std::string& text, const std::string& key, const char* unit = nullptr,
                                        bool icase = false) {
  std::string pattern = "(?:^|[^A-Za-z0-9_])(?:" + key + R"()\s*=\s*)" + number;
  if (unit) pattern += std::string(R"(\s*)") + unit + "(?:$|[^A-Za-z])";
  const std::regex re(pattern, icase ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript);
  std::smatch m;
  if (!std::regex_search(text, m, re)) return std::nullopt;
  return m[1].str();
}

// The header values of one line of `file`; a value beyond the range of a
// double is refused.
void read_header_values(const std::string& text, header_values& h, const std::string& file, int line) {
  auto set = [&](std::optional<double>& slot, const char* key, const char* unit, bool icase) {
    const auto token = header_value(text, key, unit, icase);
    if (!token) return;
    const auto v = parse_finite(*token);
    if (!v) fail(file, line, std::string("the header value ") + key + " = " + printable(*token) + " is out of range");
    slot = v;
  };
  set(h.strike, "STRK|STRIKE", nullptr, true);
  set(h.dip, "DIP", nullptr, true);
  set(h.rake, "RAKE", nullptr, true);
  set(h.dx, "Dx", nullptr, false);
  set(h.dz, "Dz", nullptr, false);
  set(h.len, "LEN", "km", true);
  set(h.wid, "WID", "km", true);
  set(h.nx, "Nx", nullptr, false);
  set(h.nz, "Nz", nullptr, false);
  set(h.nsbfs, "Nsbfs", nullptr, true);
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

// A statement of where the subfault coordinates sit: "Coordinates are given
// for <position> of each subfault ...".  `position` is unknown when the text
// names a position other than centre and top-centre.
struct position_statement {
  fsp_position position = fsp_position::unknown;
  std::string text;  // the position as written
  int line = 0;
};

std::optional<position_statement> find_position_statement(const std::string& text, int line) {
  static const std::regex re(R"(coordinates\s+(?:are\s+)?given\s+for\s+(?:the\s+)?(.*?)\s+of\s+(?:each|every|all|the)\b)",
                             std::regex::icase);
  std::smatch m;
  if (!std::regex_search(text, m, re)) return std::nullopt;
  position_statement s;
  s.text = m[1];
  s.line = line;
  s.position = parse_position(s.text).value_or(fsp_position::unknown);
  return s;
}

// The column heading: the data columns are found by these names.
struct column_heading {
  std::map<std::string, std::size_t> index;
  std::size_t count = 0;
  int line = 0;
};

// Reads a model line by line: header lines (starting with '%', and before the
// first column heading any line), column headings and data lines.
class fsp_reader {
 public:
  fsp_reader(const std::string& path, const fsp_options& opt) : opt_(opt) { m_.file = path; }

  void line(std::string text, int lineno) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const std::size_t first = text.find_first_not_of(" \t\f\v");
    if (first == std::string::npos) return;
    if (text[first] == '%') return header_line(text.substr(first + 1), lineno);
    if (heading_.count == 0) {
      // Hand-edited headers hold rows of numbers without their '%' (a
      // continued table of the inversion parameters): still header.
      if (bare_lines_++ == 0) first_bare_ = lineno;
      return header_line(text, lineno);
    }
    data_line(text, lineno);
  }

  fsp_model finish() {
    close_segment();
    if (heading_.count == 0)
      fail(m_.file, "no column heading line such as '% LAT LON X==EW Y==NS Z SLIP RAKE TRUP ...' found: the "
                    "subfault rows must follow one");
    if (m_.subfaults.empty()) fail(m_.file, heading_.line, "no subfault data lines follow this column heading");
    if (all_.nsbfs && double(m_.subfaults.size()) != *all_.nsbfs)
      fail(m_.file, "the header announces Nsbfs = " + show(*all_.nsbfs) + " subfaults but " +
                        std::to_string(m_.subfaults.size()) + " data lines were found");
    if (bare_lines_ > 0)
      m_.warnings.push_back(m_.file + ":" + std::to_string(first_bare_) + ": a line without '%' before the column " +
                            "heading was read as header text (" + std::to_string(bare_lines_) + " such line" +
                            (bare_lines_ > 1 ? "s" : "") + ")");
    m_.slip_in_cm = slip_cm_.value_or(false);
    if (m_.slip_in_cm)
      for (auto& f : m_.subfaults) f.slip_m /= 100.0;
    return std::move(m_);
  }

 private:
  void header_line(const std::string& text, int lineno);
  void position_line(const position_statement& s);
  fsp_position position_for(int lineno);
  void data_line(const std::string& text, int lineno);
  void close_segment();

  fsp_options opt_;
  fsp_model m_;
  header_values all_, seg_;
  column_heading heading_;
  std::optional<bool> slip_cm_;
  std::optional<position_statement> model_pos_, seg_pos_;
  bool position_noted_ = false;
  int seg_first_line_ = 0;
  std::size_t seg_start_ = 0;
  int bare_lines_ = 0, first_bare_ = 0;
};

void fsp_reader::header_line(const std::string& text, int lineno) {
  std::vector<std::string> names;
  for (auto t : split_fields(text)) names.push_back(upper(std::string(t)));
  auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  if (has("LAT") && has("LON") && has("Z") && has("SLIP") && !has("=")) {
    heading_ = column_heading{};
    for (std::size_t k = 0; k < names.size(); ++k) heading_.index.emplace(names[k], k);
    heading_.count = names.size();
    heading_.line = lineno;
    m_.has_trup = heading_.index.count("TRUP") != 0;
    m_.has_rake = heading_.index.count("RAKE") != 0;
    return;
  }
  if (std::regex_search(text, std::regex(R"(^\s*SEGMENT\b)", std::regex::icase))) {
    close_segment();
    ++m_.segments;
    seg_ = header_values{};
    seg_pos_.reset();
    seg_first_line_ = lineno;
    seg_start_ = m_.subfaults.size();
  }
  read_header_values(text, m_.segments > 0 ? seg_ : all_, m_.file, lineno);
  if (const auto s = find_position_statement(text, lineno)) position_line(*s);
  if (m_.mw.empty()) {
    std::smatch s;
    if (std::regex_search(text, s, std::regex(R"((?:^|[^A-Za-z])Mw\s*=\s*)" + number))) m_.mw = s[1];
  }
  if (!slip_cm_) {
    std::smatch s;
    if (std::regex_search(text, s, std::regex(R"(\bSLIP\s+in\s+(cm|m)\b)", std::regex::icase)))
      slip_cm_ = upper(s[1]) == "CM";
  }
}

void fsp_reader::position_line(const position_statement& s) {
  if (m_.segments > 0) {  // inside a segment block: for that segment's subfaults
    seg_pos_ = s;
    return;
  }
  if (model_pos_ && (model_pos_->position != s.position || model_pos_->position == fsp_position::unknown))
    fail(m_.file, s.line,
         "the subfault coordinates are said to be given for '" + printable(s.text) + "', but line " +
             std::to_string(model_pos_->line) + " says '" + printable(model_pos_->text) + "'");
  model_pos_ = s;
}

// Where the coordinates of a subfault row sit: the user's choice, else the
// segment's statement, else the model's.
fsp_position fsp_reader::position_for(int lineno) {
  const auto& said = seg_pos_ ? seg_pos_ : model_pos_;
  if (opt_.position) {
    if (!position_noted_) {
      position_noted_ = true;
      m_.position_from = opt_.chosen_by;
      if (said && said->position != *opt_.position)
        m_.warnings.push_back(m_.file + ":" + std::to_string(said->line) + ": the header gives the coordinates for '" +
                              printable(said->text) + "'; they are converted as the " +
                              position_name(*opt_.position) + " of each subfault, as " + opt_.chosen_by + " says");
    }
    return *opt_.position;
  }
  if (!said)
    fail(m_.file, lineno,
         "the header does not say where LAT, LON and Z of a subfault sit (a line such as '% Coordinates are given "
         "for center of each subfault'); " + opt_.how_to_choose);
  if (said->position == fsp_position::unknown)
    fail(m_.file, said->line,
         "the subfault coordinates are given for '" + printable(said->text) +
             "', which this converter does not know (it knows center and top-center); " + opt_.how_to_choose +
             " if the values are one of these");
  if (m_.position_from.empty()) m_.position_from = "line " + std::to_string(said->line);
  return said->position;
}

void fsp_reader::close_segment() {
  if (m_.segments > 0 && seg_.nsbfs && double(m_.subfaults.size() - seg_start_) != *seg_.nsbfs)
    fail(m_.file, seg_first_line_,
         "segment " + std::to_string(m_.segments) + " announces Nsbfs = " + show(*seg_.nsbfs) + " subfaults but " +
             std::to_string(m_.subfaults.size() - seg_start_) + " data lines follow");
}

void fsp_reader::data_line(const std::string& text, int lineno) {
  const std::string& path = m_.file;
  const auto tokens = split_fields(text);
  if (tokens.size() != heading_.count)
    fail(path, lineno,
         "expected a subfault row of " + std::to_string(heading_.count) + " numbers as the column heading on line " +
             std::to_string(heading_.line) + " names, found " + std::to_string(tokens.size()) + " fields: '" +
             printable(text) + "'");
  std::vector<double> v;
  for (auto t : tokens) {
    const auto d = parse_number(t);
    if (!d || !std::isfinite(*d))
      fail(path, lineno, std::string("'") + printable(t) + "' is not a number (a subfault row was expected)");
    v.push_back(*d);
  }
  auto get = [&](const char* name) { return v[heading_.index.at(name)]; };
  auto pick = [&](const std::optional<double>& s, const std::optional<double>& a) { return s ? s : a; };
  fsp_subfault f;
  f.line = lineno;
  f.lat = get("LAT");
  f.lon = get("LON");
  f.z_km = get("Z");
  f.slip_m = get("SLIP");
  f.position = position_for(lineno);
  const auto strike = pick(seg_.strike, all_.strike), dip = pick(seg_.dip, all_.dip);
  const auto rake = pick(seg_.rake, all_.rake);
  const auto dx = subfault_size(seg_, all_, true), dz = subfault_size(seg_, all_, false);
  if (!strike || !dip) fail(path, lineno, "no STRK and DIP in the header before this subfault");
  if (!dx || !dz) fail(path, lineno, "no subfault size (Dx = .. km  Dz = .. km) in the header before this subfault");
  if (!m_.has_rake && !rake) fail(path, lineno, "no RAKE column and no RAKE in the header");
  f.strike = *strike;
  f.dip = *dip;
  f.rake = m_.has_rake ? get("RAKE") : *rake;
  f.dx_km = *dx;
  f.dz_km = *dz;
  f.start_s = m_.has_trup ? get("TRUP") : 0.0;
  if (!(f.dip > 0 && f.dip <= 90)) fail(path, lineno, "dip " + show(f.dip) + " is outside (0, 90] degrees");
  if (!(f.dx_km > 0 && f.dz_km > 0))
    fail(path, lineno, "subfault size " + show(f.dx_km) + " x " + show(f.dz_km) + " km is not positive");
  if (std::fabs(f.lat) > 90) fail(path, lineno, "latitude " + show(f.lat) + " is outside -90..90");
  m_.subfaults.push_back(f);
}

// A horizontal move of (east, north) km from a point, on the sphere's
// local plane; the longitude scaled by the cosine of the point's latitude.
geo_point moved(double lat, double lon, double east_km, double north_km) {
  return {lat + north_km / km_per_degree, lon + east_km / (km_per_degree * std::cos(lat * pi / 180.0))};
}

}  // namespace

std::optional<fsp_position> parse_position(const std::string& text) {
  std::string t;
  for (char c : text) {
    const char l = char(std::tolower(static_cast<unsigned char>(c)));
    t += (l == '-' || l == '_' || l == '\t') ? ' ' : l;
  }
  t = std::regex_replace(t, std::regex(" +"), " ");
  if (t == "center" || t == "centre") return fsp_position::centre;
  if (t == "top center" || t == "top centre") return fsp_position::top_centre;
  return std::nullopt;
}

bool is_fsp(const std::filesystem::path& file) { return file.extension() == ".fsp"; }

const char* position_name(fsp_position p) {
  switch (p) {
    case fsp_position::centre:
      return "centre";
    case fsp_position::top_centre:
      return "top-centre";
    default:
      return "unknown";
  }
}

fsp_model read_fsp(const std::string& path, const fsp_options& opt) {
  std::ifstream in(path);
  if (!in) fail(path, std::string("cannot open for reading: ") + std::strerror(errno));
  fsp_reader r(path, opt);
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) r.line(line, ++lineno);
  if (in.bad()) fail(path, "read error");
  return r.finish();
}

geo_point centre_of(const fsp_subfault& s) {
  if (s.position == fsp_position::centre) return {s.lat, s.lon};
  // Down dip by half the width: to the right of the strike direction,
  // (east, north) = (cos st, -sin st).
  const double st = s.strike * pi / 180.0;
  const double down_dip = 0.5 * s.dz_km * std::cos(s.dip * pi / 180.0);
  return moved(s.lat, s.lon, down_dip * std::cos(st), -down_dip * std::sin(st));
}

reference_point reference_of(const fsp_subfault& s) {
  const double st = s.strike * pi / 180.0, dp = s.dip * pi / 180.0;
  const double half_length = 0.5 * s.dx_km;
  // Unit vectors (east, north): along strike (sin st, cos st); to its left
  // (-cos st, sin st), which is the up-dip direction.
  double east = -half_length * std::sin(st), north = -half_length * std::cos(st);
  double depth_km = s.z_km;
  if (s.position == fsp_position::centre) {
    const double half_width = 0.5 * s.dz_km;
    const double up_dip = half_width * std::cos(dp);
    east -= up_dip * std::cos(st);
    north += up_dip * std::sin(st);
    depth_km -= half_width * std::sin(dp);
  }
  const geo_point p = moved(s.lat, s.lon, east, north);
  return {p.lat, p.lon, depth_km * 1000.0};
}

base::subfault fsp_record(const fsp_model& m, std::size_t k) {
  const fsp_subfault& s = m.subfaults[k];
  reference_point r = reference_of(s);
  // The model's numbers are rounded (Z to 0.1 m, angles to 0.1 degree or
  // so): an upper edge less than 1 m above the sea floor is on it.
  if (r.depth_m < 0 && r.depth_m > -1.0) r.depth_m = 0.0;
  if (r.depth_m < 0) {
    const bool centre = s.position == fsp_position::centre;
    fail(m.file, s.line,
         "subfault " + std::to_string(k + 1) + " (" + (centre ? "centre" : "upper-edge") + " depth Z = " +
             show(s.z_km) + " km, width Dz = " + show(s.dz_km) + " km, dip " + show(s.dip) +
             " deg) would have its upper edge " + show(-r.depth_m) + " m above the sea floor" +
             (centre ? ": the centre must lie at least Dz/2 sin(dip) = " +
                           show(0.5 * s.dz_km * std::sin(s.dip * pi / 180.0)) + " km deep"
                     : std::string()));
  }
  return {r.lat, r.lon, r.depth_m, s.strike, s.dip, s.rake, s.dx_km * 1000.0, s.dz_km * 1000.0, s.slip_m, s.start_s};
}

namespace {

// v as the control file keeps it: written with `decimals` decimals, as the
// control-file writer does, and read back as the nearest double.
double as_kept(double v, int decimals) {
  char buf[400];
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  double out = v;
  if (n > 0 && std::size_t(n) < sizeof buf) std::from_chars(buf, buf + n, out);
  return out;
}

}  // namespace

std::vector<base::subfault> fsp_subfaults(const fsp_model& m) {
  std::vector<base::subfault> out;
  out.reserve(m.subfaults.size());
  for (std::size_t k = 0; k < m.subfaults.size(); ++k) {
    base::subfault f = fsp_record(m, k);
    double* v[10] = {&f.lat, &f.lon, &f.depth, &f.strike, &f.dip, &f.rake, &f.length, &f.width, &f.slip, &f.start};
    for (std::size_t c = 0; c < 10; ++c) *v[c] = as_kept(*v[c], fsp_decimals[c]);
    const int line = m.subfaults[k].line;
    // What the control-file reader refuses of the table the converter writes.
    if (!(std::fabs(f.lat) <= 90.0) || !(std::fabs(f.lon) <= 360.0))
      fail(m.file, line,
           "subfault " + std::to_string(k + 1) + " has its reference point off the globe (latitude " + show(f.lat) +
               ", longitude " + show(f.lon) + "; at most 90 and 360 in magnitude)");
    for (const double x : {f.depth, f.strike, f.dip, f.length, f.width, f.slip})
      if (!(std::fabs(x) <= double(FLT_MAX)))
        fail(m.file, line,
             "subfault " + std::to_string(k + 1) + ": " + show(x) + " is too large for a single-precision value");
    out.push_back(f);
  }
  return out;
}

}  // namespace runfolder
