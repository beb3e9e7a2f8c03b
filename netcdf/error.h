// The error of the relief readers and the converters, and the text helpers
// their messages and their text formats share.
#pragma once

#include <string>

#include "base/errors.h"
#include "runfolder/text.h"

namespace convert {

// A failure in a file (or a command-line value).  what() starts with the file
// name, so the command-line tools print it as it is; being a file error, it
// also ends a simulator run that reads the file with status 2.
struct error : base::file_error {
  using base::file_error::file_error;
};

[[noreturn]] void fail(const std::string& file, const std::string& message);
[[noreturn]] void fail(const std::string& file, int line, const std::string& message);

// The fields of a line, a file's text fit for a message and a number's
// compact text: the run-folder library's (runfolder/text.h).
using runfolder::printable;
using runfolder::show;
using runfolder::split_fields;

}  // namespace convert
