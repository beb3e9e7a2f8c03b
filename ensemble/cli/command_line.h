// The command line of the ensemble program: its commands (plan, run, all,
// status, reduce, and task, which the backends run) and their options.
#pragma once

namespace ensemble {

// Runs the command the words name and returns the exit status: 0 done, 1 a
// scenario did not finish, 2 a wrong call or a fault of a file (the message
// on standard error).
int command_line(int argc, char** argv);

}  // namespace ensemble
