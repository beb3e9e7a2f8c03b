#include "driver/control.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "driver/errors.h"
#include "driver/input_file.h"

namespace driver {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }

// Shows a value in a message without flooding it.
std::string shown(std::string_view t) {
  const bool cut = t.size() > 40;
  std::string r(1, '\'');
  r.append(t.substr(0, 40));
  r.append(cut ? "...'" : "'");
  return r;
}

// Real number: [sign] digits with an optional decimal point (at least one
// digit), then optionally an exponent letter E, D or Q (either case), an
// optional sign and digits.  Returns the text in C notation, or nothing.
std::optional<std::string> real_to_c(std::string_view t) {
  std::string out;
  std::size_t k = 0;
  if (k < t.size() && (t[k] == '+' || t[k] == '-')) out += t[k++];
  std::size_t digits = 0;
  while (k < t.size() && is_digit(t[k])) out += t[k++], ++digits;
  if (k < t.size() && t[k] == '.') {
    out += t[k++];
    while (k < t.size() && is_digit(t[k])) out += t[k++], ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (k < t.size()) {
    const char e = t[k];
    if (e != 'e' && e != 'E' && e != 'd' && e != 'D' && e != 'q' && e != 'Q') return std::nullopt;
    out += 'e';
    ++k;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) out += t[k++];
    std::size_t edigits = 0;
    while (k < t.size() && is_digit(t[k])) out += t[k++], ++edigits;
    if (edigits == 0 || k != t.size()) return std::nullopt;
  }
  return out;
}

}  // namespace

list_reader::list_reader(std::string_view text, std::string file) : file_(std::move(file)) {
  // Lines end with LF; the CR of a CR LF pair is dropped.  Text after the
  // last LF is a line of its own.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool has_lf = end != std::string_view::npos;
    if (!has_lf) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (has_lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.emplace_back(line);
    start = has_lf ? end + 1 : end;
  }
}

void list_reader::fail(int line, const std::string& msg) const {
  if (line > 0) throw file_error(file_, "line " + std::to_string(line) + ": " + msg);
  throw file_error(file_, msg);
}

void list_reader::skip_line(const std::string& what) {
  if (next_ >= lines_.size())
    fail(0, "file ends after line " + std::to_string(lines_.size()) + " where " + what +
                " was expected");
  ++next_;
}

std::vector<list_reader::value> list_reader::read(int k, const std::string& what) {
  std::vector<value> vals(std::size_t(std::max(k, 0)));
  std::size_t n = 0;
  bool after_comma = true;  // a comma first in a read gives an empty value
  while (n < vals.size()) {
    if (next_ >= lines_.size())
      fail(0, "file ends after line " + std::to_string(lines_.size()) + " while reading " + what +
                  " (" + std::to_string(n) + " of " + std::to_string(k) + " numbers found)");
    const std::string& l = lines_[next_];
    const int lineno = int(next_) + 1;
    std::size_t pos = 0;
    bool stop = false;
    while (pos < l.size() && n < vals.size() && !stop) {
      const char c = l[pos];
      if (is_blank(c)) {
        ++pos;
      } else if (c == ',') {
        if (after_comma) vals[n++].line = lineno;  // empty value
        after_comma = true;
        ++pos;
      } else if (c == '/') {
        stop = true;  // ends the read; the remaining values stay unset
      } else {
        std::size_t end = pos;
        while (end < l.size() && !ends_value(l[end])) ++end;
        std::string_view tok(l.data() + pos, end - pos);
        pos = end;
        after_comma = false;
        std::size_t copies = 1;
        std::optional<std::string> text{std::string(tok)};
        if (const auto star = tok.find('*'); star != std::string_view::npos) {
          // Repeat count r*x: r copies of x; r* alone stands for r empty values.
          std::string_view r = tok.substr(0, star);
          bool ok = !r.empty() && r.size() <= 9;
          for (char d : r) ok = ok && is_digit(d);
          if (ok) copies = std::size_t(std::stoul(std::string(r)));
          if (!ok || copies == 0)
            fail(lineno, "bad repeat count in " + shown(tok) + " while reading " + what);
          std::string_view x = tok.substr(star + 1);
          if (x.empty()) text.reset(); else text = std::string(x);
        }
        for (std::size_t c2 = 0; c2 < copies && n < vals.size(); ++c2) {
          vals[n].text = text;
          vals[n++].line = lineno;
        }
      }
    }
    ++next_;  // the rest of the line is dropped once the read is complete
    if (stop) break;
  }
  return vals;
}

