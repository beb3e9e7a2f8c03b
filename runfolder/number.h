// The number token of every text format and command line of the project
// but cntl.txt (whose list rules are list_reader's): the whole token is a
// decimal number, with or without an exponent, an optional sign ('+' or
// '-', not both), or "nan" / "inf" / "infinity".  No blanks, no hexadecimal,
// nothing after the number; the same in every locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runfolder {

// The token's value; nothing when the token is not a number.
std::optional<double> parse_number(std::string_view token);

// The same for finite values only: nothing for "nan", "inf" and for numbers
// beyond the double range.
std::optional<double> parse_finite(std::string_view token);
// The same into v (left as it was when the token is not a finite number).
bool parse_finite(const std::string& token, double& v);

}  // namespace runfolder
