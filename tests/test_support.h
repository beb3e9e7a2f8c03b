// Helpers shared by the tests: scratch folders, small file utilities and
// named test windows.  Files of the run folder's formats are written with
// the run-folder library, like the programs write them.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "runfolder/gridfile.h"
#include "runfolder/window.h"

namespace testing_support {

// A fresh empty folder, removed with its content at the end of the test.
class scratch_dir {
 public:
  scratch_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tsunami-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~scratch_dir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The message of the exception f throws, or "(no error)".
inline std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// Raw bytes as a file (a record a test builds byte by byte).
inline void write_bytes(const std::filesystem::path& p, const std::vector<unsigned char>& bytes) {
  runfolder::write_file(p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A window of whole degrees S N W E, as a control file would give it.
inline runfolder::window test_window(int south, int north, int west, int east) {
  return runfolder::window_of(south, north, west, east, "test window", 0);
}

}  // namespace testing_support
