// validate RUN_DIR STATIONS.txt: the run against observed records.
#include <iostream>
#include <string>

#include "viz/text.h"
#include "viz/validate.h"

int main(int argc, char** argv) {
  constexpr const char* usage =
      "usage: validate RUN_DIR STATIONS.txt\n"
      "  STATIONS.txt: one station a line, 'name latitude longitude observed-record', '#' comments;\n"
      "  the record holds 'seconds metres' lines (seconds after origin).\n"
      "  Writes RUN_DIR/validation.csv (arrival, leading peak, RMS misfit and correlation per station)\n"
      "  and RUN_DIR/validation/NAME.png; render then shows them on the run's page.\n";
  if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
    std::cout << usage;
    return 0;
  }
  if (argc != 3) {
    std::cerr << usage;
    return 2;
  }
  try {
    viz::write_validation(argv[1], argv[2], std::cout, viz::default_font);
    std::cout << "Validation table in " << (std::filesystem::path(argv[1]) / "validation.csv").string() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "validate: " << e.what() << "\n";
    return 2;
  }
  return 0;
}
