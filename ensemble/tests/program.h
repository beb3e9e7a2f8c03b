// The ensemble program run as a user runs it, for the tests that drive it
// end to end: its exit status and its console (standard error included).
#pragma once

#include <sys/wait.h>

#include <string>
#include <vector>

#include "ensemble/run/spawn.h"

namespace ensemble::test_program {

struct result {
  int status;
  std::string out;
};

inline result run(std::vector<std::string> args) {
  args.insert(args.begin(), ENSEMBLE_EXE);
  int status = 0;
  std::string out = capture(args, status, errors_to::output);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128, out};
}

}  // namespace ensemble::test_program
