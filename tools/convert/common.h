// Shared pieces of the data converters: the error type, number parsing, and
// the window and domain of the run-folder library.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/state.h"
#include "runfolder/number.h"
#include "runfolder/window.h"

namespace convert {

// A failure in a file (or a command-line value).  what() starts with the file
// name, so the command-line tools print it as it is.
struct error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& file, const std::string& message);
[[noreturn]] void fail(const std::string& file, int line, const std::string& message);

// A whole token as a finite or non-finite double: the project's one number
// token (runfolder/number.h).
using runfolder::parse_number;

// Splits a line at blanks, tabs and commas; empty tokens are dropped.
std::vector<std::string_view> split_fields(std::string_view line);

// Text from a file made fit for a message: control and non-ASCII bytes as
// '?', cut to `max` characters with "...".
std::string printable(std::string_view text, std::size_t max = 60);

// Compact text of a number for messages (up to 10 significant digits).
std::string show(double v);

// The output window, the domain's cell centres and km per degree: those of
// the run-folder library.
using window = runfolder::window;
using runfolder::describe;
using runfolder::domain_lat;
using runfolder::domain_lon;
inline constexpr int domain_cells = base::ncells;

// Reads the window from four texts S N W E (whole degrees); `where` names
// their origin in messages ("--window", "the window on the command line").
window parse_window(const std::vector<std::string_view>& texts, const std::string& where);

}  // namespace convert
