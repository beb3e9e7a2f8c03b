#include "runfolder/field.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace runfolder {

namespace {

// "000" .. "999": the decimals of a grid field.
struct digits3 {
  char c[3];
};

constexpr std::array<digits3, 1000> make_three_digits() {
  std::array<digits3, 1000> t{};
  for (int k = 0; k < 1000; ++k) t[std::size_t(k)] = {{char('0' + k / 100), char('0' + k / 10 % 10), char('0' + k % 10)}};
  return t;
}

constexpr std::array<digits3, 1000> three_digits = make_three_digits();

}  // namespace

void format_f93(char* out, double v) {
  // Fast exact path for the values that fit the field.  v = m 2^(e - 1075)
  // with a 53-bit m, so v x 1000 = (1000 m) / 2^(1075 - e): an integer
  // quotient with the remainder deciding the rounding (ties to even), the
  // same exactly rounded result the general formatter gives.
  const double a = std::fabs(v);
  if (!(a < 100000.0)) {
    format_fixed(out, 9, 3, v);
    return;
  }
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  // The signs of a wave field and the rounding direction of its values
  // change from cell to cell at random: both are chosen without a branch,
  // which the processor could only guess.
  const int e = int((bits >> 52) & 0x7ff);
  const int shift = 1075 - e;  // > 0 for |v| < 2^52; 1075 for zeros and subnormals
  std::uint64_t q = 0;
  if (shift < 64) {  // values below 2^-12, zeros and subnormals among them, round to 0.000
    const std::uint64_t prod = ((bits & 0xfffffffffffffull) | (1ull << 52)) * 1000u;  // < 2^63
    q = prod >> shift;
    const std::uint64_t rem = prod & ((1ull << shift) - 1), half = 1ull << (shift - 1);
    q += std::uint64_t(rem > half) | (std::uint64_t(rem == half) & q);  // ties to even
  }
  const bool neg = std::signbit(v);
  if (q >= (neg ? 10000000u : 100000000u)) {
    std::memset(out, '*', 9);
    return;
  }
  // The three decimals from a table, the point, then the integer part from
  // the right: one digit and the sign for most heights.
  std::memset(out, ' ', 9);
  std::uint32_t whole = std::uint32_t(q) / 1000u;
  std::memcpy(out + 6, three_digits[std::uint32_t(q) - whole * 1000u].c, 3);
  out[5] = '.';
  if (whole < 10u) {
    out[4] = char('0' + whole);
    out[3] = neg ? '-' : ' ';
    return;
  }
  char* p = out + 5;
  do {
    *--p = char('0' + whole % 10u);
    whole /= 10u;
  } while (whole != 0);
  if (neg) *--p = '-';
}

void format_fixed(char* out, int width, int decimals, double v) {
  char buf[400];
  std::size_t len;
  if (std::isnan(v)) {
    std::memcpy(buf, "NaN", 3);
    len = 3;
  } else if (std::isinf(v)) {
    len = v < 0 ? 9 : 8;
    std::memcpy(buf, v < 0 ? "-Infinity" : "Infinity", len);
  } else {
    // to_chars gives the exactly rounded decimal of the binary value.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    len = std::size_t(r.ptr - buf);
  }
  if (len > std::size_t(width)) {
    std::memset(out, '*', std::size_t(width));
    return;
  }
  const std::size_t pad = std::size_t(width) - len;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, buf, len);
}

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k]))) return false;
  return true;
}

}  // namespace

double to_value(std::int32_t m) {
  if (m == milli_nan || m == milli_overflow) return std::nan("");
  if (m == milli_pos_inf) return HUGE_VAL;
  if (m == milli_neg_inf) return -HUGE_VAL;
  return m / 1000.0;
}

bool parse_field(std::string_view field, std::int32_t& milli) {
  if (!field.empty() && field.find_first_not_of('*') == std::string_view::npos) {
    milli = milli_overflow;  // the value did not fit in the field
    return true;
  }
  std::string_view s = trim(field);
  if (s.empty()) return false;
  bool negative = false;
  std::string_view body = s;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (iequals(body, "NaN")) {
    milli = milli_nan;
    return true;
  }
  if (iequals(body, "Infinity") || iequals(body, "Inf")) {
    milli = negative ? milli_neg_inf : milli_pos_inf;
    return true;
  }
  // [digits][.digits], at most three decimals, at least one digit.
  std::int64_t whole = 0, frac = 0;
  int nwhole = 0, nfrac = 0;
  std::size_t k = 0;
  for (; k < body.size() && body[k] >= '0' && body[k] <= '9'; ++k, ++nwhole) {
    whole = whole * 10 + (body[k] - '0');
    if (whole > 1'000'000) return false;
  }
  if (k < body.size() && body[k] == '.') {
    for (++k; k < body.size() && body[k] >= '0' && body[k] <= '9'; ++k, ++nfrac) {
      if (nfrac == 3) return false;
      frac = frac * 10 + (body[k] - '0');
    }
  }
  if (k != body.size() || nwhole + nfrac == 0) return false;
  for (int d = nfrac; d < 3; ++d) frac *= 10;
  const std::int64_t v = whole * 1000 + frac;
  milli = static_cast<std::int32_t>(negative ? -v : v);
  return true;
}

}  // namespace runfolder
