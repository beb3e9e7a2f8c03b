// Helpers of the robustness tests: whole runs in a scratch folder with the
// console captured, the synthetic sea floor, and a reader of the grid files
// that checks their layout.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "driver/run.h"
#include "tests/test_support.h"
#include "tools/synthetic.h"

namespace robust {

using testing_support::read_file;
using testing_support::scratch_dir;
using testing_support::test_window;
using testing_support::write_text;

struct outcome {
  int status = -1;
  std::string out, err;
};

inline std::string slurp(std::FILE* f) {
  std::string s;
  std::fflush(f);
  std::rewind(f);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// driver::run in `dir` up to step `last_step`; `out` replaces the captured
// standard output when given (the caller keeps and closes it).
inline outcome run_in(const std::filesystem::path& dir, int last_step, std::FILE* out = nullptr) {
  std::FILE* cap = out ? nullptr : std::tmpfile();
  std::FILE* err = std::tmpfile();
  outcome o;
  o.status = driver::run(dir, out ? out : cap, err, last_step);
  if (cap) {
    o.out = slurp(cap);
    std::fclose(cap);
  }
  o.err = slurp(err);
  std::fclose(err);
  return o;
}

// The synthetic depth grid in record order (computed once).
inline const std::vector<float>& synthetic_grid() {
  static const std::vector<float> g = tools::synthetic_grid();
  return g;
}

// Record order offset of cell (i, j).
inline std::size_t record_index(int i, int j) { return runfolder::seafloor_index(i, j); }

inline void write_topo(const std::filesystem::path& dir, const std::vector<float>& grid = synthetic_grid()) {
  runfolder::write_seafloor(dir / "seafloor.topo", grid);
}

// The window most runs use: 36-40 N, 140-146 E (121 x 81 cells): land in the
// west, the shelf, slope and trench of the synthetic coast in the east.
inline const runfolder::window window = test_window(36, 40, 140, 146);
inline constexpr int ncol = 121, nrow = 81;
inline constexpr int iw = 400, jn = 400;  // cell of the first field

inline std::string control(const std::vector<std::string>& faults) {
  return tools::control_text(window, faults);
}

// A grid file split into its 9-character fields, after checking the layout:
// nrow lines of ncol fields, each line ending in CR LF, every field
// right-justified ("*********", "NaN" and "Infinity" included).
struct grid {
  std::vector<std::string> fields;  // row by row from the north
  std::string field(int i, int j) const {  // cell (i, j) of the domain
    return fields[std::size_t(jn - j) * ncol + std::size_t(i - iw)];
  }
};

inline ::testing::AssertionResult parse_grid(const std::string& text, grid& g) {
  const std::size_t line = std::size_t(ncol) * 9 + 2;
  if (text.size() != line * nrow)
    return ::testing::AssertionFailure() << "size " << text.size() << ", expected " << line * nrow;
  g.fields.clear();
  for (std::size_t r = 0; r < std::size_t(nrow); ++r) {
    const std::string l = text.substr(r * line, line);
    if (l.substr(line - 2) != "\r\n") return ::testing::AssertionFailure() << "line " << r + 1 << " lacks CR LF";
    for (std::size_t k = 0; k < std::size_t(ncol); ++k) {
      const std::string f = l.substr(9 * k, 9);
      static const std::regex value(" *(-?[0-9]+\\.[0-9]{3}|NaN|-?Infinity|\\*{9})");
      if (!std::regex_match(f, value)) return ::testing::AssertionFailure() << "line " << r + 1 << " field " << k + 1 << " '" << f << "'";
      g.fields.push_back(f);
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace robust
