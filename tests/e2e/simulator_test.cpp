// The receiver simulator as a user runs it: its arguments, its endings, its link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "harness.h"
#include "line_count.h"

namespace frg::e2e {
namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// As a program on the line does: one command written to the line at `path`.
void sendCommand(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(fd, 0) << path;
    const std::uint8_t usb[] = {0x11, 1, 1, 1, 1};
    EXPECT_EQ(write(fd, usb, sizeof usb), 5);
    close(fd);
}

// As frg9600's own: a help or version text that did not reach standard output is a failure.
TEST(Simulator, HelpAndVersionThatCannotBeWrittenEndWithStatusOne) {
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const Finished run =
            runToEnd({"/bin/sh", "-c", "exec \"$0\" \"$1\" >/dev/full", simulatorPath(), option});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "frg9600-sim: write error: No space left on device\n");
    }
}

TEST(Simulator, ArgumentsAreChecked) {
    TemporaryDirectory dir;
    const std::string a = dir.path() + "/a";
    const std::string b = dir.path() + "/b";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* prints;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "Usage: frg9600-sim"},
        {{"-h"}, 0, "Usage: frg9600-sim"},
        {{"--version"}, 0, "frg9600-sim " FRG9600_VERSION "\nCopyright (C) "},
        {{"--help", "--link", a}, 0, "Usage: frg9600-sim"},
        {{"-h", "x"}, 0, "Usage: frg9600-sim"},
        {{"x"}, 2, ""},
        {{"--link"}, 2, ""},
        {{"--link", ""}, 2, ""},
        {{"--link", a, "--link", b}, 2, ""},
        {{"--link", a, "--device", b}, 2, ""},
        {{"--bogus"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        SimulatorRun run(c.arguments);
        EXPECT_EQ(run.waitExit(), c.status);
        EXPECT_EQ(run.output().rfind(c.prints, 0), 0u) << run.output();
    }
    EXPECT_FALSE(exists(a) || exists(b));
}

TEST(Simulator, TakesTheLinkAsOneWord) {
    TemporaryDirectory dir;
    const std::string link = dir.path() + "/com1";
    SimulatorRun run({"--link=" + link});
    ASSERT_TRUE(run.waitForOutput("linked from " + link));
    sendCommand(link);
    EXPECT_TRUE(run.waitForOutput("11 01 01 01 01  mode USB"));
}

// A pseudo-terminal given as the device stands in for a second serial adapter: the far end
// plays the cable from the program's adapter.
TEST(Simulator, ServesADeviceAtTheReceiversLineSettings) {
    SerialFarEnd cable;
    SimulatorRun run({"--device", cable.path()});
    ASSERT_TRUE(run.waitForOutput("receiver on " + cable.path() + " at 4800 baud 8N2"));
    // A pseudo-terminal's two ends share their settings.
    termios line{};
    ASSERT_EQ(tcgetattr(cable.fd(), &line), 0);
    EXPECT_EQ(cfgetospeed(&line), B4800);
    EXPECT_EQ(cfgetispeed(&line), B4800);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_NE(line.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(line.c_cflag & PARENB, 0u);
    EXPECT_EQ(line.c_lflag & ICANON, 0u);
    // Held as the program holds its port: a second simulator is kept out.
    SimulatorRun second({"--device", cable.path()});
    EXPECT_EQ(second.waitExit(), 1);
    // 0x11 and 0x0A pass as data, not as a flow-control character or a line end.
    EXPECT_EQ(cable.offer({0x11, 1, 1, 1, 1, 0x0A, 0x14, 0x55, 0x25, 0x00}), 10u);
    EXPECT_TRUE(run.waitForOutput("11 01 01 01 01  mode USB\n0A 14 55 25 00  tune 145.52500 MHz\n"))
        << run.output();
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitExit(), 0);
}

TEST(Simulator, EndsWhenItsDeviceGoes) {
    SerialFarEnd cable;
    SimulatorRun run({"--device", cable.path()});
    ASSERT_TRUE(run.waitForOutput("receiver on " + cable.path()));
    cable.close();
    EXPECT_EQ(run.waitExit(), 1);
}

