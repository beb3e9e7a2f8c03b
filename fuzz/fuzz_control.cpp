// Fuzz target: the control-file reader on arbitrary bytes.
//
// Every input must either parse into a consistent table or be rejected with a
// file_error that names the file; anything else (a crash, another exception,
// a sanitizer report, a hang, runaway memory) is a finding.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/state.h"
#include "runfolder/control.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "fuzz_control: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  runfolder::control_record cfg;
  try {
    cfg = runfolder::parse_control(text, "cntl.txt");
  } catch (const base::file_error& e) {
    if (e.file != "cntl.txt" || std::strncmp(e.what(), "cntl.txt: ", 10) != 0)
      finding("diagnostic does not name the file");
    return 0;
  }

  // Accepted: the window lies in the domain on the 0.05 degree grid and the
  // table holds exactly the subfaults announced, none above the sea floor.
  const auto& w = cfg.window;
  if (w.iw < 20 || w.ie > 800 || w.js < 20 || w.jn > 800 || w.iw > w.ie || w.js > w.jn)
    finding("accepted window outside the domain");
  if (w.ncol != w.ie - w.iw + 1 || w.nbw != w.iw || w.nbs != w.js || w.nbe != 800 - w.ie ||
      w.nbn != 800 - w.jn || w.nrow != w.jn - w.js + 1 || w.iw % 20 != 0 || w.ie % 20 != 0 ||
      w.js % 20 != 0 || w.jn % 20 != 0)
    finding("inconsistent window record");
  if (cfg.subfaults.size() > std::size_t(base::max_subfaults)) finding("too many subfaults accepted");
  for (const auto& f : cfg.subfaults) {
    for (double v : {f.lat, f.lon, f.depth, f.strike, f.dip, f.rake, f.length, f.width, f.slip, f.start})
      if (!(v == v) || v - v != 0.0) finding("non-finite value accepted");
    if (f.depth < 0.0) finding("subfault above the sea floor accepted");
    if (std::fabs(f.lat) > 90.0 || std::fabs(f.lon) > 360.0)
      finding("reference point off the globe accepted");
    for (double v : {f.depth, f.strike, f.dip, f.length, f.width, f.slip})
      if (std::fabs(v) > double(FLT_MAX)) finding("value beyond single precision accepted");
  }
  return 0;
}
