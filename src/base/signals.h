#pragma once

#include <csignal>
#include <exception>
#include <string>
#include <vector>

namespace frg {

// Thrown out of a wait when the program must end at once: a stop signal arrived, Ctrl+C was
// typed or the terminal went away. The top of the program closes the link, restores the
// terminal and ends by the signal (endByStopSignal).
class StopRequested : public std::exception {
  public:
    explicit StopRequested(int exitStatus) : exitStatus_(exitStatus) {}
    int exitStatus() const { return exitStatus_; }
    const char* what() const noexcept override { return "stop requested"; }

  private:
    int exitStatus_;
};

// The stop signals: SIGINT, SIGTERM, SIGHUP and every other signal whose default action ends
// the process without it having failed (SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
// SIGXFSZ, the timer and real-time signals, ...). Each ends the program, by that signal itself.
const std::vector<int>& stopSignals();

// The signal that asked the program to end, or 0.
int pendingStopSignal();
// Records a stop request as a signal handler would (Ctrl+C read as a key is SIGINT).
void requestStop(int signal);
// Lets a stop signal still held back outside waits through (its handler runs), then answers
// pendingStopSignal(). A wait that returns at once because a descriptor is ready lets no held
// signal through: a loop whose waits may always find something ready calls this before and
// after each wait, so that it ends under any load.
int letStopSignalsThrough();
// Throws StopRequested (status 128 + signal) once a stop signal has arrived, also one that is
// still held back outside waits (letStopSignalsThrough).
void throwIfStopRequested();
// As throwIfStopRequested, but only for a stop already recorded (delivered or requested): no
// system call. For the looks between the waits of a loop whose every wait lets a held-back stop
// signal through first, so that a key's way costs nothing here.
void throwIfStopRecorded();
// Ends the process by the stop signal that asked it to end, once everything has been put back:
// its default action, as if the program had never caught it (SIGQUIT dumps core), so that a
// shell loop around the program stops as it would around any other. Returns only when there
// was no stop signal.
void endByStopSignal();
// Drops a SIGPIPE held back while the program's own write to a pipe without a reader failed
// (EPIPE tells the same): that write's failure is reported, not taken for a stop request.
void dropBrokenPipe();

// A request to suspend the program: SIGTSTP, or Ctrl+Z read as a key. The console acts on it
// at its next wait.
void requestSuspend();
bool takeSuspendRequest();
// Whether SIGWINCH arrived since the last call.
bool takeWindowChange();
// Whether SIGCONT arrived since the last call: the program was suspended and goes on.
bool takeContinued();
// Whether SIGCHLD arrived since the last call: a child (a hook) has ended and is to be reaped.
// Its wait returns so that the loop reaps it.
bool takeChildExited();

// Suspends the program's job (its process group) with SIGTSTP, as the terminal's own Ctrl+Z
// would, and returns once the job is continued. A job no shell could continue (its process
// group is orphaned, for example when the program leads its own session) is not suspended: the
// system drops the signal and this returns at once. SIGTSTP's action and the signal mask are
// as they were before when it returns.
void suspendJob();

// The signal mask to wait with (ppoll): it lets the signals SignalGuard records through, which
// are blocked everywhere else so that none can slip in between a check and a wait.
const sigset_t* waitSignalMask();

// Async-signal-safe work the handlers do for the program's terminal, registered by the console
// while it holds the terminal.
struct TerminalRescue {
    // Shows the cursor and puts the terminal's modes back, without waiting on the terminal: run
    // by a crash signal (SIGSEGV, SIGBUS, SIGABRT, ...) before its default action ends the
    // process.
    void (*restore)() = nullptr;
    // Drops what the terminal has not read when it takes no more output: run by a stop signal
    // that arrives while output is being written (StopSignalsDuringOutput).
    void (*discardStalledOutput)() = nullptr;
};
void setTerminalRescue(const TerminalRescue& rescue);

// A file that a crash signal removes before its default action ends the process, so that a
// crash leaves no lock file behind; empty for none. One at a time: the latest call wins. A
// path of PATH_MAX bytes or more counts as none.
void setFileToRemoveOnCrash(const std::string& path);

// While one exists the stop signals are delivered at once, even in the middle of a write to the
// terminal; one arriving then runs TerminalRescue::discardStalledOutput, so that a write
// blocked on a terminal that does not read its output returns and the program can end.
class StopSignalsDuringOutput {
  public:
    StopSignalsDuringOutput();
    ~StopSignalsDuringOutput();
    StopSignalsDuringOutput(const StopSignalsDuringOutput&) = delete;
    StopSignalsDuringOutput& operator=(const StopSignalsDuringOutput&) = delete;

  private:
    sigset_t oldMask_{};
};

// Installs the handlers: the stop signals, SIGWINCH, SIGCONT and SIGCHLD (for a child that has
// ended, not one stopped or continued) only record that they arrived,
// and so does SIGTSTP where the terminal console suspends the program itself (it restores the
// terminal first); the crash signals run TerminalRescue::restore and then their default action.
// A stop signal that the caller left ignored (nohup's SIGHUP) stays ignored.
// Blocks the recorded signals outside waits. Must exist before curses starts, so that curses
// leaves these signals alone. The destructor restores the previous state.
class SignalGuard {
  public:
    enum class OnSuspend {
        Default,  // SIGTSTP keeps its default action: it suspends the program at once
        Request,  // SIGTSTP is a suspend request (takeSuspendRequest)
    };
    explicit SignalGuard(OnSuspend onSuspend = OnSuspend::Default);
    ~SignalGuard();
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

  private:
    struct Saved {
        int signal;
        struct sigaction action;
    };
    std::vector<Saved> saved_;
    std::vector<int> recorded_;  // the signals blocked outside waits
    sigset_t oldMask_{};
};

}  // namespace frg
