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

// Unless the user set OMP_NUM_THREADS, runs as many threads as the process
// may use cores (base::usable_cores(): OpenMP follows the CPU affinity mask
// but not the control group's CPU quota).
void settle_thread_count();

}  // namespace driver
