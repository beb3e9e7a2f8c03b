#include "ensemble/plan/layout.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ensemble/error.h"

namespace ensemble {

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in || std::filesystem::is_directory(file))
    throw error(file.string() + ": cannot open for reading: " + std::strerror(errno));
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) throw error(file.string() + ": read error");
  return s.str();
}

void write_text(const std::filesystem::path& file, const std::string& text) {
  const std::filesystem::path tmp = file.string() + ".tmp" + std::to_string(::getpid());
  {
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) throw error(file.string() + ": cannot write: " + std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    int e = errno;
    const bool closed = std::fclose(f) == 0;
    if (written) e = errno;
    if (!written || !closed) {
      std::remove(tmp.c_str());
      throw error(file.string() + ": write failed: " + std::strerror(e));
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, file, ec);
  if (ec) {
    std::remove(tmp.c_str());
    throw error(file.string() + ": cannot rename into place: " + ec.message());
  }
}

void update_text(const std::filesystem::path& file, const std::string& text) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) {
    try {
      if (read_text(file) == text) return;
    } catch (const error&) {
    }
  }
  write_text(file, text);
}

}  // namespace ensemble
