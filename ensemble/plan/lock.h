// One writer at a time on an ensemble folder.  A lock is an flock(2) on a
// file of the folder (DIR/run.lock for plan and run, DIR/summary.lock for the
// reduction) that also names its holder: process, host, command and start
// time.  The kernel drops the lock when the holder and everything it started
// have ended (the scenarios of a local pool inherit it, so a killed run keeps
// the folder locked until its scenarios have stopped); the names stay in the
// file, so the next holder can say whose lock it took over.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

namespace ensemble {

class folder_lock {
 public:
  // Takes the lock or throws ensemble::error naming the holder.  A lock left
  // by a process that has ended is taken over, with a line on `log`.
  folder_lock(const std::filesystem::path& file, const std::string& command, std::ostream& log);
  ~folder_lock();
  folder_lock(const folder_lock&) = delete;
  folder_lock& operator=(const folder_lock&) = delete;

 private:
  std::filesystem::path file_;
  int fd_ = -1;
};

// The name of this machine (gethostname): the host of a lock's holder, and
// of a scenario's run in its record.
std::string this_host();

}  // namespace ensemble
