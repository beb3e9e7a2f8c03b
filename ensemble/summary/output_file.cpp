#include "ensemble/summary/output_file.h"

#include <fstream>

#include "ensemble/error.h"

namespace ensemble {

namespace fs = std::filesystem;

fs::path part_of(const fs::path& file) { return file.string() + ".part"; }

void commit_part(const fs::path& file) {
  std::error_code ec;
  fs::rename(part_of(file), file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(part_of(file), ignored);
    throw error(file.string() + ": cannot rename the finished file into place: " + ec.message());
  }
}

void commit_stream(std::ofstream& out, const fs::path& file) {
  out.close();
  if (!out) {
    std::error_code ignored;
    fs::remove(part_of(file), ignored);
    throw error(file.string() + ": write failed");
  }
  commit_part(file);
}

}  // namespace ensemble
