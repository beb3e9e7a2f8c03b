// The error of the relief readers and the converters, and the text helpers
// their messages and their text formats share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace convert {

// A failure in a file (or a command-line value).  what() starts with the file
// name, so the command-line tools print it as it is; being a file error, it
// also ends a simulator run that reads the file with status 2.
struct error : base::file_error {
  using base::file_error::file_error;
};

[[noreturn]] void fail(const std::string& file, const std::string& message);
[[noreturn]] void fail(const std::string& file, int line, const std::string& message);

// Splits a line at blanks, tabs and commas; empty tokens are dropped.
std::vector<std::string_view> split_fields(std::string_view line);

// Text from a file made fit for a message: control and non-ASCII bytes as
// '?', cut to `max` characters with "...".
std::string printable(std::string_view text, std::size_t max = 60);

// Compact text of a number for messages (up to 10 significant digits).
std::string show(double v);

}  // namespace convert
