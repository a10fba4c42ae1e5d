#include "console/terminal_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/signals.h"

namespace frg {
namespace {

// Everything a signal handler reads: written only while no handler can use it (before the
// rescue is registered), or, for the restore sequence, into the buffer not in use.
struct Saved {
    int fd = -1;
    termios modes{};
    char sequences[2][256]{};
    std::atomic<int> lengths[2]{};
    std::atomic<int> current{0};
};
Saved saved;

bool takesOutput(int fd) {
    pollfd out{fd, POLLOUT, 0};
    return poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0;
}

void writeWithoutWaiting(int fd, const char* bytes, int length) {
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ssize_t done = write(fd, bytes, static_cast<std::size_t>(length));
    if (done < length) {
        // No room: what the terminal has not read goes, so that the sequence gets in.
        tcflush(fd, TCOFLUSH);
        done = std::max<ssize_t>(done, 0);
        if (write(fd, bytes + done, static_cast<std::size_t>(length - done)) < 0) {
            // Nothing more can be done for a terminal that takes nothing.
        }
    }
    fcntl(fd, F_SETFL, flags);
}

}  // namespace

std::optional<WindowSize> windowSizeOf(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
        return std::nullopt;
    }
    return WindowSize{size.ws_row, size.ws_col};
}

bool isSameTerminal(int fd, int screenFd) {
    struct stat a {};
    struct stat b {};
    return isatty(fd) != 0 && isatty(screenFd) != 0 && fstat(fd, &a) == 0 &&
           fstat(screenFd, &b) == 0 && a.st_rdev == b.st_rdev;
}

int unreadInput(int fd) {
    int count = 0;
    if (ioctl(fd, FIONREAD, &count) != 0) {
        return 0;
    }
    return count;
}

SavedTerminal::SavedTerminal(int fd) {
    saved.fd = tcgetattr(fd, &saved.modes) == 0 ? fd : -1;
    saved.lengths[0] = 0;
    saved.lengths[1] = 0;
    setTerminalRescue({restoreNow, discardStalledOutput});
}

SavedTerminal::~SavedTerminal() {
    setTerminalRescue({});
    saved.fd = -1;
}

void SavedTerminal::setRestoreSequence(std::string_view bytes) {
    const int next = 1 - saved.current.load();
    const auto length = static_cast<int>(std::min<std::size_t>(bytes.size(), 255));
    std::memcpy(saved.sequences[next], bytes.data(), static_cast<std::size_t>(length));
    saved.lengths[next] = length;
    saved.current = next;
}

void SavedTerminal::restoreNow() {
    const int fd = saved.fd;
    if (fd < 0) {
        return;
    }
    discardStalledOutput();
    const int which = saved.current.load();
    writeWithoutWaiting(fd, saved.sequences[which], saved.lengths[which].load());
    tcsetattr(fd, TCSANOW, &saved.modes);
}

void SavedTerminal::discardStalledOutput() {
    if (saved.fd >= 0 && !takesOutput(saved.fd)) {
        tcflush(saved.fd, TCOFLUSH);
    }
}

SingleKeys::SingleKeys(int fd) {
    termios modes{};
    if (isatty(fd) == 0 || tcgetattr(fd, &modes) != 0) {
        return;
    }
    saved_ = std::make_unique<SavedTerminal>(fd);
    // Keys one at a time and not shown; ISIG stays, so Ctrl+C is SIGINT as in a shell.
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &modes);
}

SingleKeys::~SingleKeys() {
    if (saved_) {
        SavedTerminal::restoreNow();
    }
}

}  // namespace frg
