// SHA-256 digests (OpenSSL) of files and texts, as lower-case hex.
#pragma once

#include <filesystem>
#include <string>

namespace ensemble {

std::string sha256_text(const std::string& data);
// Throws ensemble::error naming the file when it cannot be read.
std::string sha256_file(const std::filesystem::path& file);

}  // namespace ensemble
