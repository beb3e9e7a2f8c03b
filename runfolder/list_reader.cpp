#include "runfolder/list_reader.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "base/errors.h"

namespace runfolder {

using base::file_error;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }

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

std::string list_reader::shown(std::string_view t) {
  const bool cut = t.size() > 40;
  std::string r(1, '\'');
  r.append(t.substr(0, 40));
  r.append(cut ? "...'" : "'");
  return r;
}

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

}  // namespace runfolder
