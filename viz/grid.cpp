/*
 * Loads a whole file into memory byte for byte; an empty file gives an empty string, and a failed
 * open or read throws input_error.
 */
#include "viz/grid.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace viz {

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw input_error(file.string() + ": cannot open: " + std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) throw input_error(file.string() + ": read failed");
  return std::move(ss).str();
}

}  // namespace viz
