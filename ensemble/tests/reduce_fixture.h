// Three tiny scenario run folders for the reduction's tests: window 38-39 N,
// 141-142 E (21 x 21 cells), columns 0-4 land (topo.dat 0.250 .. 0.050 km,
// falling eastwards), the rest sea 1 km deep.  Weights A 1, B 1, C 2.
//
//   height-max.dat   sea (generic)   cell (10, 10)   land (3, 4)
//   A                0.400           2.000           0.050 (= topo: dry)
//   B                1.500           2.000           0.050
//   C                0.500           0.100           1.200 (flooded)
//
// Gauges G1 and G2 in every folder; A also has an index.html of its own.
#pragma once

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ensemble/summary/reduce.h"
#include "runfolder/control.h"
#include "runfolder/gridfile.h"
#include "runfolder/names.h"
#include "runfolder/window.h"

namespace reduce_fixture {

namespace fs = std::filesystem;

inline constexpr int n = 21;

inline void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  runfolder::write_file(p, text);
}

inline const runfolder::window& fixture_window() {
  static const runfolder::window w = runfolder::window_of(38, 39, 141, 142, "reduce_fixture.h", 0);
  return w;
}

// A grid file of the window with the simulator's own writer; value(r, c)
// with row r from the north and column c from the west, both from 0.
template <class F>
std::string grid_text(F value) {
  const runfolder::window& w = fixture_window();
  return runfolder::grid_text(w.nrow, w.ncol, value);
}

inline double topo_km(int, int c) { return c < 5 ? 0.05 * (5 - c) : -1.0; }

struct scenario_values {
  const char* name;
  double weight, sea, centre, flooded;
  std::vector<std::string> g1, g2;  // gauge series lines after the header
};

inline const std::vector<scenario_values>& scenarios() {
  static const std::vector<scenario_values> v = {
      {"A", 1, 0.4, 2.0, NAN, {"0,0.000", "10,0.005", "20,0.012", "30,-0.300", "40,0.250"}, {"0,NaN", "10,NaN"}},
      {"B", 1, 1.5, 2.0, NAN, {"0,0.000", "10,0.020", "20,1.100", "30,1.100", "40,0.000"}, {"0,0.000", "10,-0.010"}},
      {"C", 2, 0.5, 0.1, 1.2, {"0,0.500", "10,0.000", "20,0.000", "30,0.000", "40,0.000"}, {"0,0.000", "10,0.009"}},
  };
  return v;
}

inline std::string series(const std::vector<std::string>& lines) {
  std::string s = "time_s,height_m\n";
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// Writes the run folder of scenario k under dir/runs/NAME and returns its entry.
inline ensemble::scenario_result write_scenario(const fs::path& dir, int k) {
  const scenario_values& v = scenarios()[std::size_t(k)];
  const fs::path run = dir / "runs" / v.name;
  fs::create_directories(run);
  runfolder::write_control(run / runfolder::control_input, {"reduction test scenario", "", "", "", "", ""}, fixture_window(), {});
  write_text(run / runfolder::topo_output, grid_text(topo_km));
  write_text(run / runfolder::maximum_output, grid_text([&](int r, int c) {
               if (c < 5) return r == 3 && c == 4 && !std::isnan(v.flooded) ? v.flooded : topo_km(r, c);
               return r == 10 && c == 10 ? v.centre : v.sea;
             }));
  write_text(run / "gauges" / "G1.csv", series(v.g1));
  write_text(run / "gauges" / "G2.csv", series(v.g2));
  write_text(run / "stdout.txt", " Now Start Simulation...\r\nT(s): 6000.0 max height:     " +
                                     std::to_string(v.sea + v.centre).substr(0, 5) + "\r\n");
  if (k == 0) write_text(run / "index.html", "<!DOCTYPE html><title>run A</title><p>run A</p>\n");
  return {v.name, run, v.weight};
}

inline std::vector<ensemble::scenario_result> write_ensemble(const fs::path& dir) {
  std::vector<ensemble::scenario_result> all;
  for (int k = 0; k < int(scenarios().size()); ++k) all.push_back(write_scenario(dir, k));
  return all;
}

}  // namespace reduce_fixture
