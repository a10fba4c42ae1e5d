// Who may have the port, and how a failure on it is told: through the real program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "harness.h"

namespace frg::e2e {
namespace {

using Bytes = std::vector<std::uint8_t>;

class Ports : public ::testing::Test {
  protected:
    SerialFarEnd farEnd;

    TemporaryDirectory logs;
    const std::string errorLog = logs.path() + "/stderr";

    // Standard error goes to errorLog, as a script's log would take it.
    ProgramRun::Options options(const std::string& com1) {
        ProgramRun::Options o;
        o.environment["FRG9600_COM1"] = com1;
        o.standardError = errorLog;
        return o;
    }

    std::string standardError() const {
        std::ifstream in(errorLog);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The report's first line: the device's path shortened at its start where the line would
    // pass column 80.
    static std::string reportLine(const std::string& message, const std::string& location,
                                  const std::string& path) {
        const std::string line = message + " in module frg9600 at address " + location + " ";
        const std::size_t room = 80 - line.size();
        return line + (path.size() <= room ? path : "..." + path.substr(path.size() - room + 3));
    }

    // Whether the screen shows `text`, also where it runs on into the next row.
    static bool shows(ProgramRun& run, const std::string& text) {
        return run.waitFor([&] {
            std::string rows = run.screenText();
            std::erase(rows, '\n');
            return rows.find(text) != std::string::npos;
        });
    }
};

// Run unprivileged (the suite does so when it runs as root), a flag left on the terminal by
// the killed run would refuse this one with "Device in use".
TEST_F(Ports, AfterAKilledRunTheNextOneOpensThePort) {
    {
        ProgramRun killed(options(farEnd.path()));
        ASSERT_TRUE(killed.waitForText(10, 26, "WHICH COM"));
        killed.send("11");
        ASSERT_TRUE(killed.waitForText(22, 10, "{Q} Quit")) << killed.screenText();
        killed.signal(SIGKILL);
        ASSERT_EQ(killed.waitExit(), 128 + SIGKILL);
    }
    ProgramRun next(options(farEnd.path()));
    ASSERT_TRUE(next.waitForText(10, 26, "WHICH COM"));
    next.send("11");
    ASSERT_TRUE(next.waitForText(22, 10, "{Q} Quit")) << next.screenText();
    next.send("u");
    ASSERT_TRUE(farEnd.waitForBytes(5));
    EXPECT_EQ(farEnd.bytes(), (Bytes{0x11, 1, 1, 1, 1}));
}

// Started with standard error closed (`2>&-`), the port must not take its number: it would be
// refused as the program's own terminal, or get the failure line written into it.
TEST_F(Ports, WithoutStandardErrorThePortStillOpens) {
    ProgramRun::Options o = options(farEnd.path());
    o.standardError.clear();
    o.withoutStandardError = true;
    ProgramRun run(o);
    ASSERT_TRUE(run.waitForText(10, 26, "WHICH COM"));
    run.send("11");
    ASSERT_TRUE(run.waitForText(22, 10, "{Q} Quit")) << run.screenText();
    run.send("u");
    ASSERT_TRUE(farEnd.waitForBytes(5));
    EXPECT_EQ(farEnd.bytes(), (Bytes{0x11, 1, 1, 1, 1}));
    run.send("q");
    EXPECT_EQ(run.waitExit(), 0);
}

// Commands written there would land on the program's own screen.
TEST_F(Ports, TheProgramsOwnTerminalIsRefusedUnderAnyName) {
    TemporaryDirectory dir;
    const std::string staleLink = dir.path() + "/com1";
    struct Case {
        std::string path;
        std::function<void(ProgramRun&)> prepare;
    };
    const std::vector<Case> cases = {
        {"/dev/tty", nullptr},
        {"/proc/self/fd/0", nullptr},
        // A simulator's link left behind, its number since taken by the program's terminal.
        {staleLink,
         [&](ProgramRun& run) {
             ASSERT_EQ(symlink(run.terminalPath().c_str(), staleLink.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ProgramRun run(options(c.path));
        ASSERT_TRUE(run.waitForText(10, 26, "WHICH COM"));
        if (c.prepare) {
            c.prepare(run);
        }
        run.send("1");
        ASSERT_TRUE(run.waitForText(1, 1, reportLine("Device in use", "openLink", c.path)))
            << run.screenText();
        EXPECT_EQ(pressKeysUntilItEnds(run), 1);
        EXPECT_EQ(standardError(), "frg9600: " + c.path + " (COM1): Device in use\n");
        unlink(staleLink.c_str());
    }
}

TEST_F(Ports, TheReportAndStandardErrorNameTheDeviceAndTheReason) {
    struct Case {
        const char* what;
        std::string device;  // empty: a far end's line
        bool lostInUse;      // the line goes away on the control screen
        const char* message;
        const char* location;
        const char* reason;
        bool needsUnprivileged = false;
    };
    const std::vector<Case> cases = {
        {"missing", "/nonexistent/ttyUSB0", false, "Device unavailable", "openLink",
         "No such file or directory"},
        {"missing, by a long name",
         "/nonexistent/serial/by-id/usb-Example_USB_Serial_Adapter_0123456789-if00-port0", false,
         "Device unavailable", "openLink", "No such file or directory"},
        {"not a terminal", "/dev/null", false, "Device unavailable", "openLink",
         "Inappropriate ioctl for device"},
        {"not the user's", "", false, "Permission denied", "openLink", "Permission denied", true},
        {"gone while in use", "", true, "Device I/O error", "writeByte", "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsUnprivileged && geteuid() == 0) {
            continue;  // root may open any device; the suite runs this test unprivileged too
        }
        SerialFarEnd line;
        const std::string path = c.device.empty() ? line.path() : c.device;
        if (c.needsUnprivileged) {
            ASSERT_EQ(chmod(path.c_str(), 0), 0);
        }
        ProgramRun run(options(path));
        ASSERT_TRUE(run.waitForText(10, 26, "WHICH COM"));
        run.send("1");
        if (c.lostInUse) {
            run.send("1");
            ASSERT_TRUE(run.waitForText(22, 10, "{Q} Quit")) << run.screenText();
            line.close();
            run.send("u");
        }
        ASSERT_TRUE(shows(run, reportLine(c.message, c.location, path))) << run.screenText();
        EXPECT_EQ(pressKeysUntilItEnds(run), 1);
        // Written once the terminal is restored, the reason with the whole path.
        EXPECT_EQ(standardError(), "frg9600: " + path + " (COM1): " + c.reason + "\n");
    }
}

}  // namespace
}  // namespace frg::e2e
