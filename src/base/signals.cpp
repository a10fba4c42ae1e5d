#include "base/signals.h"

#include <atomic>

namespace frg {
namespace {

volatile std::sig_atomic_t stopSignal = 0;
sigset_t waitMask;
std::atomic<bool> waitMaskSet{false};

extern "C" void onStopSignal(int signal) {
    if (stopSignal == 0) {
        stopSignal = signal;
    }
}

}  // namespace

int pendingStopSignal() {
    return stopSignal;
}

void requestStop(int signal) {
    onStopSignal(signal);
}

void throwIfStopRequested() {
    if (const int signal = stopSignal; signal != 0) {
        throw StopRequested(128 + signal);
    }
}

const sigset_t* waitSignalMask() {
    return waitMaskSet ? &waitMask : nullptr;
}

SignalGuard::SignalGuard() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
    sigaction(SIGHUP, &action, &oldHup_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &oldPipe_);

    sigset_t blocked;
    sigemptyset(&blocked);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) {
        sigaddset(&blocked, s);
    }
    sigprocmask(SIG_BLOCK, &blocked, &oldMask_);
    waitMask = oldMask_;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) {
        sigdelset(&waitMask, s);
    }
    waitMaskSet = true;
}

SignalGuard::~SignalGuard() {
    waitMaskSet = false;
    sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    sigaction(SIGHUP, &oldHup_, nullptr);
    sigaction(SIGPIPE, &oldPipe_, nullptr);
}

}  // namespace frg
