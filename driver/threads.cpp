#include "driver/threads.h"

#include <sched.h>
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

namespace {

// The cores this process may run on (its affinity mask and CPU quota).
int usable_cores() {
  cpu_set_t set;
  int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  const int quota = quota_cores();
  if (quota > 0 && quota < n) n = quota;
  return n;
}

// Tasks running or ready to run at this moment, this process among them
// (the fourth field of /proc/loadavg); 0 where it cannot be read.
int runnable_tasks() {
  std::ifstream in("/proc/loadavg");
  double avg1 = 0.0, avg5 = 0.0, avg15 = 0.0;
  int runnable = 0;
  char slash = 0;
  if (!(in >> avg1 >> avg5 >> avg15 >> runnable >> slash) || slash != '/') return 0;
  return runnable;
}

// Whether the machine, as the run starts, has a free core for each of the
// run's threads: the fewest tasks found ready to run in a few looks over
// ten milliseconds (a system thread comes and goes) against the cores.  The
// load averages would also count the work of a run that has just ended.
bool idle_machine() {
  const int cores = usable_cores();
  int threads = cores;
  if (const char* n = std::getenv("OMP_NUM_THREADS"); n && std::atoi(n) > 0) threads = std::atoi(n);
  if (threads <= 1) return true;  // one thread never waits for another
  int fewest = 0;
  for (int look = 0; look < 5; ++look) {
    if (look > 0) ::usleep(2000);
    const int r = runnable_tasks();
    if (r <= 0) return false;
    if (look == 0 || r < fewest) fewest = r;
  }
  return (fewest - 1) + threads <= cores;
}

}  // namespace

void settle_wait_policy(char** argv) {
  if (std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT")) return;
  // On cores that nothing else wants, a thread that spins a while at a wait
  // is woken at once; one that sleeps takes a millisecond or so to wake,
  // at every pass.
  if (idle_machine()) return;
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
