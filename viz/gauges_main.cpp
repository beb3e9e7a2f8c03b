// gauges RUN_DIR GAUGES.txt: time series of the surface height at chosen points.
#include <iostream>
#include <string>

#include "viz/gauges.h"
#include "viz/text.h"

int main(int argc, char** argv) {
  constexpr const char* usage =
      "usage: gauges RUN_DIR GAUGES.txt\n"
      "  GAUGES.txt: one gauge a line, 'name latitude longitude [observed-record]', '#' comments.\n"
      "  Writes RUN_DIR/gauges/NAME.csv (time_s,height_m) and RUN_DIR/gauges/NAME.png.\n";
  if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
    std::cout << usage;
    return 0;
  }
  if (argc != 3) {
    std::cerr << usage;
    return 2;
  }
  try {
    viz::write_gauges(argv[1], argv[2], std::cout, viz::default_font);
    std::cout << "Gauge series and plots in " << (std::filesystem::path(argv[1]) / "gauges").string() << "/\n";
  } catch (const std::exception& e) {
    std::cerr << "gauges: " << e.what() << "\n";
    return 2;
  }
  return 0;
}
