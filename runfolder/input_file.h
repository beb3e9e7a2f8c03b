// Opening and reading the input files of a run folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace runfolder {

// Opens an input read-only and returns its descriptor.  A missing input is
// reported, never created, and only a regular file is accepted: a directory
// would read as an empty file, a pipe without a writer would block the open,
// and a device such as /dev/zero or /dev/urandom would never end or pass
// noise as data.  Failures throw base::file_error naming `name`.
int open_regular(const std::filesystem::path& file, const std::string& name);

// The whole text of a regular file of at most `max_bytes` bytes; a larger
// file is refused as not being the file asked for (`what`, e.g. "a control
// file").  Failures throw base::file_error naming `name`.
std::string read_text(const std::filesystem::path& file, const std::string& name, std::size_t max_bytes,
                      const std::string& what);

}  // namespace runfolder
