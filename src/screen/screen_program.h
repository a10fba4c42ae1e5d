// The full-screen program on this machine's terminal and serial devices.
#pragma once

namespace frg {

struct CommandLine;

// The full-screen program from the port question to its end, with the terminal and the link put
// back by the time it returns: the run's settings from the command line and the environment
// (status 2 for bad ones), then runProgram; a failure it reported is repeated on standard error
// where that is not the terminal. Answers the exit status.
int runScreenProgram(const CommandLine& commandLine);

}  // namespace frg
