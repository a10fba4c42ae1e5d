// A stand-in for the modem-status lines that a pseudo-terminal does not have, for the
// end-to-end tests of `scan`: preloaded into the program (LD_PRELOAD), it answers the
// modem-status requests that the pseudo-terminal refuses from the simulator's squelch state.
//
// FRG9600_TEST_SQUELCH_STATE: the file the simulator keeps its squelch state in ("1" open).
// FRG9600_TEST_SQUELCH_LINE: the input the squelch shows on, dcd (the default), ri, cts or dsr;
// an open squelch asserts it. The others read as DSR and CTS asserted, DCD and RI not.
// Setting the outputs (TIOCMBIS, TIOCMBIC, TIOCMSET) succeeds and does nothing.
// Every other request, and every descriptor that has modem lines of its own, goes to the
// system unchanged. Never part of the program.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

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

bool squelchOpen() {
    static int fd = -2;
    if (fd == -2) {
        const char* path = std::getenv("FRG9600_TEST_SQUELCH_STATE");
        fd = path == nullptr ? -1 : open(path, O_RDONLY | O_CLOEXEC);
    }
    char state = '0';
    return fd >= 0 && pread(fd, &state, 1, 0) == 1 && state == '1';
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
        default:
            return result;
    }
}
