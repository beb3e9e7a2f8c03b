#include "ensemble/run/progress.h"

#include <unistd.h>

#include <cmath>

namespace ensemble {

namespace {

std::string clock_text(double s) {
  const long t = std::lround(s);
  char buf[32];
  if (t >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", t / 60, t % 60);
  return buf;
}

}  // namespace

bool counts_as_failed(const std::string& state) {
  return state == "failed" || state == "lost" || state == "incomplete";
}

void state_counts::add(const std::string& state) {
  if (state == "done")
    ++done;
  else if (counts_as_failed(state))
    ++failed;
  else if (state == "running")
    ++running;
  else
    ++queued;
}

std::string counts_text(const state_counts& c) {
  return "done " + std::to_string(c.done) + " / running " + std::to_string(c.running) + " / failed " +
         std::to_string(c.failed) + " / queued " + std::to_string(c.queued);
}

std::string progress_text(const state_counts& c, double elapsed_s) {
  std::string s = counts_text(c) + ", elapsed " + clock_text(elapsed_s);
  const int ended = c.done + c.failed, left = c.running + c.queued;
  if (left == 0) return s;
  if (ended == 0) return s + ", left ?";
  return s + ", left ~" + clock_text(elapsed_s / ended * left);
}

progress_line::progress_line(std::FILE* out)
    : out_(out), tty_(isatty(fileno(out))), start_(std::chrono::steady_clock::now()), last_draw_(start_) {}

double progress_line::elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void progress_line::show(const state_counts& c) {
  const auto now = std::chrono::steady_clock::now();
  if (tty_) {
    if (shown_ && c == last_ && now - last_draw_ < std::chrono::milliseconds(500)) return;
    std::fprintf(out_, "\r\033[K%s", progress_text(c, elapsed()).c_str());
  } else {
    // Plain lines: on every change, and once a minute for the log's sake.
    if (c == last_ && now - last_draw_ < std::chrono::seconds(60)) return;
    std::fprintf(out_, "%s\n", progress_text(c, elapsed()).c_str());
  }
  std::fflush(out_);
  shown_ = true;
  last_ = c;
  last_draw_ = now;
}

void progress_line::note(const std::string& line) {
  if (tty_ && shown_) std::fprintf(out_, "\r\033[K");
  std::fprintf(out_, "%s\n", line.c_str());
  if (tty_ && shown_) std::fprintf(out_, "%s", progress_text(last_, elapsed()).c_str());
  std::fflush(out_);
}

void progress_line::finish(const state_counts& c) {
  if (tty_) {
    std::fprintf(out_, "\r\033[K%s\n", progress_text(c, elapsed()).c_str());
    std::fflush(out_);
  } else if (!(c == last_)) {
    show(c);
  }
  last_ = {-1, -1, -1, -1};
}

}  // namespace ensemble
