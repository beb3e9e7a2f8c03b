// Plain-text grids of the window: one line per row from north to south, each
// value in a 9-character field with 3 decimals, every line ending in CR LF.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "driver/state.h"

namespace output {

// Writes v right-justified into out[0..width) with `decimals` decimals, the
// way a Fortran Fw.d edit descriptor does: the exact binary value rounded
// (ties to even), a minus sign kept on values that round to zero, NaN,
// Infinity / -Infinity, and `width` asterisks when the number does not fit.
void format_fixed(char* out, int width, int decimals, double v);

// The grid field: format_fixed(out, 9, 3, v), with a fast exact path for
// the values that fit.
void format_f93(char* out, double v);

// The row format text "(NNNNf9.3) " for ncol values per line.
std::string row_format(int ncol);

// "height.t-NNNN.dat" for step it.
std::string snapshot_name(int it);

// Text of a grid file: rows jn..js of columns iw..ie, `value(i, j)` per cell.
template <class Value>
std::string grid_text(const driver::window_record& w, Value value) {
  const std::size_t line = std::size_t(w.ncol) * 9 + 2;
  std::string text(line * std::size_t(w.jn - w.js + 1), ' ');
  char* p = text.data();
  for (int j = w.jn; j >= w.js; --j) {
    for (int i = w.iw; i <= w.ie; ++i, p += 9) format_f93(p, double(value(i, j)));
    *p++ = '\r';
    *p++ = '\n';
  }
  return text;
}

// An output file opened for writing (created or truncated).  Every failure of
// open, write or close throws driver::file_error naming the file.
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

// The writes of a run, in the order the driver performs them.
void write_initial(const std::filesystem::path& dir, const driver::model_state& s);
void write_maximum(const std::filesystem::path& dir, const driver::model_state& s);

}  // namespace output
