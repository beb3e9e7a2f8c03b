// The error type of the ensemble layer: what() starts with the file (or the
// scenario) at fault, so the command line prints it as it is.
#pragma once

#include <stdexcept>

namespace ensemble {

struct error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace ensemble
