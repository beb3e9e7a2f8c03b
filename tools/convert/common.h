// Shared pieces of the data converters: the error type and text helpers
// (netcdf/error.h, shared with the relief readers), number parsing, and the
// window and domain of the run-folder library.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/state.h"
#include "netcdf/error.h"
#include "runfolder/number.h"
#include "runfolder/window.h"

namespace convert {

// A whole token as a finite or non-finite double: the project's one number
// token (runfolder/number.h).
using runfolder::parse_number;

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
