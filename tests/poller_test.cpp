#include "net/poller.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "base/failure.h"

namespace frg {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Makes every later epoll_pwait2 of this process fail with `error`, as a kernel before 5.11
// (ENOSYS) or a seccomp profile that does not know the call (EPERM) has it. For a child only:
// a filter cannot be taken off again.
bool refuseEpollPwait2(int error) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_epoll_pwait2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// In a child whose epoll_pwait2 fails with `error`: a wait with nothing ready lasts its
// time-out, and a readable socket is reported. The child's exit status says which check
// failed (0 for none).
int waitsWithoutEpollPwait2(int error) {
    if (!refuseEpollPwait2(error)) {
        return 10;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        return 11;
    }
    Poller poller;
    poller.watch(pair[0], Poller::kRead);
    const auto start = steady_clock::now();
    if (!poller.wait(milliseconds(50), nullptr).empty()) {
        return 12;
    }
    // The older call counts whole milliseconds: the time-out is rounded up, never down to a
    // wait that returns at once and is called again and again.
    if (steady_clock::now() - start < milliseconds(50)) {
        return 13;
    }
    if (!poller.wait(std::chrono::microseconds(300), nullptr).empty()) {
        return 14;
    }
    ::send(pair[1], "x", 1, 0);
    const std::vector<Poller::Event> events = poller.wait(milliseconds(1000), nullptr);
    if (events.size() != 1 || events[0].fd != pair[0] || !events[0].readable) {
        return 15;
    }
    return 0;
}

TEST(Poller, WaitsWhereEpollPwait2IsMissingOrRefused) {
    for (const int error : {ENOSYS, EPERM}) {
        SCOPED_TRACE(error);
        const pid_t child = fork();
        if (child == 0) {
            _exit(waitsWithoutEpollPwait2(error));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// A wait that fails for another reason is a failure with the system's reason: answered as no
// events it would be called again at once, for ever.
TEST(Poller, AWaitThatFailsIsAFailureNotNoEvents) {
    // The poller's own descriptor is the lowest free one; closing it under it makes its every
    // wait fail (EBADF).
    const int lowest = ::dup(STDERR_FILENO);
    ::close(lowest);
    Poller poller;
    ::close(lowest);
    try {
        poller.wait(milliseconds(10), nullptr);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.reason(), "Bad file descriptor");
        EXPECT_EQ(failure.location(), "epoll_pwait2");
    }
}

}  // namespace
}  // namespace frg
