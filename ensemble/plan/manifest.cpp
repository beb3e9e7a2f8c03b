#include "ensemble/plan/manifest.h"

#include <sstream>

#include "ensemble/error.h"
#include "ensemble/plan/layout.h"
#include "ensemble/plan/table.h"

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
    if (line.empty() || line[0] == '#') continue;
    if (!header) {
      header = true;
      continue;
    }
    const auto f = split_csv(line, file.string() + ":" + std::to_string(lineno));
    manifest_entry e;
    try {
      if (f.size() < 4) throw std::invalid_argument("short");
      e.index = std::stoi(f[0].text);
      e.name = f[1].text;
      e.weight = std::stod(f[2].text);
      e.input_hash = f[3].text;
    } catch (const std::exception&) {
      throw error(file.string() + ":" + std::to_string(lineno) + ": malformed manifest row");
    }
    if (e.index != static_cast<int>(m.scenarios.size()) || !valid_name(e.name))
      throw error(file.string() + ":" + std::to_string(lineno) + ": malformed manifest row");
    m.scenarios.push_back(e);
  }
  return m;
}

namespace {

// "SIZE SHA256 PATH" ("-" for no digest); the path may hold blanks.
kept_output parse_output(const std::string& value, const fs::path& file) {
  std::istringstream in(value);
  kept_output o;
  const bool numbers = static_cast<bool>(in >> o.size >> o.sha256);
  std::getline(in, o.path);
  if (!o.path.empty() && o.path[0] == ' ') o.path.erase(0, 1);
  if (!numbers || o.path.empty()) throw error(file.string() + ": malformed output line '" + value + "'");
  if (o.sha256 == "-") o.sha256.clear();
  return o;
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
    else if (key == "exit") r.exit_status = std::atoi(value.c_str());
    else if (key == "seconds") r.seconds = std::atof(value.c_str());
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