// A simulator on a link of its own at 4800 baud, keeping the count of the bytes it takes, and
// the line open for writing as a program on it has it.
struct PacedSimulator {
    TemporaryDirectory dir;
    const std::string link = dir.path() + "/com1";
    const std::string count = dir.path() + "/taken";
    SimulatorRun run{{"--link", link, "--baud", "4800", "--count-file", count}};
    int fd = -1;

    ~PacedSimulator() {
        if (fd >= 0) {
            close(fd);
        }
    }
    // Whether it serves the link and the line is open.
    bool ready() {
        if (!run.waitForOutput("linked from " + link + ", 4800 baud")) {
            return false;
        }
        fd = open(link.c_str(), O_WRONLY | O_NOCTTY);
        return fd >= 0;
    }
    // The bytes taken so far, from the count file.
    std::uint64_t taken() const {
        std::uint64_t n = 0;
        const int counted = open(count.c_str(), O_RDONLY);
        if (counted >= 0) {
            if (pread(counted, &n, sizeof n, 0) != static_cast<ssize_t>(sizeof n)) {
                n = 0;
            }
            close(counted);
        }
        return n;
    }
};

// At a baud rate the line takes one byte every 11 bit times: commands written at once leave
// back to back, each stamped with when its last byte left, and the count file follows.
TEST(Simulator, TakesBytesAtTheLinesPaceAndStampsEachCommand) {
    PacedSimulator paced;
    ASSERT_TRUE(paced.ready());
    SimulatorRun& run = paced.run;
    const int fd = paced.fd;
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 20; ++i) {
        bytes.insert(bytes.end(), {0x11, 1, 1, 1, 1});
    }
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), 100);
    // 20 commands take 0.23 s on the line.
    for (int tries = 0;
         tries < 250 && std::count(run.output().begin(), run.output().end(), '\n') < 21; ++tries) {
        run.waitForOutput("\n\n", milliseconds(20));
    }
    std::vector<double> stamps;
    std::istringstream lines(run.output());
    for (std::string line; std::getline(lines, line);) {
        if (const std::size_t at = line.find("  mode USB  at "); at != std::string::npos) {
            stamps.push_back(std::stod(line.substr(at + 14)));
        }
    }
    ASSERT_EQ(stamps.size(), 20u) << run.output();
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        // 5 x 11 bits at 4800 baud: 11.458 ms, to the microsecond of the stamps.
        EXPECT_NEAR(stamps[i] - stamps[i - 1], 0.011458, 0.000002) << i;
    }
    EXPECT_EQ(paced.taken(), 100u);
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitExit(), 0);
}

