// How many threads a program runs: the one rule of the simulator and of the
// programs beside it.  A process may use the cores of its CPU affinity mask,
// and no more than its control group's CPU quota grants; the user's
// OMP_NUM_THREADS, when given, chooses instead.
#pragma once

namespace base {

// The cores granted by the process's CPU quota (control group, unified or
// older hierarchy), rounded up; 0 when there is no quota.
int quota_cores();

// The cores the process may use: those of its CPU affinity mask, fewer when
// its CPU quota grants fewer.  At least 1.
int usable_cores();

// The threads OMP_NUM_THREADS asks for (its first, outermost level); 0
// when it is not set or not a positive whole number.
int requested_threads();

// The threads to run: `asked` when positive (a program's own option), else
// requested_threads() when set, else usable_cores().
int thread_count(int asked = 0);

}  // namespace base
