// Numbers of a control file, read by the conventions of list-directed input:
// blanks, tabs, commas or line ends separate them; a read of K numbers
// continues onto the next lines until it has K and then drops the rest of its
// last line; exponents may be written with E, D or Q; r*x repeats x r times;
// two commas with nothing between them leave a value unset; a slash ends the
// read.  The simulator reads cntl.txt with it, and so does every other
// program that reads a control file, so they all agree on what it says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runfolder {

// Reads numbers from the text of a control file with the rules above.  Every
// error throws base::file_error naming the file, the line and the offending
// text.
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

  // Shows a value in a message without flooding it: quoted, cut at 40
  // characters.
  static std::string shown(std::string_view t);

 private:
  [[noreturn]] void fail(int line, const std::string& msg) const;
  std::string file_;
  std::vector<std::string> lines_;
  std::size_t next_ = 0;  // index of the next unread line
};

}  // namespace runfolder
