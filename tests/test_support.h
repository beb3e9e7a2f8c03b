// The tests' shared support: scratch folders, small file utilities, named
// test windows, whole runs with the console captured, the synthetic sea
// floor, and a checker of the grid files a run writes.  Files of the run
// folder's formats are written with the run-folder library, like the
// programs write them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "driver/run.h"
#include "runfolder/gridfile.h"
#include "runfolder/seafloor.h"
#include "runfolder/window.h"
#include "tools/synthetic.h"

#include "base/state.h"

namespace testing_support {

// A fresh empty folder of its own under the system's temporary folder,
// removed with its content at the end of the test: the one way every test
// suite makes its scratch folders.
class scratch_dir {
 public:
  scratch_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tsunami-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
    path_ = tmpl;
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  ~scratch_dir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Half a unit in the last digit of a printed reference value ("1.25e-3"
// gives 0.5e-5): the tolerance of a value printed to a fixed number of
// digits, read off the printed text itself.
inline double half_unit(const std::string& text) {
  const auto e = text.find_first_of("eE");
  const std::string mant = text.substr(0, e);
  const int exponent = (e == std::string::npos) ? 0 : std::atoi(text.c_str() + e + 1);
  const auto dot = mant.find('.');
  const int decimals = (dot == std::string::npos) ? 0 : static_cast<int>(mant.size() - dot - 1);
  return 0.5 * std::pow(10.0, exponent - decimals);
}

// Test names for the parameterised suites, read in ctest's list: a case's
// own `name`, or a number's shortest text with the characters a test name
// cannot hold spelt out ("-0.0004" gives "minus_0_0004", "1e-05" gives
// "1e_minus_05").
struct case_name {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

inline std::string number_name(double v) {
  if (std::isnan(v)) return "nan";
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, v);
  std::string name;
  for (const char* c = text; c != r.ptr; ++c) {
    if (*c == '-') name += c == text ? "minus_" : "_minus_";
    else if (*c == '.') name += '_';
    else if (*c == 'e') name += "e";
    else if (*c != '+') name += *c;
  }
  return name;
}

// The message of the exception f throws, or "(no error)".
inline std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// Raw bytes as a file (a record a test builds byte by byte).
inline void write_bytes(const std::filesystem::path& p, const std::vector<unsigned char>& bytes) {
  runfolder::write_file(p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The grid files (*.dat) in a folder.
inline int count_dat_files(const std::filesystem::path& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().extension() == ".dat";
  return n;
}

// A window of whole degrees S N W E, as a control file would give it.
inline runfolder::window test_window(int south, int north, int west, int east) {
  return runfolder::window_of(south, north, west, east, "test window", 0);
}

// ---------------------------------------------------------------------------
// Whole runs (the robustness tests)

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
inline const runfolder::window run_window = test_window(36, 40, 140, 146);

inline std::string control(const std::vector<std::string>& faults) {
  return tools::control_text(run_window, faults);
}

// A grid file of run_window that a run wrote.
struct written_grid {
  std::string text;
  // The 9 characters of cell (i, j) of the domain.
  std::string field(int i, int j) const {
    const std::size_t line = std::size_t(run_window.ncol) * runfolder::field_width + 2;
    return text.substr(std::size_t(run_window.jn - j) * line + std::size_t(i - run_window.iw) * runfolder::field_width,
                       runfolder::field_width);
  }
};

// Checks the exact layout the simulator writes (one line per row, each of
// ncol fields and CR LF) and that the run-folder reader takes every field.
inline ::testing::AssertionResult check_grid(const std::string& text, written_grid& g) {
  const std::size_t line = std::size_t(run_window.ncol) * runfolder::field_width + 2;
  if (text.size() != line * std::size_t(run_window.nrow))
    return ::testing::AssertionFailure() << "size " << text.size() << ", expected " << line * run_window.nrow;
  for (std::size_t r = 0; r < std::size_t(run_window.nrow); ++r)
    if (text.compare(r * line + line - 2, 2, "\r\n") != 0)
      return ::testing::AssertionFailure() << "line " << r + 1 << " lacks CR LF";
  try {
    runfolder::parse_grid(text, "grid", run_window);
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << e.what();
  }
  g.text = text;
  return ::testing::AssertionSuccess();
}

// A model for the stage tests: the fixed configuration and the state, both
// on the heap (tens of megabytes each).  Give the control and the depths
// (driver::use_control, driver::prepare), then driver::initialise, as a run does.
struct test_model {
  std::unique_ptr<base::model_config> cfg = std::make_unique<base::model_config>();
  std::unique_ptr<base::model_state> s = std::make_unique<base::model_state>();
};

}  // namespace testing_support
