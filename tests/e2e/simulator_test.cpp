// The receiver simulator as a user runs it: its arguments, its endings, its link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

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
        {{"--help"}, 0, "usage: frg9600-sim"},
        {{"-h"}, 0, "usage: frg9600-sim"},
        {{"--version"}, 0, "frg9600-sim " FRG9600_VERSION "\n"},
        {{"-h", "x"}, 2, ""},
        {{"--help", "--link", a}, 2, ""},
        {{"--version", "x"}, 2, ""},
        {{"--link"}, 2, ""},
        {{"--link", ""}, 2, ""},
        {{"--link", a, "--link", b}, 2, ""},
        {{"--bogus"}, 2, ""},
        {{"x"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        SimulatorRun run(c.arguments);
        EXPECT_EQ(run.waitExit(), c.status);
        EXPECT_EQ(run.output().rfind(c.prints, 0), 0u) << run.output();
    }
    EXPECT_FALSE(exists(a) || exists(b));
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
