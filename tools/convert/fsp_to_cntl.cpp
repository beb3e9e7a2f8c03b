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
#include <optional>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "runfolder/names.h"
#include "tools/convert/common.h"
#include "tools/convert/fsp.h"

namespace {

struct arguments {
  std::string model;
  std::vector<std::string> window;  // S N W E as given
  convert::fsp_options opt;
};

// The command line; nothing when the program goes on, else its exit status.
std::optional<int> parse_command_line(int argc, char** argv, arguments& a) {
  CLI::App app(std::string("Turns a finite-fault model in the SRCMOD .fsp format into a ") + runfolder::control_input +
                   " on standard output.",
               "fsp_to_cntl");
  base::use_help_layout(app);
  app.add_option("MODEL.fsp", a.model, "the finite-fault model")->required();
  a.window.resize(4);
  const char* bounds[4][2] = {{"S", "south"}, {"N", "north"}, {"W", "west"}, {"E", "east"}};
  for (int k = 0; k < 4; ++k)
    app.add_option(bounds[k][0], a.window[std::size_t(k)],
                   std::string("the output window's ") + bounds[k][1] + " bound in whole degrees" +
                       (k == 0 ? "\n(121 <= W <= E <= 160, 21 <= S <= N <= 60)" : ""))
        ->required();
  base::add_value(app, "--position", "centre|top-centre", a.opt.position,
                  [](std::string_view t) { return convert::parse_position(std::string(t)); },
                  "centre or top-centre",
                  "where LAT/LON/Z of each subfault sit, when the header does not say it\n(or says it wrongly)");
  return base::parse(app, argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  arguments a;
  if (const auto status = parse_command_line(argc, argv, a)) return *status;
  try {
    const convert::window w = convert::parse_window({a.window[0], a.window[1], a.window[2], a.window[3]},
                                                    "the window on the command line");
    const convert::fsp_model m = convert::read_fsp(a.model, a.opt);
    const auto placement = convert::check_placement(m, w);
    const std::string text = convert::cntl_text(m, w);
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
      convert::fail("standard output", std::string("write failed: ") + std::strerror(errno));
    for (const auto& note : m.warnings) std::fprintf(stderr, "fsp_to_cntl: warning: %s\n", note.c_str());
    for (const auto& note : placement) std::fprintf(stderr, "fsp_to_cntl: warning: %s\n", note.c_str());
    std::fprintf(stderr, "fsp_to_cntl: %s: %zu subfaults (%d segment%s, %s), window %s\n", a.model.c_str(),
                 m.subfaults.size(), std::max(m.segments, 1), m.segments > 1 ? "s" : "",
                 m.mw.empty() ? "Mw not given" : ("Mw " + m.mw).c_str(), convert::describe(w).c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fsp_to_cntl: %s\n", e.what());
    return 2;
  }
}
