// Turns a finite-fault model in the SRCMOD .fsp format into the subfault
// records of the simulator's cntl.txt, with the output window S N W E.
//
//   fsp_to_cntl MODEL.fsp S N W E [--position centre|top-centre] > cntl.txt
//
// Each subfault's point (its centre or the middle of its upper edge, as the
// header says or --position sets) is moved to the subfault's reference point
// (the end of its upper edge from which it extends along strike); sizes go
// from km to m, slip to m, the rupture time TRUP becomes the start time.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tools/convert/common.h"
#include "tools/convert/fsp.h"

namespace {

// The usage text, on standard error after a wrong call (status 2), on
// standard output when asked for (--help).
int usage(std::FILE* to = stderr) {
  std::fprintf(to,
               "usage: fsp_to_cntl MODEL.fsp S N W E [--position centre|top-centre] > cntl.txt\n"
               "  S N W E: the output window in whole degrees (121 <= W <= E <= 160, 21 <= S <= N <= 60)\n"
               "  --position: where LAT/LON/Z of each subfault sit, when the header does not say it (or says\n"
               "              it wrongly)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  convert::fsp_options opt;
  try {
    for (int k = 1; k < argc; ++k) {
      const std::string a = argv[k];
      if (a == "--position") {
        if (k + 1 >= argc) return usage();
        const std::string v = argv[++k];
        opt.position = convert::parse_position(v);
        if (!opt.position) convert::fail("--position", "'" + v + "' is neither centre nor top-centre");
      } else if (a == "-h" || a == "--help") {
        usage(stdout);
        return 0;
      } else if (a.size() > 1 && a[0] == '-' && !convert::parse_number(a)) {
        std::fprintf(stderr, "fsp_to_cntl: unknown option %s\n", a.c_str());
        return usage();
      } else {
        args.push_back(a);
      }
    }
    if (args.size() != 5) return usage();
    const convert::window w =
        convert::parse_window({args[1], args[2], args[3], args[4]}, "the window on the command line");
    const convert::fsp_model m = convert::read_fsp(args[0], opt);
    const auto placement = convert::check_placement(m, w);
    const std::string text = convert::cntl_text(m, w);
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
      convert::fail("standard output", std::string("write failed: ") + std::strerror(errno));
    for (const auto& note : m.warnings) std::fprintf(stderr, "fsp_to_cntl: warning: %s\n", note.c_str());
    for (const auto& note : placement) std::fprintf(stderr, "fsp_to_cntl: warning: %s\n", note.c_str());
    std::fprintf(stderr, "fsp_to_cntl: %s: %zu subfaults (%d segment%s, %s), window %s\n", args[0].c_str(),
                 m.subfaults.size(), std::max(m.segments, 1), m.segments > 1 ? "s" : "",
                 m.mw.empty() ? "Mw not given" : ("Mw " + m.mw).c_str(), convert::describe(w).c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fsp_to_cntl: %s\n", e.what());
    return 2;
  }
}
