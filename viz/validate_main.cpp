// validate RUN_DIR STATIONS.txt: the run against observed records.
#include <filesystem>
#include <iostream>

#include "viz/run_list_tool.h"
#include "viz/text.h"
#include "viz/validate.h"

int main(int argc, char** argv) {
  return viz::run_list_tool(
      argc, argv, "validate",
      "Writes RUN_DIR/validation.csv (arrival, leading peak, RMS misfit and correlation per station)\n"
      "and RUN_DIR/validation/NAME.png; render then shows them on the run's page.",
      "STATIONS.txt",
      "one station a line, 'name latitude longitude observed-record', '#' comments;\n"
      "the record holds 'seconds metres' lines (seconds after origin)",
      [](const std::string& run, const std::string& list) {
        viz::write_validation(run, list, std::cout, viz::default_font);
        std::cout << "Validation table in " << (std::filesystem::path(run) / "validation.csv").string() << "\n";
      });
}
