#include "base/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace frg {
namespace {

extern "C" void someonesHandler(int) {}

void (*handlerOf(int signal))(int) {
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

sigset_t currentMask() {
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    return mask;
}

// The signals a mask blocks, as text, for comparing masks.
std::string blocked(const sigset_t& mask) {
    std::string text;
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&mask, s) == 1) {
            text += std::to_string(s) + " ";
        }
    }
    return text;
}

// The process's dispositions and mask as the code before the guard left them: a handler of its
// own, an ignored signal, two blocked ones, and the defaults elsewhere.
class SignalGuardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sigprocmask(SIG_SETMASK, nullptr, &savedMask_);
        for (int s : kTouched) {
            sigaction(s, nullptr, &saved_[s]);
        }
        struct sigaction own {};
        own.sa_handler = someonesHandler;
        sigaction(SIGUSR1, &own, nullptr);
        signal(SIGHUP, SIG_IGN);
        signal(SIGTSTP, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGSEGV, SIG_DFL);
        sigprocmask(SIG_SETMASK, &kBlockedBefore, nullptr);
    }
    void TearDown() override {
        for (int s : kTouched) {
            sigaction(s, &saved_[s], nullptr);
        }
        sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
    }

    // What a guard must leave as it found.
    void expectAsBefore(const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(handlerOf(SIGUSR1), someonesHandler);
        EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
        EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
        EXPECT_EQ(handlerOf(SIGTSTP), SIG_DFL);
        EXPECT_EQ(handlerOf(SIGSEGV), SIG_DFL);
        EXPECT_EQ(handlerOf(SIGWINCH), SIG_DFL);
        EXPECT_EQ(blocked(currentMask()), blocked(kBlockedBefore));
    }

    static constexpr int kTouched[] = {SIGUSR1, SIGUSR2,  SIGHUP,  SIGTERM, SIGTSTP,
                                       SIGSEGV, SIGWINCH, SIGCONT, SIGINT,  SIGCHLD};
    // One signal the guard takes over (SIGUSR2 ends the program) and one it leaves alone.
    static inline const sigset_t kBlockedBefore = [] {
        sigset_t mask;
        sigemptyset(&mask);
        sigaddset(&mask, SIGUSR2);
        sigaddset(&mask, SIGURG);
        return mask;
    }();
    struct sigaction saved_[NSIG] {};
    sigset_t savedMask_{};
};

TEST_F(SignalGuardTest, WhileItLastsTheStopSignalsAreCaughtAndBlockedOutsideWaits) {
    {
        SignalGuard guard(SignalGuard::OnSuspend::Request);
        const sigset_t mask = currentMask();
        for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGTSTP, SIGWINCH, SIGCONT, SIGCHLD}) {
            EXPECT_NE(handlerOf(s), SIG_DFL) << s;
            EXPECT_NE(handlerOf(s), SIG_IGN) << s;
            EXPECT_NE(handlerOf(s), someonesHandler) << s;
            EXPECT_EQ(sigismember(&mask, s), 1) << s;
            // A wait lets it through, and keeps what was blocked before.
            ASSERT_NE(waitSignalMask(), nullptr);
            EXPECT_EQ(sigismember(waitSignalMask(), s), 0) << s;
        }
        EXPECT_EQ(sigismember(waitSignalMask(), SIGUSR2), 0);
        EXPECT_EQ(sigismember(waitSignalMask(), SIGURG), 1) << "blocked before, blocked in waits";
    }
    EXPECT_EQ(waitSignalMask(), nullptr);
}

// nohup's SIGHUP (and the SIGINT a shell ignores for a background job) stays ignored: the
// program started that way does not end on it.
// A child that ends is recorded, for the loop to reap it; one that stops is not.
TEST_F(SignalGuardTest, AnEndedChildIsRecordedAndLetThroughInWaitsAlone) {
    SignalGuard guard(SignalGuard::OnSuspend::Request);
    takeChildExited();
    const pid_t child = fork();
    if (child == 0) {
        raise(SIGSTOP);
        _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    // A stopped child is no news, even in a wait.
    const timespec now{0, 0};
    ppoll(nullptr, 0, &now, waitSignalMask());
    EXPECT_FALSE(takeChildExited());
    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Ended: outside a wait nothing is delivered; a wait lets it through.
    EXPECT_FALSE(takeChildExited());
    ppoll(nullptr, 0, &now, waitSignalMask());
    EXPECT_TRUE(takeChildExited());
    EXPECT_FALSE(takeChildExited());
}

TEST_F(SignalGuardTest, AStopSignalTheCallerIgnoresStaysIgnored) {
    SignalGuard guard(SignalGuard::OnSuspend::Request);
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
    ASSERT_NE(waitSignalMask(), nullptr);
    sigset_t before;
    sigprocmask(SIG_SETMASK, waitSignalMask(), &before);
    raise(SIGHUP);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    EXPECT_EQ(pendingStopSignal(), 0);
}

TEST_F(SignalGuardTest, PutsBackEveryDispositionAndTheMaskWhenItEnds) {
    for (const auto onSuspend :
         {SignalGuard::OnSuspend::Request, SignalGuard::OnSuspend::Default}) {
        {
            SignalGuard guard(onSuspend);
            EXPECT_EQ(handlerOf(SIGTSTP) == SIG_DFL, onSuspend == SignalGuard::OnSuspend::Default);
        }
        expectAsBefore(onSuspend == SignalGuard::OnSuspend::Request ? "suspend requested"
                                                                    : "default suspend");
    }
}

TEST_F(SignalGuardTest, ARecordedSignalIsPendingUntilAWaitAndThenRecorded) {
    SignalGuard guard(SignalGuard::OnSuspend::Request);
    raise(SIGWINCH);
    EXPECT_FALSE(takeWindowChange()) << "blocked outside waits";
    // As a wait does: the signal mask of waits for a moment.
    sigset_t before;
    sigprocmask(SIG_SETMASK, waitSignalMask(), &before);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    EXPECT_TRUE(takeWindowChange());
    EXPECT_FALSE(takeWindowChange());
}

// suspendJob in a child of its own process group, which the test suspends and continues as a
// shell would: afterwards SIGTSTP is the guard's again and the mask is as it was, so that the
// next Ctrl+Z is again a request and not an immediate suspend.
TEST(SuspendJob, SuspendsUntilContinuedThenPutsBackSigtstpAndTheMask) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        setpgid(0, 0);
        SignalGuard guard(SignalGuard::OnSuspend::Request);
        void (*const handler)(int) = handlerOf(SIGTSTP);
        sigset_t before = currentMask();
        suspendJob();
        std::string faults;
        if (handlerOf(SIGTSTP) != handler) {
            faults += "SIGTSTP's action changed; ";
        }
        if (blocked(currentMask()) != blocked(before)) {
            faults += "mask " + blocked(currentMask()) + "instead of " + blocked(before) + "; ";
        }
        if (!takeContinued()) {
            faults += "the continue was not recorded; ";
        }
        if (takeSuspendRequest()) {
            faults += "the suspend counted as a new request; ";
        }
        if (write(report[1], faults.data(), faults.size()) < 0) {
        }
        _exit(0);
    }
    close(report[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the job was not suspended";
    EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    char buffer[512];
    const ssize_t n = read(report[0], buffer, sizeof buffer);
    close(report[0]);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "");
}

}  // namespace
}  // namespace frg
