// The terminal console's keys as curses decodes them: a child process runs a TerminalConsole on
// a pseudo-terminal of type xterm, and the test types there what an xterm sends for each key.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/signals.h"
#include "base/wait_chore.h"
#include "console/terminal_console.h"

namespace frg {
namespace {

std::string hexOf(const std::string& key) {
    std::string text;
    for (char c : key) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(c));
        text += hex;
    }
    return text;
}

// The console's side: each key it reads, in hex, one line each, until "q".
[[noreturn]] void readKeys(int slave, int report) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(slave);
    setenv("TERM", "xterm", 1);
    try {
        TerminalConsole console;
        if (write(report, "ready\n", 6) < 0) {
            _exit(2);
        }
        while (console.waitForKey(Milliseconds(5000))) {
            const std::string key = console.pollKey();
            const std::string line = hexOf(key) + "\n";
            if (write(report, line.data(), line.size()) < 0 || key == "q") {
                break;
            }
        }
    } catch (const std::exception& e) {
        const std::string line = std::string("failed: ") + e.what() + "\n";
        if (write(report, line.data(), line.size()) < 0) {
        }
    }
    _exit(0);
}

// A stop signal held back while the program was busy (the signals are blocked outside waits),
// with input already waiting: a wait that ends at once because of that input delivers no
// signal, so the console's next wait must let the held one through itself. Reports how its
// idle ended.
[[noreturn]] void holdAStopWhileInputWaits(int slave, int report) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(slave);
    setenv("TERM", "xterm", 1);
    std::string line = "no stop\n";
    try {
        SignalGuard signals(SignalGuard::OnSuspend::Request);
        TerminalConsole console;
        console.flush();  // painted: the wait below has nothing to write
        if (write(report, "ready\n", 6) < 0) {
            _exit(2);
        }
        pollfd typed{STDIN_FILENO, POLLIN, 0};
        poll(&typed, 1, 5000);
        kill(getpid(), SIGTERM);  // held back: the console is not waiting
        try {
            console.idle(Milliseconds(2000));
        } catch (const StopRequested& stop) {
            line = "stop " + std::to_string(stop.exitStatus()) + "\n";
        }
    } catch (const std::exception& e) {
        line = std::string("failed: ") + e.what() + "\n";
    }
    if (write(report, line.data(), line.size()) < 0) {
    }
    _exit(0);
}

// A wait chore whose descriptor has hung up, as a link's does when its adapter is pulled, left
// in the console's waits: its descriptor stays "ready" for good, and each wait must still last
// its time-out, not end at once for ever. Reports how many waits of 50 ms half a second took.
[[noreturn]] void waitWithAHungUpChore(int slave, int report) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(slave);
    setenv("TERM", "xterm", 1);
    struct HungUp final : WaitChore {
        int fd = -1;
        int waitDescriptor() const override { return fd; }
        void onReadable() noexcept override {}
    };
    std::string line;
    try {
        int ends[2];
        if (pipe(ends) != 0) {
            _exit(2);
        }
        close(ends[1]);  // no writer: the reading end reads as hung up
        HungUp chore;
        chore.fd = ends[0];
        TerminalConsole console;
        console.setWaitChore(&chore);
        console.flush();
        if (write(report, "ready\n", 6) < 0) {
            _exit(2);
        }
        const auto start = std::chrono::steady_clock::now();
        long waits = 0;
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500) &&
               waits < 100000) {
            console.idle(Milliseconds(50));
            ++waits;
        }
        console.setWaitChore(nullptr);
        line = "waits " + std::to_string(waits) + "\n";
    } catch (const std::exception& e) {
        line = std::string("failed: ") + e.what() + "\n";
    }
    if (write(report, line.data(), line.size()) < 0) {
    }
    _exit(0);
}

class TerminalKeys : public ::testing::Test {
  protected:
    // What the console's side runs.
    virtual void (*consoleSide())(int slave, int report) { return readKeys; }

