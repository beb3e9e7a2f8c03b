// A small synthetic run folder for the tests: window 38-39 N, 141-142 E
// (21 x 21 cells).  Columns 0-4 are land rising westwards, column 5 a 1 m
// deep strip along the coast, the rest 1000 m deep.
//   t = 0  (km): flat sea, except 0.001 km (1 m) at the gauge cell (10, 15);
//   t = 10 (m) : 0.1 m per column east of the strip (1.0 m at the gauge);
//   t = 20 (m) : the strip has fallen dry (-depth/1000 = -0.001) in a 2.95 m
//                drawdown of column 6; cell (3, 12) holds -1.000 (its own
//                -depth/1000) while wet among 0.2 m neighbours; 0.2 m elsewhere.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "runfolder/gridfile.h"
#include "runfolder/names.h"
#include "runfolder/window.h"
#include "tests/test_support.h"
#include "tools/synthetic.h"

namespace viz_test {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_text;

inline constexpr int n = 21;

// The window of the fixture's run folder.
inline runfolder::window fixture_window() { return testing_support::test_window(38, 39, 141, 142); }

// Grid text of f(row, column), written by the simulator's grid writer.
inline std::string grid_text(double (*f)(int, int)) {
  const runfolder::window w = fixture_window();
  return runfolder::grid_text(w.nrow, w.ncol, f);
}

// A fresh folder (testing_support::scratch_dir), removed when the test
// program ends.
inline fs::path fresh_dir() {
  static std::deque<testing_support::scratch_dir> made;
  return made.emplace_back().path();
}

inline double topo_at(int, int c) { return c < 5 ? 0.05 * (5 - c) : c == 5 ? -0.001 : -1.0; }

inline double h0(int r, int c) { return c < 5 ? topo_at(r, c) : (r == 10 && c == 15) ? 0.001 : 0.0; }
inline double h10(int r, int c) { return c < 5 ? topo_at(r, c) : 0.1 * (c - 5); }
inline double h20(int r, int c) {
  if (c <= 5) return topo_at(r, c);  // land, and the dry strip
  if (c == 6) return -2.95;
  if (r == 3 && c == 12) return -1.0;
  return 0.2;
}
inline double hmax(int r, int c) { return c < 5 ? 0.0 : std::max(h10(r, c), h20(r, c)); }

inline fs::path make_run() {
  const fs::path d = fresh_dir();
  write_text(d / runfolder::control_input, tools::control_text(fixture_window(), {}));
  write_text(d / runfolder::topo_output, grid_text(topo_at));
  write_text(d / "height.t-0000.dat", grid_text(h0));
  write_text(d / "height.t-0010.dat", grid_text(h10));
  write_text(d / "height.t-0020.dat", grid_text(h20));
  write_text(d / runfolder::maximum_output, grid_text(hmax));
  return d;
}

// Runs a shell command; returns its exit status and puts its stderr in *err.
inline int run_command(const std::string& cmd, std::string* err) {
  const testing_support::scratch_dir tmp;
  const fs::path e = tmp / "stderr.txt";
  const int status = std::system((cmd + " >/dev/null 2>" + e.string()).c_str());
  *err = read_file(e);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace viz_test
