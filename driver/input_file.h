// Opening the two input files.
#pragma once

#include <filesystem>
#include <string>

namespace driver {

// Opens an input read-only and returns its descriptor.  A missing input is
// reported, never created, and only a regular file is accepted: a directory
// would read as an empty file, a pipe without a writer would block the open,
// and a device such as /dev/zero or /dev/urandom would never end or pass
// noise as data.  Failures throw file_error naming `name`.
int open_regular(const std::filesystem::path& file, const std::string& name);

}  // namespace driver
