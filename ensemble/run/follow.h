// Following the scenarios being run through their records (DIR/state/NAME):
// counts for the progress line, each new failure reported once with its
// folder and last message.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ensemble/plan/manifest.h"
#include "ensemble/run/progress.h"

namespace ensemble {

class follower {
 public:
  follower(const std::filesystem::path& dir, const manifest& m, const std::vector<int>& indices);
  // `running`: scenarios known to be running whose record may still say queued.
  state_counts poll(const std::set<int>& running = {});
  void finish(const state_counts& c) { line_.finish(c); }
  void note(const std::string& s) { line_.note(s); }

 private:
  std::filesystem::path dir_;
  const manifest& m_;
  std::vector<int> indices_;
  progress_line line_;
  std::set<int> reported_;
};

// Gives a scenario whose task ended without a final record (killed, or
// unable to start) a failed one saying how it ended.
void settle(const std::filesystem::path& dir, const manifest_entry& e, const std::string& how);

}  // namespace ensemble
