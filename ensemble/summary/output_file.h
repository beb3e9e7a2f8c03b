// Files of the summary are written beside their final name (NAME.part) and
// renamed into place, so a reader never sees half a file and a failed
// reduction leaves the previous file whole.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace ensemble {

std::filesystem::path part_of(const std::filesystem::path& file);  // NAME.part

// Renames NAME.part to NAME; on failure removes NAME.part and throws error
// naming NAME.
void commit_part(const std::filesystem::path& file);

// Closes a stream writing NAME.part and commits it; on a write failure
// removes NAME.part and throws error naming NAME.
void commit_stream(std::ofstream& out, const std::filesystem::path& file);

}  // namespace ensemble
