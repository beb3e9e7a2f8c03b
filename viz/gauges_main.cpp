// gauges RUN_DIR GAUGES.txt: time series of the surface height at chosen points.
#include <filesystem>
#include <iostream>

#include "viz/gauges.h"
#include "viz/run_list_tool.h"
#include "viz/text.h"

int main(int argc, char** argv) {
  return viz::run_list_tool(
      argc, argv, "gauges", "Writes RUN_DIR/gauges/NAME.csv (time_s,height_m) and RUN_DIR/gauges/NAME.png.",
      "GAUGES.txt", "one gauge a line, 'name latitude longitude [observed-record]', '#' comments",
      [](const std::string& run, const std::string& list) {
        viz::write_gauges(run, list, std::cout, viz::default_font);
        std::cout << "Gauge series and plots in " << (std::filesystem::path(run) / "gauges").string() << "/\n";
      });
}
