// How the run's threads share the machine.  Settled at the start of main,
// before the first parallel region.
#pragma once

namespace driver {

// The threads wait for each other a few times per pass.  OpenMP's default
// is to spin for a while at each wait, which costs nothing on idle cores and
// wakes the thread at once, but, on a machine whose cores other processes
// also want, burns the core that the thread still at work could have had:
// two threads then run slower than one.  Unless the user chose a wait policy
// (OMP_WAIT_POLICY or GOMP_SPINCOUNT), or the machine has a free core for
// each thread as the run starts (by the tasks ready to run at that moment),
// the program restarts itself once with waiting threads that sleep
// instead: the OpenMP runtime reads its settings when it loads, before main.  Returns (and the run goes
// on as it is) where a restart is not needed or not possible.
void settle_wait_policy(char** argv);

// The number of cores the process may use: its CPU quota (control group),
// if it has one and gives fewer cores than the CPU affinity mask.  0 when
// there is no such quota.
int quota_cores();

// Uses quota_cores() threads when there is a quota and the user did not set
// OMP_NUM_THREADS (OpenMP already follows the CPU affinity mask).
void settle_thread_count();

}  // namespace driver
