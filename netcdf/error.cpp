#include "netcdf/error.h"

namespace convert {

void fail(const std::string& file, const std::string& message) { throw error(file, message); }

void fail(const std::string& file, int line, const std::string& message) {
  throw error(file + ":" + std::to_string(line), message);
}

}  // namespace convert
