#include "driver/threads.h"

#include "base/threads.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace driver {

namespace {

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
  const int cores = base::usable_cores();
  const int threads = base::thread_count();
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

void settle_thread_count() {
#ifdef _OPENMP
  if (std::getenv("OMP_NUM_THREADS")) return;
  const int n = base::usable_cores();
  if (n < omp_get_max_threads()) omp_set_num_threads(n);
#endif
}

}  // namespace driver
