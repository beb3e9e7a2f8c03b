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
    if (r.status == "failed" && reported_.insert(i).second)
      line_.note("FAILED " + m_.scenarios[i].name + " (" + layout::run(dir_, m_.scenarios[i].name).string() +
                 "): " + r.message);
    c.add(!ended(r) && running.count(i) ? "running" : r.status);
  }
  line_.show(c);
  return c;
}

void settle(const fs::path& dir, const manifest_entry& e, const std::string& how) {
  run_record r = read_record(dir, e.name);
  if (ended(r)) return;
  r.status = "failed";
  r.input_hash = e.input_hash;
  r.message = how;
  write_record(dir, e.name, r);
}

}  // namespace ensemble
