// The frame of viz's programs that read a run folder and a list of points
// (gauges, validate): `NAME RUN_DIR LIST` on the shared command line
// (base/command_line.h), and any failure reported as "NAME: message" on
// standard error with status 2.
#pragma once

#include <functional>
#include <iostream>
#include <string>

#include "base/command_line.h"

namespace viz {

// `description` says what the program does, `list` names the list argument
// and `list_meaning` says what it holds.
inline int run_list_tool(int argc, char** argv, const char* name, const std::string& description,
                         const char* list, const std::string& list_meaning,
                         const std::function<void(const std::string& run_dir, const std::string& list)>& body) {
  std::string run_dir, list_file;
  CLI::App app(description, name);
  base::use_help_layout(app);
  app.add_option("RUN_DIR", run_dir, "the run folder")->required();
  app.add_option(list, list_file, list_meaning)->required();
  if (const auto status = base::parse(app, argc, argv)) return *status;
  try {
    body(run_dir, list_file);
  } catch (const std::exception& e) {
    std::cerr << name << ": " << e.what() << "\n";
    return 2;
  }
  return 0;
}

}  // namespace viz
