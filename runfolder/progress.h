// The progress line a run prints on its console after every step:
//   "T(s): 6000.0 max height:     1.124" CR LF, 36 bytes:
// "T(s):", the model time in 7 characters with one decimal, a blank,
// "max height:", and the largest surface height so far over the whole
// domain in 10 characters with three decimals (format_fixed, field.h).
// Written by the simulator and read back by the ensemble (the end of a
// scenario's console log), both here.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace runfolder {

inline constexpr std::size_t progress_line_bytes = 36;

// Writes the line of step `it` (model time it seconds) and height `hmax`
// into out[0..36).
void progress_line(char* out, int it, double hmax);

struct progress {
  double time_s = 0, max_height_m = 0;
};

// The time and height of a progress line (without its line end; a CR at
// the end is allowed).  Blanks before the words and numbers may vary, as in
// the console of a stand-in simulator; anything after the height makes it
// no progress line: nothing then.
std::optional<progress> parse_progress_line(std::string_view line);

}  // namespace runfolder
