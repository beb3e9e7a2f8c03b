// The frame of viz's programs that read a run folder and a list of points
// (gauges, validate): `NAME RUN_DIR LIST`, --help printing the usage with
// status 0, a wrong call printing it with status 2, and any failure reported
// as "NAME: message" on standard error with status 2.
#pragma once

#include <functional>
#include <iostream>
#include <string>

namespace viz {

inline int run_list_tool(int argc, char** argv, const char* name, const char* usage,
                         const std::function<void(const std::string& run_dir, const std::string& list)>& body) {
  if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
    std::cout << usage;
    return 0;
  }
  if (argc != 3) {
    std::cerr << usage;
    return 2;
  }
  try {
    body(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::cerr << name << ": " << e.what() << "\n";
    return 2;
  }
  return 0;
}

}  // namespace viz
