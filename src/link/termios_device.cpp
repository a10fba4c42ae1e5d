#include "link/termios_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure.h"

namespace frg {
namespace {

// ENOTTY on a pseudo-terminal, EINVAL on some USB adapters: no modem-control lines.
bool meansNoModemLines(int error) {
    return error == ENOTTY || error == EINVAL;
}

class TermiosDevice final : public SerialDevice {
  public:
    TermiosDevice(int fd, const termios& original) : fd_(fd), original_(original) {}

    ~TermiosDevice() override {
        // The output was drained or dropped by the link: close() must not wait on it.
        tcflush(fd_, TCOFLUSH);
        tcsetattr(fd_, TCSANOW, &original_);
        ioctl(fd_, TIOCNXCL);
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
            if (meansNoModemLines(errno)) {
                hasModemLines_ = false;
            }
        }
    }

    ModemInputs inputs() override {
        if (!hasModemLines_) {
            return {};
        }
        int status = 0;
        if (ioctl(fd_, TIOCMGET, &status) != 0) {
            if (meansNoModemLines(errno)) {
                hasModemLines_ = false;
                return {};
            }
            throw Failure(message::kDeviceIoError, "writeByte");
        }
        return {(status & TIOCM_DSR) != 0, (status & TIOCM_CTS) != 0};
    }

    void configureLine(Handshake handshake) override {
        const termios wanted = receiverLineSettings(original_, handshake);
        termios applied{};
        if (tcsetattr(fd_, TCSANOW, &wanted) != 0 || tcgetattr(fd_, &applied) != 0 ||
            cfgetospeed(&applied) != B4800 || (applied.c_cflag & CSIZE) != CS8 ||
            (applied.c_cflag & CSTOPB) == 0 || (applied.c_cflag & PARENB) != 0 ||
            (applied.c_oflag & OPOST) != 0) {
            throw Failure(message::kDeviceUnavailable, "openLink");
        }
    }

    void discardInput() override { tcflush(fd_, TCIFLUSH); }

    void discardOutput() override { tcflush(fd_, TCOFLUSH); }

    std::size_t queuedOutput() override {
        int queued = 0;
        if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) {
            return 0;
        }
        return static_cast<std::size_t>(queued);
    }

    bool tryWrite(std::uint8_t byte) override {
        const ssize_t written = ::write(fd_, &byte, 1);
        if (written == 1) {
            return true;
        }
        if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
            return false;
        }
        throw Failure(message::kDeviceIoError, "writeByte");
    }

  private:
    int fd_;
    termios original_;
    bool hasModemLines_ = true;
};

[[noreturn]] void failOpen(const char* message) {
    throw Failure(message, "openLink");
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

std::unique_ptr<SerialDevice> openTermiosDevice(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
            case EACCES:
            case EPERM:
                failOpen(message::kPermissionDenied);
            case EBUSY:
                failOpen(message::kDeviceInUse);
            case EIO:
                failOpen(message::kDeviceIoError);
            default:
                failOpen(message::kDeviceUnavailable);
        }
    }
    termios original{};
    if (isatty(fd) == 0 || tcgetattr(fd, &original) != 0) {
        close(fd);
        failOpen(message::kDeviceUnavailable);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        failOpen(error == EWOULDBLOCK ? message::kDeviceInUse : message::kDeviceUnavailable);
    }
    // Keeps other openers out too; root is not held back by it, but by the lock above.
    if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        flock(fd, LOCK_UN);
        close(fd);
        failOpen(message::kDeviceUnavailable);
    }
    return std::make_unique<TermiosDevice>(fd, original);
}

}  // namespace frg
