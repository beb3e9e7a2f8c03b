// The version of this build: the git commit it was configured from, and the
// SHA-256 of the simulator executable that runs the scenarios.  Results of
// two different simulators never go into one summary.
#pragma once

#include <filesystem>
#include <string>

namespace ensemble {

const char* program_version();
std::string simulator_hash(const std::filesystem::path& simulator);  // first 16 hex digits

}  // namespace ensemble
