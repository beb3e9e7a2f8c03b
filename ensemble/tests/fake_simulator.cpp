// A stand-in for the simulator in the ensemble's tests: it reads cntl.txt
// with the run-folder reader the simulator uses, and in a moment writes the files a run
// leaves (topo.dat, a few snapshots, height-max.dat, console lines) with the
// simulator's own grid writer.  The maximum is a bump of the first
// subfault's slip around its reference point, so scenarios differ.
// Scenario names steer it: one containing "fail" fails like a broken input
// (message on standard error, status 2); one containing "slow" takes 1.5 s,
// and one containing "sleepN" N seconds (FAKE_SIMULATOR_SLEEP, if set), before
// it writes anything.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "runfolder/control.h"
#include "base/errors.h"
#include "runfolder/gridfile.h"
#include "runfolder/names.h"
#include "runfolder/snapshots.h"

namespace {

void write(const std::string& name, const std::string& text) { runfolder::write_file(name, text); }

}  // namespace

int main() {
  try {
    std::ifstream in(runfolder::control_input);
    std::string first;
    std::getline(in, first);
    if (first.find("fail") != std::string::npos) {
      std::fprintf(stdout, "fake simulator: reading cntl.txt\n");
      std::fprintf(stderr, "cntl.txt: failing as this scenario asks\n");
      return 2;
    }
    if (first.find("slow") != std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (const auto at = first.find("sleep"); at != std::string::npos) {
      const char* given = std::getenv("FAKE_SIMULATOR_SLEEP");  // overrides N (the tests' reruns)
      std::this_thread::sleep_for(std::chrono::seconds(std::atoi(given ? given : first.c_str() + at + 5)));
    }
    const runfolder::control_record cntl = runfolder::read_control(runfolder::control_input);
    const bool any = !cntl.subfaults.empty();
    const double slip = any ? cntl.subfaults[0].slip : 0, lat0 = any ? cntl.subfaults[0].lat : 0;
    const double lon0 = any ? cntl.subfaults[0].lon : 0;
    auto bump = [&](int i, int j) {
      const double dx = 120 + 0.05 * i - lon0, dy = 20 + 0.05 * j - lat0;
      return slip / (1.0 + 4.0 * (dx * dx + dy * dy));
    };
    const auto& w = cntl.window;
    write(runfolder::topo_output, runfolder::grid_text(w, [](int i, int) { return i % 7 == 0 ? 0.05 : -4.0; }));
    write(runfolder::snapshot_name(0), runfolder::grid_text(w, [](int, int) { return 0.0; }));
    write(runfolder::snapshot_name(10), runfolder::grid_text(w, [&](int i, int j) { return 0.5 * bump(i, j); }));
    write(runfolder::snapshot_name(20), runfolder::grid_text(w, [&](int i, int j) { return bump(i, j); }));
    write(runfolder::maximum_output, runfolder::grid_text(w, bump));
    std::printf("fake simulator: %zu subfaults\n", cntl.subfaults.size());
    for (int t : {10, 20}) std::printf("T(s): %.1f max height: %9.3f\n", double(t), t == 10 ? 0.5 * slip : slip);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
