#include "output/snapshots.h"

#include <chrono>
#include <cmath>

#include "base/errors.h"
#include "runfolder/gridfile.h"
#include "runfolder/snapshots.h"

namespace output {

snapshot_writer::snapshot_writer(std::filesystem::path dir, const base::window& w, std::FILE* console,
                                 bool text_files, snapshot_sink sink)
    : dir_(std::move(dir)), w_(w), console_(console), text_files_(text_files), sink_(std::move(sink)) {
  const std::size_t n = w.cells();
  buf_[0].resize(n);
  buf_[1].resize(n);
  if (text_files_)
    for (std::string& t : rows_text_) t.resize(runfolder::grid_line_bytes(w.ncol) * std::size_t(w.nrow));
  thread_ = std::thread([this] { work(); });
}

snapshot_writer::~snapshot_writer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void snapshot_writer::work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || busy_; });
    if (!busy_) return;
    const double seconds = job_seconds_;
    const double* v = buf_[job_buf_].data();
    const std::string* formatted = job_rows_ ? &rows_text_[job_buf_] : nullptr;
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    std::exception_ptr err;
    try {
      if (text_files_) {
        runfolder::out_file f(dir_ / runfolder::snapshot_name(int(std::lround(seconds))));
        if (!formatted)
          runfolder::fill_grid_text(text_, w_, [&](int i, int j) { return v[w_.file_offset(i, j)]; });
        f.write(formatted ? *formatted : text_);
        f.close();
      }
      if (sink_) sink_(seconds, v);
    } catch (...) {
      err = std::current_exception();
    }
    const double busy = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    lock.lock();
    busy_s_ += busy;
    error_ = err;
    busy_ = false;
    cv_.notify_all();
  }
}

void snapshot_writer::wait_idle() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return !busy_; });
  if (error_) {
    held_.clear();  // lines of steps after the failed file never appear
    std::rethrow_exception(error_);
  }
}

void snapshot_writer::flush_held() {
  if (held_.empty()) return;
  if (std::fwrite(held_.data(), 1, held_.size(), console_) != held_.size())
    throw base::file_error("standard output", "write failed");
  held_.clear();
}

void snapshot_writer::format_row(int j) {
  const double* v = buf_[next_].data() + w_.file_offset(w_.iw, j);
  char* line = rows_text_[next_].data() + std::size_t(w_.jn - j) * runfolder::grid_line_bytes(w_.ncol);
  runfolder::fill_grid_line(line, w_.ncol, [&](int c) { return v[c]; });
}

void snapshot_writer::submit(double seconds, bool rows_formatted) {
  wait_idle();
  flush_held();
  {
    std::lock_guard<std::mutex> lock(mu_);
    job_seconds_ = seconds;
    job_buf_ = next_;
    job_rows_ = rows_formatted && text_files_;
    busy_ = true;
  }
  cv_.notify_all();
  next_ ^= 1;
}

void snapshot_writer::console(const char* line, std::size_t n) {
  bool in_flight;
  {
    std::lock_guard<std::mutex> lock(mu_);
    in_flight = busy_;
    if (!in_flight && error_) {
      held_.clear();
      std::rethrow_exception(error_);
    }
  }
  if (in_flight) {
    held_.append(line, n);
    return;
  }
  flush_held();
  if (std::fwrite(line, 1, n, console_) != n) throw base::file_error("standard output", "write failed");
}

void snapshot_writer::finish() {
  wait_idle();
  flush_held();
}

}  // namespace output
