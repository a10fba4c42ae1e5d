// Waits for many descriptors at once at a cost that grows with the events, not with the
// descriptors watched (epoll): a server with 64 clients pays for the one that spoke.
#pragma once

#include <signal.h>

#include <chrono>
#include <optional>
#include <vector>

namespace frg {

class Poller {
  public:
    static constexpr unsigned kRead = 1;
    static constexpr unsigned kWrite = 2;

    struct Event {
        int fd;
        bool readable;  // also the peer's end and errors: the read tells which
        bool writable;
    };

    // Throws Failure when the system has no room for another descriptor.
    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // Watches `fd` for `interest` (kRead | kWrite, or 0 for nothing while it stays known);
    // the same interest again costs nothing (no system call, no search). The descriptor must
    // be unwatched before it is closed.
    void watch(int fd, unsigned interest);
    // No longer watches `fd`.
    void unwatch(int fd);

    // Waits until an event, `timeout` (none: for ever) or a signal that `signalMask` lets
    // through. No events after a signal or the time-out. Where epoll_pwait2 is missing or
    // refused, epoll_pwait waits instead, its time-out rounded up to whole milliseconds. Throws
    // Failure with the system's reason when the wait fails otherwise. The events stay valid
    // until the next wait.
    const std::vector<Event>& wait(std::optional<std::chrono::nanoseconds> timeout,
                                   const sigset_t* signalMask);

  private:
    static constexpr unsigned kUnwatched = ~0U;
    int epoll_;
    std::vector<unsigned> interests_;  // by descriptor: its interest, or kUnwatched
    std::vector<Event> ready_;
    bool withoutPwait2_ = false;
};

}  // namespace frg
