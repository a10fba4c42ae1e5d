// A stand-in for the modem-status lines that a pseudo-terminal does not have, for the
// end-to-end tests of `scan`: preloaded into the program (LD_PRELOAD), it answers the
// modem-status requests that the pseudo-terminal refuses from the simulator's squelch state.
//
// FRG9600_TEST_SQUELCH_STATE: the file the simulator keeps its squelch state in ("1" open).
// FRG9600_TEST_SQUELCH_LINE: the input the squelch shows on, dcd (the default), ri, cts or dsr;
// an open squelch asserts it. The others read as DSR and CTS asserted, DCD and RI not.
// Setting the outputs (TIOCMBIS, TIOCMBIC, TIOCMSET) succeeds and does nothing.
// FRG9600_TEST_SQUELCH_WAIT: "none" leaves the wait for a line's change (TIOCMIWAIT) and the
// count of the lines' changes (TIOCGICOUNT) unanswered, as a pseudo-terminal and some drivers
// do. Otherwise they are answered as a UART's driver answers them: the squelch line's count is
// the changes of the state file seen so far, and the wait ends at the next change (the file
// watched with inotify), or at once when there has been one since the count was last asked
// for. The other lines never change.
// Every other request, and every descriptor that has modem lines of its own, goes to the
// system unchanged. Never part of the program.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);

IoctlFunction systemIoctl() {
    static IoctlFunction next = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
    return next;
}

int squelchBit() {
    const char* line = std::getenv("FRG9600_TEST_SQUELCH_LINE");
    if (line == nullptr || std::strcmp(line, "dcd") == 0) {
        return TIOCM_CD;
    }
    if (std::strcmp(line, "ri") == 0) {
        return TIOCM_RI;
    }
    if (std::strcmp(line, "cts") == 0) {
        return TIOCM_CTS;
    }
    return TIOCM_DSR;
}

const char* statePath() {
    return std::getenv("FRG9600_TEST_SQUELCH_STATE");
}

bool waitAnswered() {
    const char* wait = std::getenv("FRG9600_TEST_SQUELCH_WAIT");
    return wait == nullptr || std::strcmp(wait, "none") != 0;
}

// The squelch line as last seen (-1 before), the changes seen, and the count last told. Atomics
// only: the program's watch thread may be cancelled anywhere in here.
std::atomic<int> lastSeen{-1};
std::atomic<int> changes{0};
std::atomic<int> countTold{0};

bool squelchOpen() {
    static const int fd = [] {
        const char* path = statePath();
        return path == nullptr ? -1 : open(path, O_RDONLY | O_CLOEXEC);
    }();
    char state = '0';
    const bool open = fd >= 0 && pread(fd, &state, 1, 0) == 1 && state == '1';
    const int last = lastSeen.exchange(open ? 1 : 0);
    if (last != -1 && last != (open ? 1 : 0)) {
        ++changes;
    }
    return open;
}

int countOfChanges(int bit) {
    if (bit != squelchBit()) {
        return 0;
    }
    squelchOpen();
    countTold = changes.load();
    return countTold;
}

// TIOCMIWAIT for the lines in `mask`.
int waitForChange(unsigned long mask) {
    static const int changed = [] {
        const int fd = inotify_init1(IN_CLOEXEC);
        const char* path = statePath();
        if (fd >= 0 && path != nullptr) {
            inotify_add_watch(fd, path, IN_MODIFY | IN_CLOSE_WRITE);
        }
        return fd;
    }();
    if ((mask & static_cast<unsigned long>(squelchBit())) == 0) {
        for (;;) {
            pause();  // the other lines never change
        }
    }
    for (;;) {
        squelchOpen();
        if (changes != countTold) {
            return 0;
        }
        char events[4096];
        if (changed < 0 || read(changed, events, sizeof events) < 0) {
            errno = EIO;
            return -1;
        }
    }
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    const int result = systemIoctl()(fd, request, argument);
    if (result == 0 || (errno != ENOTTY && errno != EINVAL)) {
        return result;
    }
    switch (request) {
        case TIOCMGET: {
            const int bit = squelchBit();
            int status = TIOCM_DSR | TIOCM_CTS;
            status = squelchOpen() ? status | bit : status & ~bit;
            *static_cast<int*>(argument) = status;
            return 0;
        }
        case TIOCMBIS:
        case TIOCMBIC:
        case TIOCMSET:
            return 0;
        case TIOCGICOUNT: {
            if (!waitAnswered()) {
                return result;
            }
            auto* counts = static_cast<serial_icounter_struct*>(argument);
            *counts = {};
            counts->dcd = countOfChanges(TIOCM_CD);
            counts->rng = countOfChanges(TIOCM_RI);
            counts->cts = countOfChanges(TIOCM_CTS);
            counts->dsr = countOfChanges(TIOCM_DSR);
            return 0;
        }
        case TIOCMIWAIT:
            if (!waitAnswered()) {
                return result;
            }
            return waitForChange(reinterpret_cast<unsigned long>(argument));
        default:
            return result;
    }
}
