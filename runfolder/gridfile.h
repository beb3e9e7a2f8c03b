// The text grids of a run folder (topo.dat, height.t-NNNN.dat,
// height-max.dat): one line per row of the window from north to south, each
// line one 9-character field per column from west to east (field.h) and CR LF.
// Readers accept LF alone too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/state.h"
#include "runfolder/field.h"
#include "runfolder/window.h"

namespace runfolder {

// A grid file read back: the thousandths of every field, row-major, row 0 the
// northernmost (the first line of the file), column 0 the westernmost.
struct grid {
  int ncol = 0, nrow = 0;
  std::vector<std::int32_t> milli;
  std::int32_t at(int r, int c) const { return milli[std::size_t(r) * std::size_t(ncol) + std::size_t(c)]; }
  double value(int r, int c) const { return to_value(at(r, c)); }
};

// Parses grid text already in memory and checks its shape against the window
// (`name` is used in messages).  Errors throw base::file_error naming the
// file, the line and the field.
grid parse_grid(std::string_view text, const std::string& name, const window& w);

// Reads a whole grid file (named as given in messages).
grid read_grid(const std::filesystem::path& file, const window& w);

// Reads only the fields at the given cells (row, column) of a grid file, by
// their fixed offsets when the file has the exact size of a CR LF (or LF)
// grid of the window, otherwise through a full read (which names any fault).
std::vector<std::int32_t> read_cells(const std::filesystem::path& file, const window& w,
                                     const std::vector<std::pair<int, int>>& cells);

// Text of a grid file of nrow lines of ncol fields into `text` (every byte
// of it written, so a buffer kept from the last grid of the same shape is
// reused as it is): `value(r, c)` for line r (0 the northernmost row) and
// column c (0 the westernmost).
// The bytes of one line of ncol fields.
inline std::size_t grid_line_bytes(int ncol) { return std::size_t(ncol) * field_width + 2; }

// One line of ncol fields, `value(c)` for column c, into p (grid_line_bytes):
// line r of a grid's text starts r lines in, so the lines may be written in
// any order, or by several threads at once.
template <class Value>
void fill_grid_line(char* p, int ncol, Value value) {
  for (int c = 0; c < ncol; ++c, p += field_width) format_f93(p, double(value(c)));
  p[0] = '\r';
  p[1] = '\n';
}

template <class Value>
void fill_grid_text(std::string& text, int nrow, int ncol, Value value) {
  const std::size_t line = grid_line_bytes(ncol);
  text.resize(line * std::size_t(nrow));
  for (int r = 0; r < nrow; ++r)
    fill_grid_line(text.data() + std::size_t(r) * line, ncol, [&](int c) { return value(r, c); });
}

template <class Value>
std::string grid_text(int nrow, int ncol, Value value) {
  std::string text;
  fill_grid_text(text, nrow, ncol, value);
  return text;
}

// The same for the window: rows jn..js of columns iw..ie, `value(i, j)` per
// cell (i, j the domain column and row).
template <class Value>
void fill_grid_text(std::string& text, const base::window& w, Value value) {
  fill_grid_text(text, w.nrow, w.ncol, [&](int r, int c) { return value(w.iw + c, w.jn - r); });
}

template <class Value>
std::string grid_text(const base::window& w, Value value) {
  std::string text;
  fill_grid_text(text, w, value);
  return text;
}

// The grid a grid file of the window's values `value(i, j)` would read back
// as (each value rounded to its field and read again), without the file.
template <class Value>
grid grid_of(const base::window& w, Value value) {
  grid g;
  g.ncol = w.ncol;
  g.nrow = w.nrow;
  g.milli.resize(w.cells());
  char field[field_width];
  for (int r = 0; r < w.nrow; ++r)
    for (int c = 0; c < w.ncol; ++c) {
      format_f93(field, double(value(w.iw + c, w.jn - r)));
      parse_field(std::string_view(field, field_width), g.milli[std::size_t(r) * std::size_t(w.ncol) + std::size_t(c)]);
    }
  return g;
}

// An output file opened for writing (created or truncated).  Every failure of
// open, write or close throws base::file_error naming the file by its last
// path component.
class out_file {
 public:
  explicit out_file(const std::filesystem::path& path);
  out_file(const out_file&) = delete;
  out_file& operator=(const out_file&) = delete;
  ~out_file();
  void write(std::string_view bytes);
  void close();

 private:
  std::string name_;
  int fd_ = -1;
};

// Writes `bytes` as the file `path`: first into `path`.part beside it, which
// then replaces `path` in one rename, so a failed write (a full disk) leaves
// any earlier file of that name whole.  Failures throw base::file_error
// naming `path` as given.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace runfolder
