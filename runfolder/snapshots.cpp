#include "runfolder/snapshots.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "base/errors.h"

namespace runfolder {

namespace fs = std::filesystem;
using base::file_error;

std::string snapshot_name(int seconds) {
  char name[32];
  std::snprintf(name, sizeof name, "height.t-%04d.dat", seconds);
  return name;
}

std::vector<snapshot> list_snapshots(const fs::path& run_dir) {
  const std::string dir = run_dir.string();
  std::error_code ec;
  if (!fs::is_directory(run_dir, ec)) throw file_error(dir, "not a folder");
  std::vector<snapshot> out;
  for (const auto& e : fs::directory_iterator(run_dir, ec)) {
    const std::string n = e.path().filename().string();
    constexpr std::string_view pre = "height.t-", post = ".dat";
    if (n.size() < pre.size() + post.size() + 4 || !n.starts_with(pre) || !n.ends_with(post)) continue;
    const std::string_view digits = std::string_view(n).substr(pre.size(), n.size() - pre.size() - post.size());
    if (digits.size() > 8 || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    snapshot s;
    std::from_chars(digits.data(), digits.data() + digits.size(), s.seconds);
    s.file = e.path();
    out.push_back(std::move(s));
  }
  if (ec) throw file_error(dir, "cannot list: " + ec.message());
  if (out.empty()) throw file_error(dir, "no snapshot files (height.t-NNNN.dat): not a run folder");
  std::sort(out.begin(), out.end(), [](const snapshot& a, const snapshot& b) { return a.seconds < b.seconds; });
  for (std::size_t k = 1; k < out.size(); ++k)
    if (out[k].seconds == out[k - 1].seconds)
      throw file_error(dir, "two snapshot files for t = " + std::to_string(out[k].seconds) +
                                " s: " + out[k - 1].file.filename().string() + ", " + out[k].file.filename().string());
  return out;
}

}  // namespace runfolder
