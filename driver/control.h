// The control file cntl.txt: the window of the domain that the source acts
// on and the output shows, and the table of subfaults.
//
// Layout: six ignored lines, the window line (S N W E, degrees), two ignored
// lines, the subfault count, then one ten-number record per subfault.
// Numbers follow the conventions of list-directed input: blanks, tabs,
// commas or line ends separate them; a read of K numbers continues onto the
// next lines until it has K and then drops the rest of its last line;
// exponents may be written with E, D or Q; r*x repeats x r times; two commas
// with nothing between them leave a value unset; a slash ends the read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/state.h"

namespace driver {

// Reads numbers from the text of a control file with the rules above.  Every
// error throws file_error naming the file, the line and the offending text.
class list_reader {
 public:
  list_reader(std::string_view text, std::string file);

  // Consumes one line, whatever it holds; fails at the end of the file.
  void skip_line(const std::string& what);

  // One value of a read: absent when left empty (",,", "r*") or cut by "/".
  struct value {
    std::optional<std::string> text;
    int line = 0;
  };
  // Takes the next k values, continuing onto following lines; the rest of the
  // line holding the k-th value is dropped.
  std::vector<value> read(int k, const std::string& what);

  // Conversions of one value, with the grammar of the number kinds.
  float to_single(const value& v, const std::string& what) const;
  double to_double(const value& v, const std::string& what) const;
  std::int32_t to_int(const value& v, const std::string& what) const;

  int line_number() const { return next_ + 1; }  // 1-based line of the next read

 private:
  [[noreturn]] void fail(int line, const std::string& msg) const;
  std::string file_;
  std::vector<std::string> lines_;
  std::size_t next_ = 0;  // index of the next unread line
};

// Window record from the four bounds in degrees, as read (single values,
// truncated here toward zero to whole degrees).  Throws file_error naming
// `file` when the window leaves the domain 121-160 E, 21-60 N or is empty.
window_record make_window(float south, float north, float west, float east,
                          const std::string& file, int line);

// Parses a whole control file into s.window, s.nflt and s.srcpr.
void parse_control(std::string_view text, const std::string& file, model_state& s);

// Reads cntl.txt (opened read-only) and parses it.
void read_control(const std::filesystem::path& file, model_state& s);

}  // namespace driver
