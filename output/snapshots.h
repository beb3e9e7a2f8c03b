// Snapshot files written on a background thread while the next steps run.
//
// The time loop fills a window-sized buffer with the step's surface and hands
// it over; the writer formats and writes the file while the loop goes on
// with a second buffer.  The run must look exactly as if each file were
// written before the next step: so progress lines of later steps are held
// back until the file in flight is complete, and when a write fails the run
// ends with that file's error before any later file is started and without
// the held-back lines.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/state.h"

namespace output {

// Where a snapshot goes besides (or instead of) its text file: called on
// the writer's thread with the model time and the buffer.
using snapshot_sink = std::function<void(double seconds, const double* values)>;

class snapshot_writer {
 public:
  // `text_files`: each snapshot as height.t-NNNN.dat; `sink`, when given,
  // receives it too.
  snapshot_writer(std::filesystem::path dir, const base::window& w, std::FILE* console, bool text_files = true,
                  snapshot_sink sink = {});
  ~snapshot_writer();
  snapshot_writer(const snapshot_writer&) = delete;
  snapshot_writer& operator=(const snapshot_writer&) = delete;

  // The buffer to fill for the next snapshot: ncol x rows values, rows from
  // north to south.
  double* buffer() { return buf_[next_].data(); }

  // The text of window row j (a domain row) of the buffer's values, formatted
  // into the text of its file at the row's own place: by the threads that
  // complete the rows while a pass runs (several at once, each row by one),
  // so that the writer's thread, which would format the whole file itself,
  // only writes it.  Only with text files.
  void format_row(int j);

  // Writes the buffer as height.t-NNNN.dat for model time `seconds` (the
  // step number on the fixed grid).  Waits for the file before it first and
  // rethrows its error.  `rows_formatted`: every row's text was formatted by
  // format_row.
  void submit(double seconds, bool rows_formatted = false);

  // A line for the console, printed now or held back while a file is in
  // flight.  Rethrows a failed file's error.
  void console(const char* line, std::size_t n);

  // Waits for the last file, prints the held-back lines, rethrows errors.
  void finish();

  // Wall time the writer's thread spent formatting and writing files.
  double busy_seconds() const { return busy_s_; }

 private:
  void wait_idle();  // waits for the file in flight; rethrows its error
  void flush_held();
  void work();

  std::filesystem::path dir_;
  base::window w_;
  std::FILE* console_;
  std::vector<double> buf_[2];
  int next_ = 0;
  std::string held_;
  std::string text_;  // the file being written, kept for the next (writer thread only)
  std::string rows_text_[2];  // each buffer's text, formatted row by row (format_row)

  std::mutex mu_;
  std::condition_variable cv_;
  bool busy_ = false, stop_ = false;
  bool text_files_ = true;
  snapshot_sink sink_;
  double job_seconds_ = 0;
  int job_buf_ = 0;
  bool job_rows_ = false;
  std::exception_ptr error_;
  double busy_s_ = 0.0;  // read after finish(), written under mu_
  std::thread thread_;
};

}  // namespace output
