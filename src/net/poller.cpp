#include "net/poller.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "base/failure.h"

namespace frg {
namespace {

std::uint32_t epollEvents(unsigned interest) {
    return ((interest & Poller::kRead) != 0 ? EPOLLIN : 0U) |
           ((interest & Poller::kWrite) != 0 ? EPOLLOUT : 0U);
}

}  // namespace

Poller::Poller() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
    if (epoll_ < 0) {
        throw Failure(message::kOutOfMemory, "epoll_create1", {}, errno);
    }
}

Poller::~Poller() {
    ::close(epoll_);
}

void Poller::watch(int fd, unsigned interest) {
    if (fd < 0) {
        return;
    }
    const auto index = static_cast<std::size_t>(fd);
    if (index >= interests_.size()) {
        interests_.resize(index + 1, kUnwatched);
    }
    unsigned& watched = interests_[index];
    if (watched == interest) {
        return;
    }
    epoll_event event{};
    event.events = epollEvents(interest);
    event.data.fd = fd;
    epoll_ctl(epoll_, watched == kUnwatched ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event);
    watched = interest;
}

void Poller::unwatch(int fd) {
    const auto index = static_cast<std::size_t>(fd);
    if (fd >= 0 && index < interests_.size() && interests_[index] != kUnwatched) {
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        interests_[index] = kUnwatched;
    }
}

const std::vector<Poller::Event>& Poller::wait(std::optional<std::chrono::nanoseconds> timeout,
                                               const sigset_t* signalMask) {
    const long long ns = timeout ? std::max<long long>(timeout->count(), 0) : -1;
    epoll_event events[64];
    int n = -1;
    if (!withoutPwait2_) {
        // epoll_pwait2: a time-out to the nanosecond, for deadlines a fraction of a millisecond
        // away (a byte at 4800 baud takes 2.3 ms).
        timespec limit{};
        limit.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        limit.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        n = epoll_pwait2(epoll_, events, 64, timeout ? &limit : nullptr, signalMask);
        // A kernel before 5.11 lacks it (ENOSYS); a seccomp profile that does not know it, or
        // valgrind, refuses it (EPERM): the older call takes over for good.
        if (n < 0 && (errno == ENOSYS || errno == EPERM)) {
            withoutPwait2_ = true;
        }
    }
    if (withoutPwait2_) {
        // Whole milliseconds, rounded up: never a wait shorter than asked, which would return
        // before the deadline and be called again at once.
        const long long ms = ns < 0 ? -1 : std::min<long long>((ns + 999'999) / 1'000'000, INT_MAX);
        n = epoll_pwait(epoll_, events, 64, static_cast<int>(ms), signalMask);
    }
    if (n < 0) {
        if (errno != EINTR) {
            throw Failure(message::kDeviceIoError, withoutPwait2_ ? "epoll_pwait" : "epoll_pwait2",
                          {}, errno);
        }
        ready_.clear();
        return ready_;
    }
    ready_.clear();
    for (int i = 0; i < n; ++i) {
        const std::uint32_t e = events[i].events;
        ready_.push_back({events[i].data.fd, (e & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0,
                          (e & (EPOLLOUT | EPOLLERR)) != 0});
    }
    return ready_;
}

}  // namespace frg
