// Signals: the handlers that only set flags, stop requests and their statuses, suspending and
// resuming the job, and the crash handler's rescue of the terminal.
#include "base/signals.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace frg {
namespace {

volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t suspendRequested = 0;
volatile std::sig_atomic_t windowChanged = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t childExited = 0;
volatile std::sig_atomic_t duringOutput = 0;
std::atomic<void (*)()> rescueRestore{nullptr};
std::atomic<void (*)()> rescueDiscard{nullptr};
sigset_t waitMask;
std::atomic<bool> waitMaskSet{false};
char crashRemoval[PATH_MAX];
std::atomic<bool> crashRemovalSet{false};

static_assert(std::atomic<void (*)()>::is_always_lock_free);

// Signals whose default action dumps core because the program failed.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

extern "C" void onStopSignal(int signal) {
    if (stopSignal == 0) {
        stopSignal = signal;
    }
    if (duringOutput != 0) {
        if (auto discard = rescueDiscard.load()) {
            discard();
        }
    }
}

extern "C" void onEventSignal(int signal) {
    if (signal == SIGWINCH) {
        windowChanged = 1;
    } else if (signal == SIGTSTP) {
        suspendRequested = 1;
    } else if (signal == SIGCONT) {
        continued = 1;
    } else if (signal == SIGCHLD) {
        childExited = 1;
    }
}

// Installed with SA_RESETHAND: raising the signal again ends the process by its default action
// once the handler returns.
extern "C" void onCrashSignal(int signal) {
    if (auto restore = rescueRestore.load()) {
        restore();
    }
    if (crashRemovalSet) {
        unlink(crashRemoval);
    }
    raise(signal);
}

bool isStopSignal(int signal) {
    for (int s : stopSignals()) {
        if (s == signal) {
            return true;
        }
    }
    return false;
}

bool take(volatile std::sig_atomic_t& flag) {
    if (flag == 0) {
        return false;
    }
    flag = 0;
    return true;
}

}  // namespace

const std::vector<int>& stopSignals() {
    static const std::vector<int> signals = [] {
        std::vector<int> s = {SIGHUP,    SIGINT,  SIGQUIT, SIGPIPE, SIGALRM,
                              SIGTERM,   SIGUSR1, SIGUSR2, SIGPOLL, SIGPROF,
                              SIGVTALRM, SIGXCPU, SIGXFSZ, SIGPWR,  SIGSTKFLT};
        for (int rt = SIGRTMIN; rt <= SIGRTMAX; ++rt) {
            s.push_back(rt);
        }
        return s;
    }();
    return signals;
}

int pendingStopSignal() {
    return stopSignal;
}

void requestStop(int signal) {
    if (stopSignal == 0) {
        stopSignal = signal;
    }
}

int letStopSignalsThrough() {
    if (stopSignal == 0 && waitMaskSet) {
        // A held-back stop signal is delivered, its handler run, as the mask lets it through.
        // The other recorded signals wait for the console's next wait, as they always do.
        sigset_t held;
        sigemptyset(&held);
        sigpending(&held);
        sigset_t stops;
        sigemptyset(&stops);
        bool anyHeld = false;
        for (int s : stopSignals()) {
            sigaddset(&stops, s);
            anyHeld = anyHeld || sigismember(&held, s) == 1;
        }
        if (anyHeld) {
            sigset_t before;
            sigprocmask(SIG_UNBLOCK, &stops, &before);
            sigprocmask(SIG_SETMASK, &before, nullptr);
        }
    }
    return stopSignal;
}

void throwIfStopRequested() {
    if (const int signal = letStopSignalsThrough(); signal != 0) {
        throw StopRequested(128 + signal);
    }
}

void throwIfStopRecorded() {
    if (const int signal = stopSignal; signal != 0) {
        throw StopRequested(128 + signal);
    }
}

