#include "ensemble/run/follow.h"

#include "ensemble/plan/layout.h"

namespace ensemble {

namespace fs = std::filesystem;

follower::follower(const fs::path& dir, const manifest& m, const std::vector<int>& indices)
    : dir_(dir), m_(m), indices_(indices), line_(stdout) {}

state_counts follower::poll(const std::set<int>& running) {
  state_counts c;
  for (int i : indices_) {
    const run_record r = read_record(dir_, m_.scenarios[i].name);
    if (r.status == "done") {
      ++c.done;
    } else if (r.status == "failed") {
      ++c.failed;
      if (reported_.insert(i).second)
        line_.note("FAILED " + m_.scenarios[i].name + " (" + layout::run(dir_, m_.scenarios[i].name).string() +
                   "): " + r.message);
    } else if (r.status == "running" || running.count(i)) {
      ++c.running;
    } else {
      ++c.queued;
    }
  }
  line_.show(c);
  return c;
}

void settle(const fs::path& dir, const manifest_entry& e, const std::string& how) {
  run_record r = read_record(dir, e.name);
  if (r.status == "done" || r.status == "failed") return;
  r.status = "failed";
  r.input_hash = e.input_hash;
  r.message = how;
  write_record(dir, e.name, r);
}

}  // namespace ensemble
