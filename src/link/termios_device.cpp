// The serial device on termios and ioctl: opened with the port-use checks, the receiver's line
// settings, the modem lines, writes and the transmit count.
#include "link/termios_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "base/failure.h"
#include "link/uucp_lock.h"

namespace frg {
namespace {

// ENOTTY on a pseudo-terminal, EINVAL on some USB adapters: no modem-control lines.
bool meansNoModemLines(int error) {
    return error == ENOTTY || error == EINVAL;
}

// The device numbers of the Unix 98 pseudo-terminals' terminal side (136 to 143).
bool isPseudoTerminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        return false;
    }
    const unsigned int number = major(st.st_rdev);
    return number >= 136 && number <= 143;
}

class TermiosDevice final : public SerialDevice {
  public:
    TermiosDevice(int fd, std::string path, const termios& original,
                  std::unique_ptr<UucpLock> lockFile)
        : fd_(fd),
          path_(std::move(path)),
          original_(original),
          lineTime_(!isPseudoTerminal(fd)),
          lockFile_(std::move(lockFile)) {}

    ~TermiosDevice() override {
        // close() on a serial port (a UART, a USB adapter) waits for the output its driver
        // still holds, up to the port's closing_wait (30 s by default): the link has drained
        // what would go, so whatever is still counted is dropped here. A pseudo-terminal
        // counts nothing: each byte it took is already in the far end's input, which outlives
        // this descriptor, and there a flush would throw away what the far end has not read
        // yet. Its close() never waits.
        if (queuedOutput() > 0) {
            tcflush(fd_, TCOFLUSH);
        }
        tcsetattr(fd_, TCSANOW, &original_);
        flock(fd_, LOCK_UN);
        close(fd_);
    }

    TermiosDevice(const TermiosDevice&) = delete;
    TermiosDevice& operator=(const TermiosDevice&) = delete;

    void setOutputs(bool dtr, bool rts) override {
        if (!hasModemLines_) {
            return;
        }
        const int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
        const int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
        if ((on != 0 && ioctl(fd_, TIOCMBIS, &on) != 0) ||
            (off != 0 && ioctl(fd_, TIOCMBIC, &off) != 0)) {
            const int error = errno;
            if (!meansNoModemLines(error)) {
                fail(message::kDeviceIoError, error);
            }
            hasModemLines_ = false;
        }
    }

    ModemInputs inputs() override {
        constexpr ModemInputs kNoLines{.hasLines = false};
        if (!hasModemLines_) {
            return kNoLines;
        }
        int status = 0;
        if (ioctl(fd_, TIOCMGET, &status) != 0) {
            if (meansNoModemLines(errno)) {
                hasModemLines_ = false;
                return kNoLines;
            }
            fail(message::kDeviceIoError, errno);
        }
        return {(status & TIOCM_DSR) != 0, (status & TIOCM_CTS) != 0, (status & TIOCM_CD) != 0,
                (status & TIOCM_RI) != 0};
    }

    void configureLine(Handshake handshake) override {
        const termios wanted = receiverLineSettings(original_, handshake);
        if (tcsetattr(fd_, TCSANOW, &wanted) != 0) {
            fail(message::kDeviceUnavailable, errno);
        }
        termios applied{};
        if (tcgetattr(fd_, &applied) != 0) {
            fail(message::kDeviceUnavailable, errno);
        }
        // tcsetattr succeeds when any one of the settings was taken.
        if (cfgetospeed(&applied) != B4800 || (applied.c_cflag & CSIZE) != CS8 ||
            (applied.c_cflag & CSTOPB) == 0 || (applied.c_cflag & PARENB) != 0 ||
            (applied.c_oflag & OPOST) != 0) {
            fail(message::kDeviceUnavailable, 0);
        }
    }

    void discardInput() override { tcflush(fd_, TCIFLUSH); }

    void dropReceived() override {
        // Reading, rather than flushing, is what lets the driver raise RTS again once it has
        // dropped it for a full receive buffer. Bounded, so that a far end that never stops
        // talking cannot keep the link here.
        std::uint8_t buffer[4096];
        for (int reads = 0; reads < 16 && ::read(fd_, buffer, sizeof buffer) > 0; ++reads) {
        }
    }

    void checkHangUp() override {
        pollfd state{fd_, POLLIN, 0};
        if (::poll(&state, 1, 0) == 1 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            fail(message::kDeviceIoError, EIO);
        }
    }

    int receiveDescriptor() const override { return fd_; }

    std::unique_ptr<ModemLineWatch> watchInput(ModemLine line) override {
        return ModemLineWatch::start(fd_, line);
    }

    void discardOutput() override { tcflush(fd_, TCOFLUSH); }

    std::size_t queuedOutput() override {
        // A pseudo-terminal always answers 0 here.
        int queued = 0;
        if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) {
            return 0;
        }
        return static_cast<std::size_t>(queued);
    }

    std::size_t write(std::span<const std::uint8_t> bytes) override {
        if (bytes.empty()) {
            return 0;
        }
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written > 0) {
            return static_cast<std::size_t>(written);
        }
        if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
            return 0;
        }
        fail(message::kDeviceIoError, written < 0 ? errno : EIO);
    }

    bool hasLineTime() const override { return lineTime_; }

  private:
    [[noreturn]] void fail(const char* message, int error) const {
        throw Failure(message, "", path_, error);
    }

    int fd_;
    std::string path_;
    termios original_;
    bool lineTime_;
    bool hasModemLines_ = true;
    // Removed once the device is closed, as the last thing of releasing it.
    std::unique_ptr<UucpLock> lockFile_;
};