void endByStopSignal() {
    const int signal = stopSignal;
    if (signal == 0) {
        return;
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    // Unblocking delivers it; raise sends it for a stop that was requested rather than signalled.
    raise(signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

void dropBrokenPipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec now{0, 0};
    while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
    }
}

void requestSuspend() {
    suspendRequested = 1;
}

bool takeSuspendRequest() {
    return take(suspendRequested);
}

bool takeWindowChange() {
    return take(windowChanged);
}

bool takeContinued() {
    return take(continued);
}

bool takeChildExited() {
    return take(childExited);
}

void suspendJob() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    struct sigaction old {};
    sigaction(SIGTSTP, &standard, &old);
    // SIGCONT too, so that the continue is recorded here (takeContinued) and not at a later wait.
    sigset_t stopAndContinue;
    sigemptyset(&stopAndContinue);
    sigaddset(&stopAndContinue, SIGTSTP);
    sigaddset(&stopAndContinue, SIGCONT);
    sigset_t before;
    sigprocmask(SIG_UNBLOCK, &stopAndContinue, &before);
    // The suspend takes effect before kill returns; the process goes on from here when
    // continued.
    kill(0, SIGTSTP);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGTSTP, &old, nullptr);
}

const sigset_t* waitSignalMask() {
    return waitMaskSet ? &waitMask : nullptr;
}

void setFileToRemoveOnCrash(const std::string& path) {
    crashRemovalSet = false;
    if (!path.empty() && path.size() < sizeof crashRemoval) {
        std::memcpy(crashRemoval, path.c_str(), path.size() + 1);
        crashRemovalSet = true;
    }
}

void setTerminalRescue(const TerminalRescue& rescue) {
    rescueRestore = rescue.restore;
    rescueDiscard = rescue.discardStalledOutput;
}

StopSignalsDuringOutput::StopSignalsDuringOutput() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : stopSignals()) {
        sigaddset(&stops, s);
    }
    duringOutput = 1;
    sigprocmask(SIG_UNBLOCK, &stops, &oldMask_);
}

StopSignalsDuringOutput::~StopSignalsDuringOutput() {
    sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
    duringOutput = 0;
}

SignalGuard::SignalGuard(OnSuspend onSuspend) {
    auto install = [this](int signal, void (*handler)(int), int flags) {
        struct sigaction action {};
        action.sa_handler = handler;
        action.sa_flags = flags;
        sigfillset(&action.sa_mask);
        Saved saved{signal, {}};
        if (sigaction(signal, &action, &saved.action) == 0) {
            saved_.push_back(saved);
        }
    };
    // A stop signal the caller set to be ignored stays ignored, as it would for any program:
    // nohup's SIGHUP, the SIGINT and SIGQUIT a shell leaves ignored for a background job.
    for (int s : stopSignals()) {
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) != 0 || current.sa_handler != SIG_IGN) {
            recorded_.push_back(s);
        }
    }
    recorded_.insert(recorded_.end(), {SIGWINCH, SIGCONT, SIGCHLD});
    if (onSuspend == OnSuspend::Request) {
        recorded_.push_back(SIGTSTP);
    }
    for (int s : recorded_) {
        // A child that stops or goes on is no news: only one that has ended.
        install(s, isStopSignal(s) ? onStopSignal : onEventSignal,
                s == SIGCHLD ? static_cast<int>(SA_NOCLDSTOP) : 0);
    }
    for (int s : kCrashSignals) {
        install(s, onCrashSignal, static_cast<int>(SA_RESETHAND));
    }

    sigset_t blocked;
    sigemptyset(&blocked);
    for (int s : recorded_) {
        sigaddset(&blocked, s);
    }
    sigprocmask(SIG_BLOCK, &blocked, &oldMask_);
    waitMask = oldMask_;
    for (int s : recorded_) {
        sigdelset(&waitMask, s);
    }
    waitMaskSet = true;
}

SignalGuard::~SignalGuard() {
    waitMaskSet = false;
    sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
    for (const Saved& s : saved_) {
        sigaction(s.signal, &s.action, nullptr);
    }
}

}  // namespace frg
