#include "tools/convert/common.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace convert {

void fail(const std::string& file, const std::string& message) { throw error(file + ": " + message); }

void fail(const std::string& file, int line, const std::string& message) {
  throw error(file + ":" + std::to_string(line) + ": " + message);
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t k = 0;
  while (k < line.size()) {
    while (k < line.size() && (line[k] == ' ' || line[k] == '\t' || line[k] == ',' || line[k] == '\r')) ++k;
    const std::size_t start = k;
    while (k < line.size() && line[k] != ' ' && line[k] != '\t' && line[k] != ',' && line[k] != '\r') ++k;
    if (k > start) out.push_back(line.substr(start, k - start));
  }
  return out;
}

std::string printable(std::string_view text, std::size_t max) {
  std::string out;
  for (std::size_t k = 0; k < text.size() && k < max; ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    out += (c >= 32 && c < 127) ? char(c) : '?';
  }
  if (text.size() > max) out += "...";
  return out;
}

std::string show(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

window parse_window(const std::vector<std::string_view>& texts, const std::string& where) {
  if (texts.size() < 4) fail(where, "the window needs four numbers S N W E (whole degrees)");
  static const char* names[4] = {"south", "north", "west", "east"};
  int v[4];
  for (int k = 0; k < 4; ++k) {
    const auto d = parse_number(texts[std::size_t(k)]);
    if (!d || !std::isfinite(*d) || *d != std::trunc(*d) || std::fabs(*d) > 1000)
      fail(where, std::string("the ") + names[k] + " bound of the window '" + printable(texts[std::size_t(k)]) +
                      "' is not a whole number of degrees");
    v[k] = int(*d);
  }
  return runfolder::window_of(v[0], v[1], v[2], v[3], where, 0);
}

}  // namespace convert
