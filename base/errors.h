// A failed file operation.  It ends the run with a diagnostic on standard
// error that names the file, and exit status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace base {

struct file_error : std::runtime_error {
  file_error(std::string file, const std::string& what)
      : std::runtime_error(file + ": " + what), file(std::move(file)) {}
  std::string file;
};

}  // namespace base
