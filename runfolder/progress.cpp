/*
 * Writes and parses the one-line progress report of time and maximum height. The writer uses fixed
 * columns, while the parser goes by labels and blanks and so tolerates other widths.
 */
#include "runfolder/progress.h"

#include <cstring>

#include "runfolder/field.h"
#include "runfolder/number.h"

namespace runfolder {

// Fills exactly 36 bytes, 5 + 7 + 1 + 11 + 10 + 2, with no terminating zero; out must have that
// room.
void progress_line(char* out, int it, double hmax) {
  std::memcpy(out, "T(s):", 5);
  format_fixed(out + 5, 7, 1, double(it));
  out[12] = ' ';
  std::memcpy(out + 13, "max height:", 11);
  format_fixed(out + 24, 10, 3, hmax);
  out[34] = '\r';
  out[35] = '\n';
}

namespace {

void skip_blanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// Leading blanks stay consumed even when the word does not match.
bool take(std::string_view& s, std::string_view word) {
  skip_blanks(s);
  if (!s.starts_with(word)) return false;
  s.remove_prefix(word.size());
  return true;
}

bool take_number(std::string_view& s, double& v) {
  skip_blanks(s);
  std::size_t n = 0;
  while (n < s.size() && s[n] != ' ' && s[n] != '\t') ++n;
  // An empty token fails here, while "nan" and "inf" are accepted.
  const auto x = parse_number(s.substr(0, n));
  if (!x) return false;
  v = *x;
  s.remove_prefix(n);
  return true;
}

}  // namespace

// Expects the LF already removed. Anything left after the second number, even a blank, rejects the
// line.
std::optional<progress> parse_progress_line(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  progress p;
  if (!take(line, "T(s):") || !take_number(line, p.time_s) || !take(line, "max height:") ||
      !take_number(line, p.max_height_m) || !line.empty())
    return std::nullopt;
  return p;
}

}  // namespace runfolder
