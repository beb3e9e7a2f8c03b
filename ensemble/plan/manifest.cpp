#include "ensemble/plan/manifest.h"

#include <cmath>
#include <optional>
#include <sstream>

#include "ensemble/error.h"
#include "ensemble/plan/layout.h"
#include "ensemble/plan/table.h"
#include "runfolder/number.h"

namespace ensemble {

namespace fs = std::filesystem;

manifest read_manifest(const fs::path& dir) {
  const fs::path file = layout::manifest(dir);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    throw error(file.string() + ": no manifest: " + dir.string() + " is not a planned ensemble (run 'ensemble plan')");
  std::istringstream in(read_text(file));
  manifest m;
  std::string line;
  bool header = false;
  for (int lineno = 1; std::getline(in, line); ++lineno) {
    if (line.rfind("# version: ", 0) == 0) m.version = line.substr(11);
    if (line.rfind("# run file: ", 0) == 0) m.run_file = line.substr(12);
    if (line.empty() || line[0] == '#') continue;
    if (!header) {
      header = true;
      continue;
    }
    const auto f = split_csv(line, file.string() + ":" + std::to_string(lineno));
    const auto index = f.size() >= 4 ? runfolder::parse_finite(f[0].text) : std::nullopt;
    const auto weight = f.size() >= 4 ? runfolder::parse_finite(f[2].text) : std::nullopt;
    if (!index || !weight || *index != double(m.scenarios.size()) || !valid_name(f[1].text))
      throw error(file.string() + ":" + std::to_string(lineno) + ": malformed manifest row");
    manifest_entry e;
    e.index = static_cast<int>(*index);
    e.name = f[1].text;
    e.weight = *weight;
    e.input_hash = f[3].text;
    m.scenarios.push_back(e);
  }
  return m;
}

namespace {

// "SIZE SHA256 PATH" ("-" for no digest); the path may hold blanks.
kept_output parse_output(const std::string& value, const fs::path& file) {
  const std::size_t a = value.find(' '), b = a == std::string::npos ? a : value.find(' ', a + 1);
  kept_output o;
  double size = -1;
  if (b != std::string::npos) {
    runfolder::parse_finite(value.substr(0, a), size);
    o.sha256 = value.substr(a + 1, b - a - 1);
    o.path = value.substr(b + 1);
  }
  if (!(size >= 0) || size != std::floor(size) || o.sha256.empty() || o.path.empty())
    throw error(file.string() + ": malformed output line '" + value + "'");
  o.size = static_cast<std::uintmax_t>(size);
  if (o.sha256 == "-") o.sha256.clear();
  return o;
}

// The number of a record's line, or `fallback` when the text is not one.
double number_or(const std::string& text, double fallback) {
  runfolder::parse_finite(text, fallback);
  return fallback;
}

}  // namespace

run_record read_record(const fs::path& dir, const std::string& name) {
  run_record r;
  const fs::path file = layout::state(dir, name);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return r;
  std::istringstream in(read_text(file));
  std::string key;
  while (in >> key) {
    std::string value;
    std::getline(in, value);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    if (key == "status") r.status = value;
    else if (key == "input_sha256") r.input_hash = value;
    else if (key == "simulator_sha256") r.simulator_hash = value;
    else if (key == "keep") r.keep = value;
    else if (key == "exit") r.exit_status = static_cast<int>(number_or(value, r.exit_status));
    else if (key == "seconds") r.seconds = number_or(value, r.seconds);
    else if (key == "host") r.host = value;
    else if (key == "message") r.message = value;
    else if (key == "output") r.outputs.push_back(parse_output(value, file));
  }
  return r;
}

void write_record(const fs::path& dir, const std::string& name, const run_record& r) {
  std::string msg = r.message;
  for (char& c : msg)
    if (c == '\n' || c == '\r') c = ' ';
  std::ostringstream s;
  s << "status " << r.status << "\ninput_sha256 " << r.input_hash << "\nsimulator_sha256 " << r.simulator_hash
    << "\nkeep " << r.keep << "\nexit " << r.exit_status << "\nseconds " << r.seconds << "\nhost " << r.host
    << "\nmessage " << msg << "\n";
  for (const auto& o : r.outputs) s << "output " << o.size << " " << (o.sha256.empty() ? "-" : o.sha256) << " " << o.path << "\n";
  write_text(layout::state(dir, name), s.str());
}

}  // namespace ensemble
