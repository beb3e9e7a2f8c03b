// The one thread-count rule of the simulator and the programs beside it
// (base/threads.h): the program's own choice, then OMP_NUM_THREADS, then the
// cores the process may use.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/threads.h"
#include "tests/test_support.h"

namespace {

// Sets OMP_NUM_THREADS (or unsets it) for one test, and puts it back.
class omp_num_threads {
 public:
  explicit omp_num_threads(const char* value) {
    if (const char* old = std::getenv("OMP_NUM_THREADS")) old_ = old;
    value ? ::setenv("OMP_NUM_THREADS", value, 1) : ::unsetenv("OMP_NUM_THREADS");
  }
  ~omp_num_threads() { old_ ? ::setenv("OMP_NUM_THREADS", old_->c_str(), 1) : ::unsetenv("OMP_NUM_THREADS"); }

 private:
  std::optional<std::string> old_;
};

struct request_case {
  const char* name;
  const char* value;
  int threads;  // 0: not a request, the cores decide
};

class Request : public ::testing::TestWithParam<request_case> {};

TEST_P(Request, IsTheFirstLevelOfOmpNumThreads) {
  const omp_num_threads env(GetParam().value);
  EXPECT_EQ(base::requested_threads(), GetParam().threads);
  EXPECT_EQ(base::thread_count(), GetParam().threads > 0 ? GetParam().threads : base::usable_cores());
  // A program's own option comes first.
  EXPECT_EQ(base::thread_count(5), 5);
}

INSTANTIATE_TEST_SUITE_P(
    Threads, Request,
    ::testing::Values(request_case{"unset", nullptr, 0}, request_case{"three", "3", 3},
                      request_case{"blanks_around", " 4 ", 4}, request_case{"nested_levels", "6,2", 6},
                      request_case{"zero", "0", 0}, request_case{"negative", "-2", 0},
                      request_case{"empty", "", 0}, request_case{"word", "four", 0},
                      request_case{"trailing_text", "3x", 0}, request_case{"fraction", "2.5", 0},
                      request_case{"beyond_int", "99999999999", 0}),
    testing_support::case_name{});

TEST(Threads, UsableCoresAreTheAffinityMaskAtMostAndTheQuotaAtMost) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int cores = base::usable_cores();
  EXPECT_GE(cores, 1);
  EXPECT_LE(cores, CPU_COUNT(&set));
  if (const int quota = base::quota_cores(); quota > 0) {
    EXPECT_LE(cores, quota);
  }
}

}  // namespace
