// Turns a finite-fault model in the SRCMOD .fsp format into the subfault
// records of the simulator's cntl.txt, with the output window S N W E.
//
//   fsp_to_cntl MODEL.fsp S N W E > cntl.txt
//
// Each subfault centre is moved to the subfault's reference point (the end of
// its upper edge from which it extends along strike); sizes go from km to m,
// slip to m, the rupture time TRUP becomes the start time.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string_view>

#include "tools/convert/common.h"
#include "tools/convert/fsp.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: fsp_to_cntl MODEL.fsp S N W E > cntl.txt\n"
                 "  S N W E: the output window in whole degrees (121 <= W <= E <= 160, 21 <= S <= N <= 60)\n");
    return 2;
  }
  try {
    const convert::window w =
        convert::parse_window({argv[2], argv[3], argv[4], argv[5]}, "the window on the command line");
    const convert::fsp_model m = convert::read_fsp(argv[1]);
    const std::string text = convert::cntl_text(m, w);
    std::size_t outside = 0;
    for (const auto& s : m.subfaults)
      if (s.lat < w.s || s.lat > w.n || s.lon < w.w || s.lon > w.e) ++outside;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
      convert::fail("standard output", "write failed");
    std::fprintf(stderr, "fsp_to_cntl: %s: %zu subfaults (%d segment%s, %s), window %s\n", argv[1], m.subfaults.size(),
                 std::max(m.segments, 1), m.segments > 1 ? "s" : "",
                 m.mw.empty() ? "Mw not given" : ("Mw " + m.mw).c_str(), convert::describe(w).c_str());
    if (outside > 0)
      std::fprintf(stderr, "fsp_to_cntl: note: %zu subfault centres lie outside the window %s\n", outside,
                   convert::describe(w).c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fsp_to_cntl: %s\n", e.what());
    return 2;
  }
}
