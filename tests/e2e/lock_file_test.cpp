// The UUCP lock file the real program keeps beside flock, so that it and the programs keeping
// to that convention (minicom) keep each other out in either order.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "harness.h"
#include "link/port_use.h"

namespace frg::e2e {
namespace {

class UucpLocks : public ::testing::Test {
  protected:
    SerialFarEnd farEnd;
    std::string lockFile() const { return lockDirectory() + "/" + lockFileName(farEnd.path()); }

    std::optional<std::string> lockText() const {
        std::ifstream in(lockFile(), std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool waitForLockOf(pid_t pid) {
        for (int tries = 0; tries < 100; ++tries) {
            if (lockText() == lockFileText(pid)) {
                return true;
            }
            usleep(20000);
        }
        return false;
    }

    // send reading its commands from its terminal, the port open.
    ProgramRun::Options sendReadingLines() const {
        ProgramRun::Options o;
        o.environment["FRG9600_COM1"] = farEnd.path();
        o.arguments = {"send", "--port", "1", "--range", "1"};
        return o;
    }
};

TEST_F(UucpLocks, SendHoldsTheLockFileUntilItEndsHoweverItEnds) {
    struct Ending {
        const char* what;
        std::function<void(ProgramRun&, SerialFarEnd&)> end;
    };
    std::vector<Ending> endings = {
        {"the end of its input", [](ProgramRun& run, SerialFarEnd&) { run.send("\x04"); }},
        {"a failure",
         [](ProgramRun& run, SerialFarEnd& line) {
             line.close();
             run.send("mode usb\n");
         }},
    };
    // The stop signals, and crashes.
    for (int signal :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM, SIGSEGV, SIGABRT}) {
        endings.push_back(
            {strsignal(signal), [signal](ProgramRun& run, SerialFarEnd&) { run.signal(signal); }});
    }
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.what);
        SerialFarEnd line;
        ProgramRun::Options o = sendReadingLines();
        o.environment["FRG9600_COM1"] = line.path();
        ProgramRun run(o);
        const std::string file = lockDirectory() + "/" + lockFileName(line.path());
        bool held = false;
        for (int tries = 0; tries < 100 && !held; ++tries, usleep(20000)) {
            struct stat st {};
            held = stat(file.c_str(), &st) == 0;
        }
        ASSERT_TRUE(held) << file;
        run.send("mode lsb\n");
        ASSERT_TRUE(line.waitForBytes(5));
        e.end(run, line);
        ASSERT_TRUE(run.waitExit().has_value());
        struct stat st {};
        EXPECT_NE(stat(file.c_str(), &st), 0) << file << " left behind";
    }
}

TEST_F(UucpLocks, TheFullScreenProgramHoldsItUntilQuit) {
    ProgramRun::Options o;
    o.environment["FRG9600_COM1"] = farEnd.path();
    ProgramRun run(o);
    ASSERT_TRUE(run.waitForText(10, 26, "WHICH COM"));
    EXPECT_EQ(lockText(), std::nullopt) << "nothing is locked before the port is chosen";
    run.send("11");
    ASSERT_TRUE(run.waitForText(22, 10, "{Q} Quit")) << run.screenText();
    EXPECT_TRUE(waitForLockOf(run.pid()));
    run.send("q");
    EXPECT_EQ(run.waitExit(milliseconds(10000)), 0);
    EXPECT_EQ(lockText(), std::nullopt);
}

// minicom first: its lock file keeps this program off the port, and stays.
TEST_F(UucpLocks, AnotherProgramsLockFileRefusesTheDevice) {
    { std::ofstream(lockFile()) << lockFileText(getpid()); }
    const Finished run = runWithoutTerminal({"send", "--port", "1", "--range", "1", "mode", "usb"},
                                            "", {{"FRG9600_COM1", farEnd.path()}});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("frg9600: " + farEnd.path() + " (COM1): in use by "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("pid " + std::to_string(getpid()) + "), " + lockFile()),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(farEnd.bytes().empty());
    EXPECT_EQ(lockText(), lockFileText(getpid()));
    unlink(lockFile().c_str());
}

// This program first: a program keeping to the convention finds a live lock.
TEST_F(UucpLocks, WhileSendHoldsThePortItsLockFileIsLive) {
    ProgramRun run(sendReadingLines());
    ASSERT_TRUE(waitForLockOf(run.pid()));
    const LockHolder holder = lockHolderOf(lockFile());
    EXPECT_EQ(holder.state, LockHolder::State::Live);
    EXPECT_EQ(holder.pid, run.pid());
    run.send("\x04");
    EXPECT_EQ(run.waitExit(), 0);
}

// A program killed at any step of taking the lock (SIGKILL, which nothing catches: the OOM
// killer, kill -9) leaves no file that keeps the port locked for ever: at worst a lock file with
// its pid, stale once it is dead, which the next program takes over. strace stops it with
// SIGKILL at each write and hard link in turn, the lock file's own among them.
TEST_F(UucpLocks, AProgramKilledWhileTakingTheLockLeavesThePortFreeForTheNext) {
    if (access("/usr/bin/strace", X_OK) != 0) {
        GTEST_SKIP() << "strace (the test tier installs it) kills the program at a system call";
    }
    const std::vector<std::string> send = {
        programPath(), "--no-handshake", "send", "--port", "1", "--range", "1", "mode", "usb"};
    const char* const points[] = {"write:when=1", "write:when=2", "write:when=3", "link:when=1",
                                  "linkat:when=1"};
    for (const char* point : points) {
        const std::string at(point);
        const std::string call = at.substr(0, at.find(':'));
        std::vector<std::string> killed = {
            "/usr/bin/strace",
            "-f",
            "-qq",
            "-o",
            "/dev/null",
            "-e",
            "trace=" + call,
            "-e",
            "inject=" + call + ":signal=KILL:" + at.substr(at.find(':') + 1)};
        killed.insert(killed.end(), send.begin(), send.end());
        runToEnd(killed, "", {{"FRG9600_COM1", farEnd.path()}});
        const Finished next =
            runWithoutTerminal({"send", "--port", "1", "--range", "1", "mode", "lsb"}, "",
                               {{"FRG9600_COM1", farEnd.path()}});
        EXPECT_EQ(next.status, 0) << "killed at " << point << ": " << next.err;
        EXPECT_EQ(lockText(), std::nullopt) << "killed at " << point;
        unlink(lockFile().c_str());
    }
}

// Root writes in any folder; the suite runs this once more unprivileged.
TEST_F(UucpLocks, WithoutAWritableLockDirectoryVerboseSaysSoOnceAndSendGoesOn) {
    if (geteuid() == 0) {
        GTEST_SKIP()
            << "root writes in any folder; unprivileged_e2e runs this as a user who is not root";
    }
    TemporaryDirectory locks;
    ASSERT_EQ(chmod(locks.path().c_str(), 0555), 0);
    const Finished run = runWithoutTerminal(
        {"send", "--port", "1", "--range", "1", "--verbose", "mode", "usb", "mode", "lsb"}, "",
        {{"FRG9600_COM1", farEnd.path()}, {"FRG9600_LOCK_DIR", locks.path()}});
    chmod(locks.path().c_str(), 0755);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "frg9600: no lock file in " + locks.path() + ": Permission denied; " +
                           farEnd.path() + " is locked with flock alone\n");
    ASSERT_TRUE(farEnd.waitForBytes(10));
}

}  // namespace
}  // namespace frg::e2e
