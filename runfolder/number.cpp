#include "runfolder/number.h"

#include <charconv>
#include <cmath>

namespace runfolder {

std::optional<double> parse_number(std::string_view token) {
  // from_chars reads plain decimal and exponent notation, "nan" and "inf",
  // and a leading '-' but not a '+'.
  if (token.starts_with('+')) {
    token.remove_prefix(1);
    if (token.starts_with('-')) return std::nullopt;
  }
  double v = 0;
  const auto r = std::from_chars(token.data(), token.data() + token.size(), v);
  if (r.ec != std::errc() || r.ptr != token.data() + token.size()) return std::nullopt;
  return v;
}

std::optional<double> parse_finite(std::string_view token) {
  const auto v = parse_number(token);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

bool parse_finite(const std::string& token, double& v) {
  const auto x = parse_finite(std::string_view(token));
  if (x) v = *x;
  return bool(x);
}

}  // namespace runfolder