float list_reader::to_single(const value& v, const std::string& what) const {
  if (!v.text) fail(v.line, "no value given for " + what);
  const auto c = real_to_c(*v.text);
  if (!c) fail(v.line, shown(*v.text) + " is not a number (reading " + what + ")");
  const float f = std::strtof(c->c_str(), nullptr);
  if (std::isinf(f)) fail(v.line, shown(*v.text) + " is too large (reading " + what + ")");
  return f;
}

double list_reader::to_double(const value& v, const std::string& what) const {
  if (!v.text) return 0.0;  // left unset: the table starts zero-filled
  const auto c = real_to_c(*v.text);
  if (!c) fail(v.line, shown(*v.text) + " is not a number (reading " + what + ")");
  const double d = std::strtod(c->c_str(), nullptr);
  if (std::isinf(d)) fail(v.line, shown(*v.text) + " is too large (reading " + what + ")");
  return d;
}

std::int32_t list_reader::to_int(const value& v, const std::string& what) const {
  if (!v.text) fail(v.line, "no value given for " + what);
  const std::string& t = *v.text;
  std::size_t k = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  bool ok = k < t.size();
  for (std::size_t m = k; m < t.size(); ++m) ok = ok && is_digit(t[m]);
  if (!ok) fail(v.line, shown(t) + " is not a whole number (reading " + what + ")");
  errno = 0;
  const long long n = std::strtoll(t.c_str(), nullptr, 10);
  if (errno == ERANGE || n < INT32_MIN || n > INT32_MAX)
    fail(v.line, shown(t) + " is outside the 32-bit range (reading " + what + ")");
  return std::int32_t(n);
}

window_record make_window(float south, float north, float west, float east,
                          const std::string& file, int line) {
  // Only whole degrees count: each bound is truncated toward zero.
  auto whole = [&](float v, const char* name) {
    if (!(std::fabs(v) < 1.0e6f))
      throw file_error(file, "line " + std::to_string(line) + ": window bound " + name +
                                 " is far outside the domain");
    return int(std::trunc(v));
  };
  const int s = whole(south, "south"), n = whole(north, "north");
  const int w = whole(west, "west"), e = whole(east, "east");
  if (w < 121 || e > 160 || s < 21 || n > 60 || w > e || s > n) {
    std::ostringstream m;
    m << "line " << line << ": window " << s << " " << n << " " << w << " " << e
      << " (S N W E, whole degrees) must satisfy 121 <= W <= E <= 160 and 21 <= S <= N <= 60";
    throw file_error(file, m.str());
  }
  // The cell counts, computed in single precision and rounded half away from
  // zero; for whole degrees each quotient lies within 1e-4 of 20 x the
  // difference, so the rounding gives the exact counts.
  auto cells = [](float degrees) { return std::int32_t(std::lround(degrees / spacing)); };
  window_record r;
  r.iw = r.nbw = cells(float(w) - 120.0f);
  r.ie = cells(float(e) - 120.0f);
  r.js = r.nbs = cells(float(s) - 20.0f);
  r.jn = cells(float(n) - 20.0f);
  r.nbe = cells(160.0f - float(e));
  r.nbn = cells(60.0f - float(n));
  r.ncol = cells(float(e - w)) + 1;
  return r;
}

