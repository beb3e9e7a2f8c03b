#include "viz/grid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace viz {

namespace fs = std::filesystem;

namespace {

std::string quoted(std::string_view s) {
  std::string q = "'";
  for (char ch : s) q += (static_cast<unsigned char>(ch) < 32 ? '?' : ch);
  return q + "'";
}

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

// Next line of text (without its LF and a CR before it); false at the end.
bool next_line(std::string_view& rest, std::string_view& line) {
  if (rest.empty()) return false;
  const std::size_t nl = rest.find('\n');
  line = rest.substr(0, nl);
  rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

}  // namespace

double to_value(std::int32_t m) {
  if (m == milli_nan) return std::nan("");
  if (m == milli_pos_inf) return HUGE_VAL;
  if (m == milli_neg_inf) return -HUGE_VAL;
  return m / 1000.0;
}

bool parse_field(std::string_view field, std::int32_t& milli) {
  if (!field.empty() && field.find_first_not_of('*') == std::string_view::npos) {
    milli = milli_nan;  // the value did not fit in the field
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

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw input_error(file.string() + ": cannot open: " + std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) throw input_error(file.string() + ": read failed");
  return std::move(ss).str();
}

window read_window(const fs::path& cntl) {
  const std::string text = read_file(cntl);
  std::string_view rest = text, line;
  for (int n = 1; n <= 7; ++n)
    if (!next_line(rest, line))
      throw input_error(cntl.string() + ": has " + std::to_string(n - 1) +
                        " lines; line 7 should hold the window 'S N W E'");
  int v[4];
  std::string_view s = line;
  for (int k = 0; k < 4; ++k) {
    const std::size_t start = s.find_first_not_of(" \t,");
    if (start == std::string_view::npos) s = {};
    else s.remove_prefix(start);
    const std::size_t end = std::min(s.find_first_of(" \t,"), s.size());
    const std::string token(s.substr(0, end));
    s.remove_prefix(end);
    double d = 0;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), d);
    if (token.empty() || r.ec != std::errc() || r.ptr != token.data() + token.size() || d != std::floor(d) ||
        std::fabs(d) > 360)
      throw input_error(cntl.string() + ": line 7: expected the window 'S N W E' in whole degrees, found " +
                        quoted(trim(line)));
    v[k] = static_cast<int>(d);
  }
  window w{v[0], v[1], v[2], v[3]};
  if (w.south >= w.north || w.west >= w.east || w.south < -90 || w.north > 90)
    throw input_error(cntl.string() + ": line 7: window " + quoted(trim(line)) +
                      " is empty or not on the globe (need S < N, W < E)");
  return w;
}

grid parse_grid(std::string_view text, const std::string& name, const window& w) {
  grid g;
  g.ncol = w.ncol();
  g.nrow = w.nrow();
  g.milli.resize(std::size_t(g.ncol) * std::size_t(g.nrow));
  const std::size_t width = std::size_t(g.ncol) * 9;
  std::string_view rest = text, line;
  for (int r = 0; r < g.nrow; ++r) {
    if (!next_line(rest, line))
      throw input_error(name + ": has " + std::to_string(r) + " lines, expected " + std::to_string(g.nrow) +
                        " (one per row of the window " + std::to_string(w.south) + "-" + std::to_string(w.north) +
                        " N " + std::to_string(w.west) + "-" + std::to_string(w.east) + " E)");
    if (line.size() != width)
      throw input_error(name + ": line " + std::to_string(r + 1) + " has " + std::to_string(line.size()) +
                        " characters, expected " + std::to_string(width) + " (" + std::to_string(g.ncol) +
                        " fields of 9)");
    std::int32_t* out = g.milli.data() + std::size_t(r) * std::size_t(g.ncol);
    for (int c = 0; c < g.ncol; ++c) {
      const std::string_view f = line.substr(std::size_t(c) * 9, 9);
      if (!parse_field(f, out[c]))
        throw input_error(name + ": line " + std::to_string(r + 1) + ", field " + std::to_string(c + 1) + ": " +
                          quoted(f) + " is not a number");
    }
  }
  while (next_line(rest, line))
    if (!trim(line).empty())
      throw input_error(name + ": has more than the " + std::to_string(g.nrow) + " lines of the window");
  return g;
}

grid read_grid(const fs::path& file, const window& w) { return parse_grid(read_file(file), file.string(), w); }

