// The series of points.csv (format: runfolder/points.h), recorded while the
// steps run: the sweep hands each window row of each step to row_done() once
// its filtered surface is final, which keeps the heights at the points' cells
// of that row; after each pass the lines of its steps are formatted, in
// parts shared among the threads (a thousand points make some 20 kB of text
// a step, on one thread as long as a step of a pass of many threads takes),
// and appended.  The file is written as points.csv.part and renamed when the
// run ends, so a run that fails leaves no points.csv that looks whole.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/state.h"
#include "runfolder/gridfile.h"
#include "runfolder/points.h"

namespace output {

class point_recorder {
 public:
  // Points of the list and their cells (runfolder::point_cells) in window w;
  // step it is model time it * dt.
  point_recorder(const std::filesystem::path& dir, const base::window& w,
                 const std::vector<runfolder::point>& points, const std::vector<runfolder::sea_cell>& cells,
                 double dt = 1.0);
  point_recorder(const point_recorder&) = delete;
  point_recorder& operator=(const point_recorder&) = delete;

  // The sweep's row watcher (propagation::row_hook::done); ctx is the recorder.
  static void row_done(void* ctx, const base::model_state& s, int step, int j, base::row_surface fz);

  // Writes the lines of the k steps of the pass that began at step it.
  void write_pass(int it, int k);
  // Closes the file and gives it its final name.
  void finish();

 private:
  struct at_row {
    int i, point;  // domain column, index in the list
  };
  std::filesystem::path dir_;
  int js_ = 0;
  std::size_t stride_ = 0;  // of the grid arrays
  double dt_ = 1.0;
  std::vector<std::vector<at_row>> rows_;  // by j - js
  std::size_t n_ = 0;
  std::vector<double> h_;  // [step of the pass][point]
  int threads_ = 1;
  // The parts of the lines of a pass, each on a cache line of its own: the
  // threads that format them would otherwise keep taking the lengths of
  // their strings from one another.
  struct alignas(64) piece {
    std::string text;
  };
  std::vector<piece> pieces_;
  std::string joined_;
  runfolder::out_file file_;
};

}  // namespace output