void parse_control(std::string_view text, const std::string& file, model_state& s) {
  list_reader in(text, file);
  for (int k = 1; k <= 6; ++k) in.skip_line("heading line " + std::to_string(k));

  const int wline = in.line_number();
  const auto b = in.read(4, "the window bounds");
  const float south = in.to_single(b[0], "the south bound of the window");
  const float north = in.to_single(b[1], "the north bound of the window");
  const float west = in.to_single(b[2], "the west bound of the window");
  const float east = in.to_single(b[3], "the east bound of the window");
  s.window = make_window(south, north, west, east, file, wline);

  in.skip_line("the line after the window bounds");
  in.skip_line("the second line after the window bounds");

  const auto cv = in.read(1, "the number of subfaults");
  const std::int32_t nflt = in.to_int(cv[0], "the number of subfaults");
  if (nflt > max_subfaults)
    throw file_error(file, "line " + std::to_string(cv[0].line) + ": " + std::to_string(nflt) +
                               " subfaults given; at most " + std::to_string(max_subfaults) +
                               " are allowed");
  s.nflt = nflt;
  s.srcpr.assign(std::size_t(std::max(nflt, 0)), subfault{});

  for (std::int32_t k = 0; k < nflt; ++k) {
    const std::string what = "subfault " + std::to_string(k + 1);
    const int first = in.line_number();
    const auto v = in.read(10, what);
    for (int c = 0; c < 10; ++c) {
      const double x = in.to_double(v[std::size_t(c)], what);
      // Depth, strike, dip, length, width and slip enter the source in single
      // precision: a value beyond that range has no single-precision form.
      const bool single = c == col_depth || c == col_strike || c == col_dip || c == col_length ||
                          c == col_width || c == col_slip;
      if (single && std::fabs(x) > double(FLT_MAX))
        throw file_error(file, "line " + std::to_string(v[std::size_t(c)].line) + ": " +
                                   shown(*v[std::size_t(c)].text) +
                                   " is too large for a single-precision value (reading " + what + ")");
      s.srcpr[std::size_t(k)][std::size_t(c)] = x;
    }

    const subfault& f = s.srcpr[std::size_t(k)];
    // A reference point off the globe has no place on the plane the source
    // projects the cells to; its distances would not even fit the single-
    // precision plane coordinates.
    if (!(std::fabs(f[col_lat]) <= 90.0) || !(std::fabs(f[col_lon]) <= 360.0)) {
      std::ostringstream m;
      m << "line " << first << ": " << what << " has its reference point off the globe (latitude "
        << f[col_lat] << ", longitude " << f[col_lon] << "; at most 90 and 360 in magnitude)";
      throw file_error(file, m.str());
    }
    // The dislocation solution holds in a half-space below the sea floor: a
    // fault that reaches above it has no meaning there.
    const double lower = f[col_depth] + f[col_width] * std::sin(f[col_dip] * 0.017453292519943295);
    if (f[col_depth] < 0.0 || lower < 0.0) {
      std::ostringstream m;
      m << "line " << first << ": " << what << " reaches above the sea floor (upper edge at "
        << f[col_depth] << " m depth, lower edge at " << lower << " m)";
      throw file_error(file, m.str());
    }
  }
}

namespace {

// Largest control file read: a table of 5780 subfault lines with long
// comments stays far below it.  The bound keeps a runaway input (a huge file
// or a link to an endless one) from filling the memory; the reader holds
// every line as a string, several times the size of the text for short lines.
constexpr std::size_t max_control_bytes = std::size_t(8) << 20;

}  // namespace

void read_control(const std::filesystem::path& file, model_state& s) {
  const std::string name = file.filename().string();
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } in{open_regular(file, name)};
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw file_error(name, std::string("read error: ") + std::strerror(errno));
    }
    if (text.size() + std::size_t(n) > max_control_bytes)
      throw file_error(name, "larger than " + std::to_string(max_control_bytes >> 20) +
                                 " MiB: not a control file");
    text.append(buf, std::size_t(n));
  }
  parse_control(text, name, s);
}

}  // namespace driver
