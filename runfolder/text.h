// Text helpers that the readers of the text formats share for their fields
// and messages (the .fsp reader here, the relief readers and converters
// above through netcdf/error.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace runfolder {

// Splits a line at blanks, tabs and commas; empty tokens are dropped.
std::vector<std::string_view> split_fields(std::string_view line);

// Text from a file made fit for a message: control and non-ASCII bytes as
// '?', cut to `max` characters with "...".
std::string printable(std::string_view text, std::size_t max = 60);

// Compact text of a number for messages (up to 10 significant digits).
std::string show(double v);

}  // namespace runfolder
