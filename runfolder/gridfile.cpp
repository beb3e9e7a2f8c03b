/*
 * Reads grid files into whole thousandths, and writes output files so that a failed write does not
 * leave a partial result under the final name. parse_grid demands the shape the window gives, and
 * read_grid feeds it a whole file. read_cells fetches single fields by computed offset when the
 * file size fits that shape, and otherwise goes through read_grid, whose errors say what is wrong.
 * For output, write_file takes an out_file through create, write and close before it renames the
 * result.
 */
#include "runfolder/gridfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errors.h"
#include "runfolder/input_file.h"

namespace runfolder {

namespace fs = std::filesystem;
using base::file_error;

namespace {

// Largest grid file read: the whole domain as a window is 801 lines of 7211
// characters, under 6 MiB.
constexpr std::size_t max_grid_bytes = std::size_t(64) << 20;

std::string quoted(std::string_view s) {
  std::string q = "'";
  for (char ch : s) q += (static_cast<unsigned char>(ch) < 32 ? '?' : ch);
  return q + "'";
}

bool blank_line(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// Next line of text (without its LF and a CR before it); false at the end.
bool next_line(std::string_view& rest, std::string_view& line) {
  // A last line without LF is still returned, while an LF at the very end adds no empty line after
  // it.
  if (rest.empty()) return false;
  const std::size_t nl = rest.find('\n');
  line = rest.substr(0, nl);
  rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

}  // namespace

grid parse_grid(std::string_view text, const std::string& name, const window& w) {
  grid g;
  g.ncol = w.ncol;
  g.nrow = w.nrow;
  g.milli.resize(std::size_t(g.ncol) * std::size_t(g.nrow));
  const std::size_t width = std::size_t(g.ncol) * field_width;
  std::string_view rest = text, line;
  for (int r = 0; r < g.nrow; ++r) {
    if (!next_line(rest, line))
      throw file_error(name, "has " + std::to_string(r) + " lines, expected " + std::to_string(g.nrow) +
                                 " (one per row of the window " + describe(w) + ")");
    if (line.size() != width)
      throw file_error(name, "line " + std::to_string(r + 1) + " has " + std::to_string(line.size()) +
                                 " characters, expected " + std::to_string(width) + " (" + std::to_string(g.ncol) +
                                 " fields of 9)");
    std::int32_t* out = g.milli.data() + std::size_t(r) * std::size_t(g.ncol);
    for (int c = 0; c < g.ncol; ++c) {
      const std::string_view f = line.substr(std::size_t(c) * field_width, field_width);
      if (!parse_field(f, out[c]))
        throw file_error(name, "line " + std::to_string(r + 1) + ", field " + std::to_string(c + 1) + ": " +
                                   quoted(f) + " is not a number");
    }
  }
  while (next_line(rest, line))
    if (!blank_line(line))
      throw file_error(name, "has more than the " + std::to_string(g.nrow) + " lines of the window");
  return g;
}

grid read_grid(const fs::path& file, const window& w) {
  const std::string name = file.string();
  return parse_grid(read_text(file, name, max_grid_bytes, "a grid file"), name, w);
}

// Rows and columns in cells count from zero and must lie in the window, as the offsets come
// straight from them. With 3 columns and 2 rows, a row is 27 characters; a file of 58 bytes then
// has lines of 29 with CR LF, and cell (1, 2) starts at 29 + 18 = 47.
std::vector<std::int32_t> read_cells(const fs::path& file, const window& w,
                                     const std::vector<std::pair<int, int>>& cells) {
  const std::size_t width = std::size_t(w.ncol) * field_width, rows = std::size_t(w.nrow);
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  std::size_t line = 0;
  // Only the size is judged here; the loop below confirms the line end of each row it touches. A
  // file lacking just its final LF matches neither size and is read whole.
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
  if (fd < 0) throw file_error(file.string(), std::string("cannot open for reading: ") + std::strerror(errno));
  bool fallback = false;
  for (std::size_t k = 0; k < cells.size() && !fallback; ++k) {
    const auto [r, c] = cells[k];
    char field[9], end[2];
    const off_t row = off_t(r) * off_t(line);
    // end receives one character for LF or two for CR LF, with the LF last in both cases; anything
    // else there means the rows do not lie at the computed offsets.
    const bool ok = ::pread(fd, field, 9, row + off_t(c) * 9) == 9 &&
                    ::pread(fd, end, line - width, row + off_t(width)) == ssize_t(line - width) &&
                    end[line - width - 1] == '\n' && (line == width + 1 || end[0] == '\r');
    if (!ok || !parse_field(std::string_view(field, 9), out[k])) fallback = true;
  }
  ::close(fd);
  // One failed cell discards the values read so far: read_grid either supplies them all again or
  // throws.
  if (fallback) {
    const grid g = read_grid(file, w);
    for (std::size_t k = 0; k < cells.size(); ++k) out[k] = g.at(cells[k].first, cells[k].second);
  }
  return out;
}

out_file::out_file(const std::filesystem::path& path) : name_(path.filename().string()) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) throw file_error(name_, std::string("cannot create: ") + std::strerror(errno));
}

out_file::~out_file() {
  if (fd_ >= 0) ::close(fd_);
}

void out_file::write(std::string_view bytes) {
  // A call may take only part of the bytes, so the loop drops what was written and goes on; one
  // interrupted by a signal is repeated.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw file_error(name_, std::string("write failed: ") + std::strerror(errno));
    }
    bytes.remove_prefix(std::size_t(n));
  }
}

void out_file::close() {
  // Cleared first so that the destructor does not close the same number again when this throws; by
  // then it could belong to another open file.
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0)
    throw file_error(name_, std::string("close failed: ") + std::strerror(errno));
}

void write_file(const fs::path& path, std::string_view bytes) {
  // The part file sits beside the target, so the rename stays within one directory and replaces an
  // existing target in one step.
  fs::path part = path;
  part += ".part";
  try {
    out_file f(part);
    f.write(bytes);
    f.close();
  } catch (const file_error& e) {
    std::error_code ec;
    fs::remove(part, ec);
    // The message without the name of the .part file in front.
    throw file_error(path.string(), std::string(e.what()).substr(e.file.size() + 2));
  }
  std::error_code ec;
  fs::rename(part, path, ec);
  if (ec) {
    fs::remove(part, ec);
    throw file_error(path.string(), "cannot move the finished file into place: " + ec.message());
  }
}

}  // namespace runfolder
