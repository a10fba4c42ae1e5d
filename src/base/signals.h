#pragma once

#include <csignal>
#include <exception>

namespace frg {

// Thrown out of a wait when the program must end at once: a termination signal arrived or the
// terminal went away. The top of the program closes the link, restores the terminal and exits
// with `exitStatus()`.
class StopRequested : public std::exception {
  public:
    explicit StopRequested(int exitStatus) : exitStatus_(exitStatus) {}
    int exitStatus() const { return exitStatus_; }
    const char* what() const noexcept override { return "stop requested"; }

  private:
    int exitStatus_;
};

// The signal that asked the program to end, or 0.
int pendingStopSignal();
// Records a stop request as a signal handler would.
void requestStop(int signal);
// Throws StopRequested (status 128 + signal) once a stop signal has arrived.
void throwIfStopRequested();

// The signal mask to wait with (ppoll): it lets the stop signals and SIGWINCH through, which
// are blocked everywhere else so that none can slip in between a check and a wait.
const sigset_t* waitSignalMask();

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (they only record the signal), ignores
// SIGPIPE and blocks those signals and SIGWINCH outside waits. Must exist before curses starts,
// so that curses leaves these signals alone. The destructor restores the previous state.
class SignalGuard {
  public:
    SignalGuard();
    ~SignalGuard();
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

  private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    struct sigaction oldHup_ {};
    struct sigaction oldPipe_ {};
    sigset_t oldMask_{};
};

}  // namespace frg
