// Fuzz target: the run-file reader on arbitrary bytes.
//
// Every input must either parse into a run file whose values keep the rules
// the reader states (positive duration, a step and spacing that are
// positive when given, a window with south <= north and west <= east) or be
// rejected with a file_error that names the file; anything else (a crash,
// another exception, a sanitizer report, a hang, runaway memory) is a
// finding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "runfolder/run_file.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "fuzz_run_file: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const runfolder::run_file f = runfolder::parse_run_file(text, "dir/run.toml");
    if (!(f.time.duration_s > 0.0)) finding("accepted a duration that is not positive");
    if (f.time.step_s && !(*f.time.step_s > 0.0)) finding("accepted a step that is not positive");
    if (f.grid.spacing_arcmin && !(*f.grid.spacing_arcmin > 0.0)) finding("accepted a spacing that is not positive");
    if (f.output.window) {
      const auto& w = *f.output.window;
      if (!(w[0] <= w[1]) || !(w[2] <= w[3])) finding("accepted a window with crossed bounds");
    }
    if (f.grid.relief.empty()) finding("accepted a run file without a relief");
  } catch (const base::file_error& e) {
    if (std::string(e.what()).rfind("dir/run.toml: ", 0) != 0) finding("an error that does not name the run file");
  }
  return 0;
}
