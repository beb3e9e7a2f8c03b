#include "ensemble/plan/lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <ostream>
#include <sstream>

#include "ensemble/error.h"

namespace ensemble {

namespace fs = std::filesystem;

namespace {

struct holder {
  long pid = 0;
  std::string host, command, started;
  bool known() const { return pid > 0; }
  std::string text() const {
    return "'" + command + "' (process " + std::to_string(pid) + " on " + host + ", started " + started + ")";
  }
};

std::string read_fd(int fd) {
  std::string out;
  char buf[512];
  ssize_t n;
  off_t at = 0;
  while ((n = ::pread(fd, buf, sizeof buf, at)) > 0) {
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
    if (out.size() > 4096) break;  // a lock file is a few lines
  }
  return out;
}

holder parse(const std::string& text) {
  holder h;
  std::istringstream in(text);
  std::string key, value;
  while (in >> key && std::getline(in, value)) {
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    if (key == "pid") h.pid = std::atol(value.c_str());
    else if (key == "host") h.host = value;
    else if (key == "command") h.command = value;
    else if (key == "started") h.started = value;
  }
  return h;
}

// Whether the holder's process still exists: only knowable on its own host.
enum class liveness { alive, ended, elsewhere };
liveness check(const holder& h) {
  if (h.host != this_host()) return liveness::elsewhere;
  if (::kill(static_cast<pid_t>(h.pid), 0) == 0 || errno == EPERM) return liveness::alive;
  return liveness::ended;
}

std::string now_utc() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

}  // namespace

std::string this_host() {
  char buf[256] = {0};
  gethostname(buf, sizeof buf - 1);
  return buf;
}

folder_lock::folder_lock(const fs::path& file, const std::string& command, std::ostream& log) : file_(file) {
  // Not close-on-exec: the processes this one starts hold the lock with it.
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
  if (fd_ < 0) throw error(file.string() + ": cannot open the lock of the folder: " + std::strerror(errno));
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    if (e == EINTR) continue;
    if (e == ENOLCK || e == ENOSYS || e == EOPNOTSUPP) {
      // Some cluster file systems are mounted without locks.
      log << "warning: " << file.string() << ": this file system cannot lock files (" << std::strerror(e)
          << "): two runs at once on this folder would not be noticed" << std::endl;
      ::close(fd_);
      fd_ = -1;
      return;
    }
    const holder h = parse(read_fd(fd_));
    ::close(fd_);
    fd_ = -1;
    if (e != EWOULDBLOCK) throw error(file.string() + ": cannot lock: " + std::strerror(e));
    const fs::path dir = file.parent_path();
    if (!h.known())
      throw error(dir.string() + " is in use by another ensemble command, which is just starting (" + file.string() +
                  " is locked): try again when it has ended");
    switch (check(h)) {
      case liveness::alive:
        throw error(dir.string() + " is in use by " + h.text() + ": " + file.string() +
                    " is locked; wait for it to end, or stop it");
      case liveness::ended:
        throw error(dir.string() + " is in use: " + h.text() + " has ended, but processes it started still hold " +
                    file.string() + " (its scenarios are stopping); try again in a moment");
      case liveness::elsewhere:
        throw error(dir.string() + " is in use by " + h.text() + ": " + file.string() + " is locked");
    }
  }
  const holder before = parse(read_fd(fd_));
  if (before.known())
    log << "Taking over " << file.string() << " from " << before.text() << ", which "
        << (check(before) == liveness::elsewhere ? "holds it no longer" : "no longer runs") << std::endl;
  const std::string text = "pid " + std::to_string(::getpid()) + "\nhost " + this_host() + "\ncommand " + command +
                           "\nstarted " + now_utc() + "\n";
  // On a full disk the names may not fit; the lock holds all the same.
  if (::ftruncate(fd_, 0) == 0) {
    const ssize_t written = ::pwrite(fd_, text.data(), text.size(), 0);
    (void)written;
  }
}

folder_lock::~folder_lock() {
  if (fd_ < 0) return;
  // Emptied, not removed: a process that opened the file meanwhile must lock
  // this file and not a new one of the same name.
  const int emptied = ::ftruncate(fd_, 0);
  (void)emptied;
  ::close(fd_);
}

}  // namespace ensemble
