// The bathymetry record seafloor.topo and the initial state built from it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "base/state.h"

namespace driver {

// Opens seafloor.topo read-only; a missing or unreadable file throws
// file_error naming it (nothing is created).
std::unique_ptr<std::FILE, int (*)(std::FILE*)> open_bathymetry(const std::filesystem::path& file);

// Reads the length-framed record from an open file into cfg.htmp.  Throws
// file_error naming `name` when the record holds fewer than 1,000,000 values.
void read_bathymetry(std::FILE* f, const std::string& name, base::model_config& cfg);

// Cell coordinates and the depth grid.
void prepare(base::model_config& cfg);

// Wet flags, start surfaces (0 at sea, land height on land), velocities and
// the zero maxima.
void initialise(const base::model_config& cfg, base::model_state& s);

}  // namespace driver
