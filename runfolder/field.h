// The 9-character field of the grid files: every value of topo.dat, of the
// snapshots and of height-max.dat is written here and read back here.
//
// Writing: the value right-justified in 9 characters with 3 decimals, the
// exact binary value rounded to the nearest thousandth (ties to even), a
// minus sign kept on values that round to zero, "NaN", " Infinity",
// "-Infinity", and nine asterisks when the number does not fit.
//
// Reading: a field is kept as whole thousandths (int32).  Every finite field
// has exactly three decimals, so two fields hold the same number exactly when
// their thousandths are equal; the sign of "-0.000" is not kept.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

namespace runfolder {

inline constexpr int field_width = 9;

// Writes v right-justified into out[0..width) with `decimals` decimals, the
// way a Fortran Fw.d edit descriptor does (see above for the special values).
void format_fixed(char* out, int width, int decimals, double v);

// The grid field: format_fixed(out, 9, 3, v), with a fast exact path for
// the values that fit.
void format_f93(char* out, double v);

// Special field values, kept apart from every finite thousandth (finite
// fields span at most -9999.999 .. 99999.999, i.e. +-1e8 thousandths).
inline constexpr std::int32_t milli_nan = std::numeric_limits<std::int32_t>::min();           // "NaN"
inline constexpr std::int32_t milli_pos_inf = std::numeric_limits<std::int32_t>::max();       // "Infinity"
inline constexpr std::int32_t milli_neg_inf = std::numeric_limits<std::int32_t>::min() + 1;   // "-Infinity"
inline constexpr std::int32_t milli_overflow = std::numeric_limits<std::int32_t>::min() + 2;  // "*********"

inline bool is_finite(std::int32_t m) {
  return m != milli_nan && m != milli_pos_inf && m != milli_neg_inf && m != milli_overflow;
}

// The value of a field in its own unit; NaN for NaN or overflow.
double to_value(std::int32_t m);

// Parses one 9-character field ("   -0.441", "*********", "      NaN",
// " Infinity", "-Infinity"; blanks around the number are allowed, at most
// three decimals).  Returns false when the text is not a number.
bool parse_field(std::string_view field, std::int32_t& milli);

}  // namespace runfolder
