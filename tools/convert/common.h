// Shared pieces of the data converters: the error type, number parsing, the
// fixed computational domain and the output window.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace convert {

// A failure in a file (or a command-line value).  what() starts with the file
// name, so the command-line tools print it as it is.
struct error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& file, const std::string& message);
[[noreturn]] void fail(const std::string& file, int line, const std::string& message);

// A whole token as a finite or non-finite double ("nan", "inf" accepted);
// nothing if the token is not a number.
std::optional<double> parse_number(std::string_view token);

// Splits a line at blanks, tabs and commas; empty tokens are dropped.
std::vector<std::string_view> split_fields(std::string_view line);

// Text from a file made fit for a message: control and non-ASCII bytes as
// '?', cut to `max` characters with "...".
std::string printable(std::string_view text, std::size_t max = 60);

// Compact text of a number for messages (up to 10 significant digits).
std::string show(double v);

// Writes `size` bytes as the file `path`: first as `path`.part, renamed when
// complete.  Failures name the path and the cause (the errno of the call
// that failed); the partial file is removed.
void write_file_atomically(const std::string& path, const void* data, std::size_t size);

// The fixed domain: 800 x 800 cells of 0.05 degree; cell (i, j), 1-based, is
// centred at lon 120 + 0.05 i, lat 20 + 0.05 j.
inline constexpr int domain_cells = 800;
inline double domain_lon(int i) { return (2400.0 + i) / 20.0; }
inline double domain_lat(int j) { return (400.0 + j) / 20.0; }

// The output window "S N W E" in whole degrees, as the simulator accepts it:
// 121 <= W <= E <= 160, 21 <= S <= N <= 60.  Its grid is 0.05 degree with
// 20 (E - W) + 1 columns and 20 (N - S) + 1 rows.
struct window {
  int s = 0, n = 0, w = 0, e = 0;
  int ncol() const { return 20 * (e - w) + 1; }
  int nrow() const { return 20 * (n - s) + 1; }
  bool operator==(const window&) const = default;
};

// Reads the window from four texts; `where` names their origin in messages
// ("command line", "cntl.txt:7").
window parse_window(const std::vector<std::string_view>& texts, const std::string& where);

std::string describe(const window& w);  // "30-45 N, 130-150 E"

}  // namespace convert