// Where the program's writes are logged in the count file, the line takes each byte from when
// it was written, as a UART's does, not from when the pseudo-terminal passed it on.
TEST(Simulator, TimesALoggedWriteFromWhenItWasWritten) {
    PacedSimulator paced;
    ASSERT_TRUE(paced.ready());
    // The simulator's line has been idle a while: a write 50 ms ago began at once.
    usleep(100'000);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double writtenAt =
        static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9 - 0.050;
    frg9600_line_write logged{5, static_cast<std::int64_t>(writtenAt * 1e9)};
    const int counted = open(paced.count.c_str(), O_RDWR);
    ASSERT_GE(counted, 0);
    ASSERT_EQ(pwrite(counted, &logged, sizeof logged, offsetof(frg9600_line_count, log)),
              static_cast<ssize_t>(sizeof logged));
    const std::uint64_t writes = 1;
    ASSERT_EQ(pwrite(counted, &writes, sizeof writes, offsetof(frg9600_line_count, writes)),
              static_cast<ssize_t>(sizeof writes));
    close(counted);
    const std::uint8_t usb[] = {0x11, 1, 1, 1, 1};
    ASSERT_EQ(write(paced.fd, usb, sizeof usb), 5);
    ASSERT_TRUE(paced.run.waitForOutput("mode USB  at ")) << paced.run.output();
    paced.run.waitForOutput("\n", milliseconds(100));
    const std::string out = paced.run.output();
    const double stamp = std::stod(out.substr(out.find("mode USB  at ") + 13));
    EXPECT_NEAR(stamp, writtenAt + 0.011458, 0.000002) << out;
    paced.run.signal(SIGTERM);
    EXPECT_EQ(paced.run.waitExit(), 0);
}

// Stopped while a command is only partly on the line, the simulator reports what it has of it
// on its way out: the pause that would otherwise end the fragment never comes.
TEST(Simulator, ReportsAPendingFragmentWhenItStops) {
    PacedSimulator paced;
    ASSERT_TRUE(paced.ready());
    const std::uint8_t part[] = {0x0A, 0x14, 0x55};
    ASSERT_EQ(write(paced.fd, part, sizeof part), 3);
    // Stopped as soon as the three bytes are taken, well within the fragment's pause.
    for (int tries = 0; tries < 5000 && paced.taken() < 3; ++tries) {
        usleep(200);
    }
    ASSERT_EQ(paced.taken(), 3u);
    paced.run.signal(SIGTERM);
    EXPECT_EQ(paced.run.waitExit(), 0);
    EXPECT_NE(paced.run.output().find("0A 14 55  invalid: fragment of 3 bytes"), std::string::npos)
        << paced.run.output();
}

TEST(Simulator, RefusesADeviceItCannotServe) {
    TemporaryDirectory dir;
    const std::string file = dir.path() + "/not-a-terminal";
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    for (const std::string& path : {dir.path() + "/missing", file}) {
        SCOPED_TRACE(path);
        SimulatorRun run({"--device", path});
        EXPECT_EQ(run.waitExit(), 1);
        EXPECT_EQ(run.output(), "");
    }
}

TEST(Simulator, RemovesItsLinkOnEveryEndingItCanCatch) {
    TemporaryDirectory dir;
    const std::string link = dir.path() + "/com1";
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        SimulatorRun run({"--link", link});
        ASSERT_TRUE(run.waitForOutput("linked from " + link));
        ASSERT_TRUE(exists(link));
        run.signal(signal);
        EXPECT_EQ(run.waitExit(), 0);
        EXPECT_FALSE(exists(link));
    }
}

// A second simulator on the same link replaces it; the first, ending, leaves the second's link
// alone, and the second removes it at its end.
TEST(Simulator, RemovesItsLinkOnlyWhileItStillPointsAtItsOwnLine) {
    TemporaryDirectory dir;
    const std::string link = dir.path() + "/com1";
    SimulatorRun first({"--link", link});
    ASSERT_TRUE(first.waitForOutput("linked from " + link));
    const std::string firstLine = std::filesystem::read_symlink(link);
    SimulatorRun second({"--link", link});
    ASSERT_TRUE(second.waitForOutput("linked from " + link));
    const std::string secondLine = std::filesystem::read_symlink(link);
    ASSERT_NE(firstLine, secondLine);
    first.signal(SIGTERM);
    EXPECT_EQ(first.waitExit(), 0);
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), secondLine);
    second.signal(SIGTERM);
    EXPECT_EQ(second.waitExit(), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

// `frg9600-sim --link PATH | head -1`: the reader goes once it has the first line.
TEST(Simulator, BehindAClosedPipeItServesOnAndRemovesItsLinkAtTheEnd) {
    TemporaryDirectory dir;
    const std::string link = dir.path() + "/com1";
    SimulatorRun run({"--link", link});
    ASSERT_TRUE(run.waitForOutput("linked from " + link));
    run.closeOutput();
    for (int command = 0; command < 3; ++command) {
        sendCommand(link);
        EXPECT_FALSE(run.waitExit(milliseconds(200)).has_value()) << "ended after a command";
    }
    ASSERT_TRUE(exists(link));
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitExit(), 0);
    EXPECT_FALSE(exists(link));
}

}  // namespace
}  // namespace frg::e2e
