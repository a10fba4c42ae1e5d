// The termios device on pseudo-terminals: the line settings, the port-use checks at opening, and
// what a device without modem-status lines answers.
#include "link/termios_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>

#include "base/failure.h"
#include "doubles/made_up_system.h"
#include "failure_of.h"

namespace frg {
namespace {

using testing::failureOf;
using testing::MadeUpSystem;

// Opens as the program does, on a made-up system of the tests' own: no system console, an
// empty lock directory.
std::unique_ptr<SerialDevice> openDevice(const std::string& path) {
    static const MadeUpSystem system;
    return openTermiosDevice(path, system.checks());
}

// A pseudo-terminal pair: the device under test opens the slave by path, the test reads what
// arrives at the master.
struct PtyPair {
    int master = -1;
    std::string slavePath;
    int slaveHold = -1;

    PtyPair() {
        int slave = -1;
        char name[256];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty";
            return;
        }
        slavePath = name;
        slaveHold = slave;
    }
    ~PtyPair() {
        if (master >= 0)
            close(master);
        if (slaveHold >= 0)
            close(slaveHold);
    }
    std::vector<std::uint8_t> read(std::size_t count,
                                   std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::vector<std::uint8_t> got;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd fd{master, POLLIN, 0};
            if (poll(&fd, 1, 100) > 0) {
                std::uint8_t buffer[512];
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n > 0)
                    got.insert(got.end(), buffer, buffer + n);
            }
        }
        return got;
    }
};

TEST(LineSettings, RawEightBitsTwoStopBitsAt4800WithCtsGating) {
    // A cooked line with every flag the settings must clear, at another speed and frame.
    termios cooked{};
    cooked.c_iflag =
        IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK;
    cooked.c_oflag = OPOST | ONLCR;
    cooked.c_lflag = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
    cooked.c_cflag = CS7 | PARENB | PARODD | CMSPAR | B9600;
    cooked.c_cc[VMIN] = 1;
    cooked.c_cc[VTIME] = 5;
    const termios t = receiverLineSettings(cooked, Handshake::Hardware);
    struct Flags {
        const char* what;
        tcflag_t value;
        tcflag_t mask;
        tcflag_t wanted;
    };
    const Flags flags[] = {
        {"input processing", t.c_iflag,
         IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK,
         0},
        {"output processing", t.c_oflag, OPOST, 0},
        {"local modes", t.c_lflag, ECHO | ECHONL | ICANON | ISIG | IEXTEN, 0},
        {"8 data bits", t.c_cflag, CSIZE, CS8},
        {"no parity", t.c_cflag, PARENB | PARODD | CMSPAR, 0},
        {"2 stop bits", t.c_cflag, CSTOPB, CSTOPB},
        {"receiver on, modem status ignored", t.c_cflag, CREAD | CLOCAL, CREAD | CLOCAL},
        {"CTS gates output", t.c_cflag, CRTSCTS, CRTSCTS},
    };
    for (const Flags& f : flags) {
        EXPECT_EQ(f.value & f.mask, f.wanted) << f.what;
    }
    EXPECT_EQ(t.c_cc[VMIN], 0) << "reads never wait for a byte";
    EXPECT_EQ(t.c_cc[VTIME], 0) << "reads never wait for time";
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B4800));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B4800));
}

TEST(LineSettings, WithoutHandshakeTheSameLineWithoutHardwareFlowControl) {
    // Left with hardware flow control by an earlier user of the port.
    termios before{};
    before.c_cflag = CS7 | CRTSCTS | B9600;
    termios expected = receiverLineSettings(before, Handshake::Hardware);
    expected.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    const termios t = receiverLineSettings(before, Handshake::None);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(std::memcmp(&t, &expected, sizeof t), 0);
}

TEST(TermiosDevice, EveryByteValuePassesUnchanged) {
    PtyPair pty;
    auto device = openDevice(pty.slavePath);
    device->configureLine(Handshake::Hardware);
    std::vector<std::uint8_t> all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<std::uint8_t>(b));
    for (std::uint8_t b : all) {
        while (!device->tryWrite(b)) {
        }
    }
    EXPECT_EQ(pty.read(all.size()), all);
    // Nothing added after them.
    EXPECT_TRUE(pty.read(1, std::chrono::milliseconds(100)).empty());
}

