// Child processes started from argument vectors (posix_spawn): no shell ever
// sees a path or a name, so none of them can change what runs.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ensemble {

struct spawn_options {
  std::filesystem::path cwd;          // empty: the current folder
  std::filesystem::path out, err;     // files for standard output and error; empty: inherited
  std::vector<std::string> env;       // NAME=VALUE entries added to (or replacing in) the environment
  bool null_input = true;             // standard input from /dev/null
  bool err_to_out = false;            // standard error into the output file
  bool new_group = false;             // the child leads a process group of its own
};

// Starts argv[0] (searched in PATH when it has no '/'); throws ensemble::error.
pid_t spawn(const std::vector<std::string>& argv, const spawn_options& opt = {});

// Waits for the child; returns the raw wait status.
int wait_for(pid_t pid);

// "exit status N" or "killed by signal N (name)".
std::string describe_status(int status);

// Runs a command to its end and returns its standard output; `status`
// receives the wait status.  Throws ensemble::error when it cannot start.
enum class errors_to { discard, inherit, output };
std::string capture(const std::vector<std::string>& argv, int& status, errors_to err = errors_to::discard);

// The folder holding this executable.
std::filesystem::path executable_dir();

}  // namespace ensemble
