#include "driver/threads.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace driver {

void settle_wait_policy(char** argv) {
  if (std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT")) return;
  if (setenv("OMP_WAIT_POLICY", "passive", 1) != 0) return;
  // The same program with the same arguments, by its own file (no search of
  // PATH, no shell), named by its real path so that process lists still show
  // its own name; on failure the run goes on with the default policy.
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = '\0';
    ::execv(self, argv);
  }
  ::execv("/proc/self/exe", argv);
}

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

void settle_thread_count() {
#ifdef _OPENMP
  if (std::getenv("OMP_NUM_THREADS")) return;
  const int n = quota_cores();
  if (n > 0 && n < omp_get_max_threads()) omp_set_num_threads(n);
#endif
}

}  // namespace driver
