// Writes the three-scenario test ensemble into DIR/runs and its summary
// into DIR/summary (for the browser test of the summary page).
//   reduce_fixture DIR [--partial]   (--partial: marks scenario D missing)
#include <cstring>
#include <iostream>

#include "ensemble/tests/reduce_fixture.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--partial") != 0)) {
    std::cerr << "usage: reduce_fixture DIR [--partial]\n";
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    ensemble::reduce_options opt;
    if (argc == 3) opt.partial = true, opt.missing = {"D"};
    opt.log = &std::cout;
    ensemble::reduce(reduce_fixture::write_ensemble(dir), dir / "summary", opt);
  } catch (const std::exception& e) {
    std::cerr << "reduce_fixture: " << e.what() << "\n";
    return 2;
  }
  return 0;
}