    void SetUp() override {
        int slave = -1;
        winsize size{25, 80, 0, 0};
        ASSERT_EQ(openpty(&master_, &slave, nullptr, nullptr, &size), 0);
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        child_ = fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            close(master_);
            close(report[0]);
            consoleSide()(slave, report[1]);
        }
        close(slave);
        close(report[1]);
        report_ = report[0];
        ASSERT_EQ(nextLine(), "ready");
    }
    void TearDown() override {
        if (child_ > 0) {
            type("q");
            int status = 0;
            waitpid(child_, &status, 0);
        }
        close(report_);
        close(master_);
    }

    void type(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The next line the console's side reports, reading away the screen it draws meanwhile.
    std::string nextLine() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (const std::size_t end = lines_.find('\n'); end != std::string::npos) {
                std::string line = lines_.substr(0, end);
                lines_.erase(0, end + 1);
                return line;
            }
            pollfd fds[2] = {{report_, POLLIN, 0}, {master_, POLLIN, 0}};
            if (poll(fds, 2, 100) <= 0) {
                continue;
            }
            char buffer[4096];
            if ((fds[1].revents & POLLIN) != 0 && read(master_, buffer, sizeof buffer) < 0) {
                break;
            }
            if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
                const ssize_t n = read(report_, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                lines_.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return "no line";
    }

    int master_ = -1;
    int report_ = -1;
    pid_t child_ = -1;
    std::string lines_;
};

// xterm's keys as its terminal description gives them (kbs, kdch1, kf1, ...): curses decodes
// each into one key code, which the console turns into the PC's key.
TEST_F(TerminalKeys, CursesKeyCodesBecomeThePcKeys) {
    struct Case {
        const char* name;
        std::string sent;
        const char* key;
    };
    const Case cases[] = {
        {"Backspace (DEL, KEY_BACKSPACE)", "\x7f", "08 "},
        {"Ctrl+H", "\x08", "08 "},
        {"Delete", "\x1b[3~", "00 53 "},
        {"Insert", "\x1b[2~", "00 52 "},
        {"F1", "\x1bOP", "00 3B "},
        {"F4", "\x1bOS", "00 3E "},
        {"F5", "\x1b[15~", "00 3F "},
        {"F10", "\x1b[21~", "00 44 "},
        {"F11", "\x1b[23~", "00 85 "},
        {"F12", "\x1b[24~", "00 86 "},
        {"Up", "\x1bOA", "00 48 "},
        {"Down", "\x1bOB", "00 50 "},
        {"Right", "\x1bOC", "00 4D "},
        {"Left", "\x1bOD", "00 4B "},
        {"Home", "\x1bOH", "00 47 "},
        {"End", "\x1bOF", "00 4F "},
        {"Page Up", "\x1b[5~", "00 49 "},
        {"Page Down", "\x1b[6~", "00 51 "},
        {"Shift+Tab", "\x1b[Z", "00 0F "},
        {"keypad Enter", "\x1bOM", "0D "},
        {"a letter", "e", "65 "},
    };
    for (const Case& c : cases) {
        type(c.sent);
        EXPECT_EQ(nextLine(), c.key) << c.name;
    }
}

class TerminalWaits : public TerminalKeys {
  protected:
    void (*consoleSide())(int, int) override { return holdAStopWhileInputWaits; }
};

TEST_F(TerminalWaits, AStopHeldBackWhileInputWaitsEndsTheNextWait) {
    type("x");
    EXPECT_EQ(nextLine(), "stop " + std::to_string(128 + SIGTERM));
}

class HungUpChoreWaits : public TerminalKeys {
  protected:
    void (*consoleSide())(int, int) override { return waitWithAHungUpChore; }
};

// Half a second of 50 ms waits is 10 of them (one more for the wait that finds the hang-up);
// a wait that ends at once would take thousands.
TEST_F(HungUpChoreWaits, AHungUpChoreLeftInTheWaitsIsNoBusyLoop) {
    const std::string line = nextLine();
    ASSERT_EQ(line.rfind("waits ", 0), 0U) << line;
    EXPECT_LE(std::stol(line.substr(6)), 12L) << "the console's waits ended at once: " << line;
}

}  // namespace
}  // namespace frg
