#include "ensemble/plan/version.h"

#include "ensemble/plan/hash.h"

#ifndef ENSEMBLE_VERSION
#define ENSEMBLE_VERSION "unknown"
#endif

namespace ensemble {

const char* program_version() { return ENSEMBLE_VERSION; }

std::string simulator_hash(const std::filesystem::path& simulator) { return sha256_file(simulator).substr(0, 16); }

}  // namespace ensemble
