#include "base/threads.h"

#include <sched.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace base {

namespace {

// Cores granted by a quota of `quota` microseconds per `period`, rounded
// up; 0 for no quota.
int cores_of(double quota, double period) {
  if (!(quota > 0.0) || !(period > 0.0)) return 0;
  return int(std::ceil(quota / period));
}

// The control group path of a controller in /proc/self/cgroup: "0::/path"
// for the unified hierarchy, "N:cpu,cpuacct:/path" for the CPU controller.
std::string cgroup_path(bool unified) {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    const auto a = line.find(':'), b = line.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
    if (unified ? line.compare(0, a, "0") == 0 && controllers.empty()
                : (',' + controllers + ',').find(",cpu,") != std::string::npos)
      return path;
  }
  return {};
}

}  // namespace

int quota_cores() {
  // Unified hierarchy: cpu.max holds "QUOTA PERIOD" or "max PERIOD".
  {
    std::ifstream in("/sys/fs/cgroup" + cgroup_path(true) + "/cpu.max");
    std::string quota;
    double period = 0.0;
    if (in >> quota >> period) return quota == "max" ? 0 : cores_of(std::atof(quota.c_str()), period);
  }
  // Older hierarchy: the quota is -1 when there is none.
  const std::string dir = "/sys/fs/cgroup/cpu" + cgroup_path(false);
  std::ifstream q(dir + "/cpu.cfs_quota_us"), p(dir + "/cpu.cfs_period_us");
  double quota = 0.0, period = 0.0;
  if (q >> quota && p >> period) return cores_of(quota, period);
  return 0;
}

int usable_cores() {
  cpu_set_t set;
  int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  const int quota = quota_cores();
  if (quota > 0 && quota < n) n = quota;
  return n > 0 ? n : 1;
}

int requested_threads() {
  // OpenMP reads "N" or, for nested levels, "N,M,...": the first level is
  // the program's threads.  Blanks around the number are allowed, as
  // OpenMP allows them.
  const char* e = std::getenv("OMP_NUM_THREADS");
  if (!e) return 0;
  while (*e == ' ' || *e == '\t') ++e;
  const char* end = e + std::strlen(e);
  int n = 0;
  const auto [rest, ec] = std::from_chars(e, end, n);
  if (ec != std::errc() || n <= 0) return 0;
  const char* after = rest;
  while (after != end && (*after == ' ' || *after == '\t')) ++after;
  return after == end || *after == ',' ? n : 0;
}

int thread_count(int asked) {
  if (asked > 0) return asked;
  if (const int n = requested_threads(); n > 0) return n;
  return usable_cores();
}

}  // namespace base