// The device number of the terminal behind a descriptor. /dev/tty and /dev/console are
// devices of their own (5,0 and 5,1) that stand for another terminal: TIOCGDEV answers
// that one, and the same number as stat for every other terminal. Both give the kernel's
// encoding of a device number, so the answers compare directly.
std::optional<dev_t> terminalDevice(int fd) {
    unsigned int device = 0;
    if (ioctl(fd, TIOCGDEV, &device) == 0) {
        return static_cast<dev_t>(device);
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
        return st.st_rdev;
    }
    return std::nullopt;
}

// Whether `fd` is the terminal the program runs on: its standard input, output or error, or
// its controlling terminal. Writing commands there would write into the program's own screen.
bool isOwnTerminal(int fd) {
    const std::optional<dev_t> device = terminalDevice(fd);
    if (!device) {
        return false;
    }
    for (int own : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (isatty(own) != 0 && terminalDevice(own) == device) {
            return true;
        }
    }
    const int controlling = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (controlling < 0) {
        return false;
    }
    const bool same = terminalDevice(controlling) == device;
    close(controlling);
    return same;
}

// Who holds the flock on the open file `fd`, as /proc/locks tells it: "in use by picocom (pid
// 4242)"; empty where that cannot be told.
std::string flockHolder(const SystemPaths& system, int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return {};
    }
    const std::optional<pid_t> pid =
        lockerInProcLocks(readSystemFile(system.proc + "/locks", std::size_t{1} << 20).value_or(""),
                          st.st_dev, st.st_ino);
    return pid ? "in use by " + processDescription(system, *pid) : std::string();
}

[[noreturn]] void failOpen(const char* message, const std::string& path, int error) {
    throw Failure(message, "", path, error);
}

}  // namespace

termios receiverLineSettings(const termios& current, Handshake handshake) {
    termios t = current;
    // No break or parity handling, no CR/NL translation, no XON/XOFF: bytes are data.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK);
    // No output processing: a tab, a line feed or 0x1A leaves as it is, nothing is added.
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // No echo, no line editing, no signal characters.
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CRTSCTS);
    t.c_cflag |= CS8 | CSTOPB | CREAD | CLOCAL;
    if (handshake == Handshake::Hardware) {
        t.c_cflag |= CRTSCTS;
    }
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B4800);
    cfsetospeed(&t, B4800);
    return t;
}

std::unique_ptr<SerialDevice> openTermiosDevice(const std::string& path, const OpenChecks& checks) {
    // Even opening changes the line (DTR and RTS rise), so these come first.
    struct stat node {};
    if (stat(path.c_str(), &node) == 0 && S_ISCHR(node.st_mode) &&
        isSystemConsole(checks.system, kernelNameOf(checks.system, path))) {
        throw Failure(message::kDeviceInUse, "", path, 0, "in use as the system console");
    }
    auto lockFile = std::make_unique<UucpLock>(checks.system.lockDirectory, path, checks.system);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        switch (error) {
            case EACCES:
            case EPERM:
                failOpen(message::kPermissionDenied, path, error);
            case EBUSY:
                failOpen(message::kDeviceInUse, path, error);
            case EIO:
                failOpen(message::kDeviceIoError, path, error);
            default:
                failOpen(message::kDeviceUnavailable, path, error);
        }
    }
    termios original{};
    if (isatty(fd) == 0 || tcgetattr(fd, &original) != 0) {
        const int error = errno;
        close(fd);
        failOpen(message::kDeviceUnavailable, path, error);
    }
    if (isOwnTerminal(fd)) {
        close(fd);
        failOpen(message::kDeviceInUse, path, 0);
    }
    // The lock belongs to this open file: it goes when the file is closed, also when the
    // program is killed, and it holds back root too. TIOCEXCL is not used beside it: its flag
    // sits on the terminal and outlives a killed program for as long as anyone else has the
    // terminal open (a pseudo-terminal's far end always has), refusing everyone but root from
    // then on; and whether anyone else has a terminal open cannot be told.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        const std::string holder = error == EWOULDBLOCK ? flockHolder(checks.system, fd) : "";
        close(fd);
        if (error == EWOULDBLOCK) {
            throw Failure(message::kDeviceInUse, "", path, 0, holder);
        }
        failOpen(message::kDeviceUnavailable, path, error);
    }
    if (!lockFile->unheld().empty() && checks.standardError) {
        checks.standardError("frg9600: " + lockFile->unheld() + "; " + path +
                             " is locked with flock alone\n");
    }
    return std::make_unique<TermiosDevice>(fd, path, original, std::move(lockFile));
}

DeviceOpener termiosDeviceOpener(OpenChecks checks) {
    return [checks = std::move(checks)](const std::string& path) {
        return openTermiosDevice(path, checks);
    };
}

}  // namespace frg