std::vector<std::int32_t> read_cells(const fs::path& file, const window& w,
                                     const std::vector<std::pair<int, int>>& cells) {
  const std::size_t width = std::size_t(w.ncol()) * 9, rows = std::size_t(w.nrow());
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  std::size_t line = 0;
  if (!ec && size == rows * (width + 2)) line = width + 2;
  else if (!ec && size == rows * (width + 1)) line = width + 1;
  std::vector<std::int32_t> out(cells.size());
  if (line == 0) {
    // Not the plain layout: read it whole, which names what is wrong.
    const grid g = read_grid(file, w);
    for (std::size_t k = 0; k < cells.size(); ++k) out[k] = g.at(cells[k].first, cells[k].second);
    return out;
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw input_error(file.string() + ": cannot open: " + std::strerror(errno));
  bool fallback = false;
  for (std::size_t k = 0; k < cells.size() && !fallback; ++k) {
    const auto [r, c] = cells[k];
    char field[9], end[2];
    const off_t row = off_t(r) * off_t(line);
    const bool ok = ::pread(fd, field, 9, row + off_t(c) * 9) == 9 &&
                    ::pread(fd, end, line - width, row + off_t(width)) == ssize_t(line - width) &&
                    end[line - width - 1] == '\n' && (line == width + 1 || end[0] == '\r');
    if (!ok || !parse_field(std::string_view(field, 9), out[k])) fallback = true;
  }
  ::close(fd);
  if (fallback) {
    const grid g = read_grid(file, w);
    for (std::size_t k = 0; k < cells.size(); ++k) out[k] = g.at(cells[k].first, cells[k].second);
  }
  return out;
}

std::vector<std::uint8_t> dry_cells(const grid& topo, const grid& values, double unit) {
  const int nc = topo.ncol, nr = topo.nrow;
  const std::size_t n = topo.milli.size();
  std::vector<std::uint8_t> dry(n, 0);
  std::vector<std::size_t> todo;
  for (std::size_t k = 0; k < n; ++k)
    if (matches_topo(topo.milli[k], values.milli[k])) {
      dry[k] = 1;
      todo.push_back(k);
    }
  // Surface (m) of a wet neighbour standing more than 0.1 m above the floor
  // `bed` (m) clears a candidate; a cleared cell is then wet for the others.
  auto wet_above = [&](std::size_t m, double bed) {
    if (dry[m]) return false;
    const std::int32_t t = topo.milli[m], v = values.milli[m];
    if (!is_sea(t) && v == t) return false;  // dry land
    const double h = to_value(v) * unit;
    return h > bed + 0.1;  // false for NaN
  };
  while (!todo.empty()) {
    const std::size_t k = todo.back();
    todo.pop_back();
    if (!dry[k]) continue;
    const int r = int(k / std::size_t(nc)), c = int(k % std::size_t(nc));
    const double bed = topo.milli[k];  // thousandths of km = metres
    const std::size_t nb[4] = {c > 0 ? k - 1 : k, c + 1 < nc ? k + 1 : k, r > 0 ? k - std::size_t(nc) : k,
                               r + 1 < nr ? k + std::size_t(nc) : k};
    bool wet = false;
    for (std::size_t m : nb)
      if (m != k && wet_above(m, bed)) wet = true;
    if (!wet) continue;
    dry[k] = 0;
    for (std::size_t m : nb)
      if (m != k && dry[m]) todo.push_back(m);
  }
  return dry;
}

std::vector<snapshot> list_snapshots(const fs::path& run_dir) {
  std::error_code ec;
  if (!fs::is_directory(run_dir, ec)) throw input_error(run_dir.string() + ": not a directory");
  std::vector<snapshot> out;
  for (const auto& e : fs::directory_iterator(run_dir, ec)) {
    const std::string n = e.path().filename().string();
    constexpr std::string_view pre = "height.t-", post = ".dat";
    if (n.size() < pre.size() + post.size() + 4 || !n.starts_with(pre) || !n.ends_with(post)) continue;
    const std::string_view digits = std::string_view(n).substr(pre.size(), n.size() - pre.size() - post.size());
    if (digits.size() > 8 || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    snapshot s;
    std::from_chars(digits.data(), digits.data() + digits.size(), s.seconds);
    s.file = e.path();
    out.push_back(std::move(s));
  }
  if (ec) throw input_error(run_dir.string() + ": cannot list: " + ec.message());
  if (out.empty()) throw input_error(run_dir.string() + ": no snapshot files (height.t-NNNN.dat)");
  std::sort(out.begin(), out.end(), [](const snapshot& a, const snapshot& b) { return a.seconds < b.seconds; });
  for (std::size_t k = 1; k < out.size(); ++k)
    if (out[k].seconds == out[k - 1].seconds)
      throw input_error(run_dir.string() + ": two snapshot files for t = " + std::to_string(out[k].seconds) +
                        " s: " + out[k - 1].file.filename().string() + ", " + out[k].file.filename().string());
  return out;
}

}  // namespace viz
