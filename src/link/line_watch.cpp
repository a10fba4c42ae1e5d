#include "link/line_watch.h"

#include <linux/serial.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace frg {
namespace {

// A wait that ends again and again without a change of the count is no wait.
constexpr int kMostEmptyWaits = 100;

int bitOf(ModemLine line) {
    switch (line) {
        case ModemLine::Dcd:
            return TIOCM_CD;
        case ModemLine::Ri:
            return TIOCM_RI;
        case ModemLine::Cts:
            return TIOCM_CTS;
        case ModemLine::Dsr:
            return TIOCM_DSR;
    }
    return TIOCM_CD;
}

// The driver's count of the line's changes; nothing where it keeps none.
bool changesOf(int fd, int bit, int& count) {
    serial_icounter_struct counts{};
    if (ioctl(fd, TIOCGICOUNT, &counts) != 0) {
        return false;
    }
    count = bit == TIOCM_CD    ? counts.dcd
            : bit == TIOCM_RI  ? counts.rng
            : bit == TIOCM_CTS ? counts.cts
                               : counts.dsr;
    return true;
}

}  // namespace

std::unique_ptr<ModemLineWatch> ModemLineWatch::start(int fd, ModemLine line) {
    const int bit = bitOf(line);
    int count = 0;
    if (!changesOf(fd, bit, count)) {
        return nullptr;
    }
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        return nullptr;
    }
    std::unique_ptr<ModemLineWatch> created(new ModemLineWatch(fd, bit, wake, count));
    // The thread starts with every signal blocked, so that each goes to the program's own loop.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    created->running_ =
        pthread_create(&created->thread_, nullptr, &ModemLineWatch::watch, created.get()) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return created->running_ ? std::move(created) : nullptr;
}

ModemLineWatch::ModemLineWatch(int fd, int bit, int wake, int count)
    : fd_(fd), bit_(bit), wake_(wake), count_(count) {}

ModemLineWatch::~ModemLineWatch() {
    // The driver's wait ends only at a change or a signal: the thread is cancelled in it (see
    // watch), or at its next cancellation point.
    if (running_) {
        pthread_cancel(thread_);
        pthread_join(thread_, nullptr);
    }
    close(wake_);
}

bool ModemLineWatch::takeChanges() {
    std::uint64_t told = 0;
    while (read(wake_, &told, sizeof told) == sizeof told) {
    }
    return !failed_;
}

void ModemLineWatch::tell() {
    const std::uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
        // Full (2^64 - 2 changes not yet taken): the loop has been told already.
    }
}

void* ModemLineWatch::watch(void* self) {
    ModemLineWatch& w = *static_cast<ModemLineWatch*>(self);
    int emptyWaits = 0;
    for (;;) {
        int count = 0;
        if (!changesOf(w.fd_, w.bit_, count)) {
            break;
        }
        if (count != w.count_) {
            w.count_ = count;
            emptyWaits = 0;
            w.tell();
        } else if (++emptyWaits > kMostEmptyWaits) {
            break;
        }
        // Only this call waits, and only here may the thread be cancelled at any instant: the
        // driver's wait is no cancellation point, and nothing is held meanwhile.
        int type = 0;
        pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &type);
        const int waited = ioctl(w.fd_, TIOCMIWAIT, static_cast<unsigned long>(w.bit_));
        const int error = errno;
        pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &type);
        if (waited != 0 && error != EINTR) {
            break;
        }
    }
    w.failed_ = true;
    w.tell();
    return nullptr;
}

}  // namespace frg