// The commands the scan runs (its hooks) must not get the port.
TEST(TermiosDevice, ThePortIsCloseOnExec) {
    PtyPair pty;
    auto device = openDevice(pty.slavePath);
    const int fd = device->receiveDescriptor();
    ASSERT_GE(fd, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
}

TEST(TermiosDevice, WithoutModemLinesDsrAndCtsCountAsAssertedAndTheDeviceSaysSo) {
    PtyPair pty;
    auto device = openDevice(pty.slavePath);
    device->setOutputs(true, true);
    const ModemInputs in = device->inputs();
    EXPECT_TRUE(in.dsr);
    EXPECT_TRUE(in.cts);
    EXPECT_FALSE(in.dcd);
    EXPECT_FALSE(in.ri);
    EXPECT_FALSE(in.hasLines);
    EXPECT_EQ(device->queuedOutput(), 0u);
}

TEST(TermiosDevice, ASecondOpenIsRefusedAsInUseUntilTheFirstIsReleased) {
    PtyPair pty;
    auto first = openDevice(pty.slavePath);
    first->configureLine(Handshake::Hardware);
    EXPECT_EQ(failureOf([&] { openDevice(pty.slavePath); }), "Device in use");
    // The first user is undisturbed.
    EXPECT_TRUE(first->tryWrite(0x42));
    EXPECT_EQ(pty.read(1), std::vector<std::uint8_t>{0x42});
    first.reset();
    EXPECT_NO_THROW(openDevice(pty.slavePath));
}

TEST(TermiosDevice, SettingsComeBackOnRelease) {
    PtyPair pty;
    termios before{};
    tcgetattr(pty.slaveHold, &before);
    openDevice(pty.slavePath)->configureLine(Handshake::Hardware);
    termios after{};
    tcgetattr(pty.slaveHold, &after);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

// A hung-up line stands for an adapter that has gone: every operation that touches the line
// fails with "Device I/O error", the device's path and the system's errno, rather than being
// taken for a line without modem control (whose DSR would then never come).
TEST(TermiosDevice, FarEndClosedIsAnIoErrorForWritesAndModemLines) {
    struct Case {
        const char* operation;
        std::function<void(SerialDevice&)> action;
    };
    const Case cases[] = {
        {"tryWrite", [](SerialDevice& d) { d.tryWrite(1); }},
        {"setOutputs raise", [](SerialDevice& d) { d.setOutputs(true, false); }},
        {"setOutputs drop", [](SerialDevice& d) { d.setOutputs(false, false); }},
        {"inputs", [](SerialDevice& d) { d.inputs(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        PtyPair pty;
        auto device = openDevice(pty.slavePath);
        device->configureLine(Handshake::Hardware);
        close(pty.master);
        pty.master = -1;
        try {
            c.action(*device);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& f) {
            EXPECT_STREQ(f.what(), "Device I/O error");
            EXPECT_EQ(f.device(), pty.slavePath);
            EXPECT_EQ(f.systemError(), EIO);
        }
    }
}

TEST(TermiosDevice, MissingOrNonSerialPathsAreUnavailable) {
    EXPECT_EQ(failureOf([] { openDevice("/nonexistent/ttyFRG"); }), "Device unavailable");
    EXPECT_EQ(failureOf([] { openDevice("/dev/null"); }), "Device unavailable");
}

TEST(TermiosDevice, FailuresCarryThePathAndTheSystemsError) {
    struct Case {
        std::string path;
        const char* message;
        int systemError;
    };
    for (const Case& c : {Case{"/nonexistent/ttyFRG", "Device unavailable", ENOENT},
                          Case{"/dev/null", "Device unavailable", ENOTTY}}) {
        try {
            openDevice(c.path);
            ADD_FAILURE() << c.path << " opened";
        } catch (const Failure& f) {
            EXPECT_STREQ(f.what(), c.message) << c.path;
            EXPECT_EQ(f.device(), c.path);
            EXPECT_EQ(f.systemError(), c.systemError) << c.path;
        }
    }
    PtyPair pty;
    auto device = openDevice(pty.slavePath);
    close(pty.master);
    pty.master = -1;
    try {
        device->tryWrite(1);
        ADD_FAILURE() << "written to a closed line";
    } catch (const Failure& f) {
        EXPECT_EQ(f.device(), pty.slavePath);
        EXPECT_EQ(f.systemError(), EIO);
    }
}

// Root opens a device whatever its mode; the suite runs this test once more unprivileged.
TEST(TermiosDevice, ADeviceTheUserMayNotOpenIsPermissionDenied) {
    if (geteuid() == 0) {
        GTEST_SKIP()
            << "root may open any device; unprivileged_unit runs this as a user who is not root";
    }
    PtyPair pty;
    ASSERT_EQ(chmod(pty.slavePath.c_str(), 0), 0);
    try {
        openDevice(pty.slavePath);
        ADD_FAILURE() << "opened";
    } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), "Permission denied");
        EXPECT_EQ(f.systemError(), EACCES);
    }
}

// A pseudo-terminal keeps no output count (the drain sees 0 at once), and what it took is
// already in the far end's input: releasing the device must leave it there.
TEST(TermiosDevice, ReleasingKeepsWhatAPseudoTerminalTookForAFarEndNotReading) {
    PtyPair pty;
    auto device = openDevice(pty.slavePath);
    device->configureLine(Handshake::Hardware);
    std::vector<std::uint8_t> sent;
    for (int i = 0; i < 10000; ++i) {
        const auto b = static_cast<std::uint8_t>(i * 7);
        ASSERT_TRUE(device->tryWrite(b)) << "the line took only " << i;
        sent.push_back(b);
    }
    EXPECT_EQ(device->queuedOutput(), 0u);
    device.reset();
    EXPECT_EQ(pty.read(sent.size()), sent);
}

// The lock goes with the program, however it ends: a killed holder leaves the port free for
// everyone (the suite runs this once more unprivileged, where a flag left on the terminal would
// refuse the next open).
TEST(TermiosDevice, AKilledHolderLeavesThePortFree) {
    PtyPair pty;
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        auto device = openDevice(pty.slavePath);
        device->configureLine(Handshake::Hardware);
        raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(failureOf([&] { openDevice(pty.slavePath); }), "no failure");
}

TEST(TermiosDevice, WhatArrivesIsDroppedUnread) {
    PtyPair pty;
    auto device = openDevice(pty.slavePath);
    device->configureLine(Handshake::Hardware);
    fcntl(pty.master, F_SETFL, O_NONBLOCK);
    const std::vector<std::uint8_t> chatter(8192, 0x55);
    const ssize_t taken = ::write(pty.master, chatter.data(), chatter.size());
    ASSERT_GT(taken, 0);
    pollfd fd{pty.slaveHold, POLLIN, 0};
    ASSERT_EQ(poll(&fd, 1, 1000), 1);
    device->dropReceived();
    int waiting = -1;
    ASSERT_EQ(ioctl(pty.slaveHold, FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 0);
    // Nothing of it went back out.
    EXPECT_TRUE(pty.read(1, std::chrono::milliseconds(100)).empty());
}

}  // namespace
}  // namespace frg
