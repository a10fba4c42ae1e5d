// The full-screen program's start-up: the open wait line, the port opened or refused, a key
// during the wait.
#include "screen/startup.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "app_fixture.h"
#include "base/failure.h"
#include "base/signals.h"

namespace frg {
namespace {

using namespace std::string_literals;

struct Startup : testing::ProgramFixture {};

TEST_F(Startup, PortQuestionIgnoresOtherKeysThenOpensTheChosenPort) {
    // None of these is 1 or 2, so the question must stay as it is through all of them.
    console.typeKeys("3x\r\x1b\b0");
    // The s suffix keeps the leading zero byte of an extended key; as a plain C string the key
    // would be empty.
    console.pressKey("\0;"s);  // F1
    int checks = 0;
    // Before the port key, the question is the whole screen, black on light grey.
    console.pressKey("2");
    console.whenTaken([&] {
        // Counted so that the test fails if the check is never run, as its expectations would then
        // pass unseen.
        ++checks;
        EXPECT_EQ(text(10, 25, 30), " WHICH COM: PORT ? ( 1 or 2 ) ");
        EXPECT_EQ(console.cursorRow(), 10);
        // The question takes 30 columns from column 25, so the cursor stands on its last blank, in
        // column 54.
        EXPECT_EQ(console.cursorColumn(), 54);
        for (int row = 1; row <= 25; ++row) {
            EXPECT_TRUE(spanIn(row, 1, 80, {0, 15}));
            if (row != 10) {
                EXPECT_EQ(console.rowText(row), std::string(80, ' '));
            }
        }
    });
    EXPECT_EQ(run(), kScriptEnded);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(*opened, std::vector<std::string>{"/dev/com2"});
}

TEST_F(Startup, RangeMenuOnAFreshScreen) {
    console.typeKeys("1");
    EXPECT_EQ(run(), kScriptEnded);
    const struct {
        int row, column;
        const char* text;
    } lines[] = {{2, 25, "FRG-9600 CONTROL PROGRAM"},
                 {8, 25, "{1}  60 Mhz to 900 Mhz"},
                 {12, 25, "{2}  20 Hz to 60 Mhz"},
                 {16, 25, "{3}  900 Mhz to 1300 Mhz"},
                 {22, 20, "Select a Frequency Range : "}};
    // Collects the rows that carry text; every other row of the 25 must be blank.
    std::vector<int> rows;
    for (const auto& l : lines) {
        EXPECT_EQ(text(l.row, l.column, std::string(l.text).size()), l.text);
        rows.push_back(l.row);
    }
    for (int row = 1; row <= 25; ++row) {
        EXPECT_TRUE(spanIn(row, 1, 80, {0, 15}));
        if (std::find(rows.begin(), rows.end(), row) == rows.end()) {
            EXPECT_EQ(console.rowText(row), std::string(80, ' ')) << row;
        }
    }
    EXPECT_EQ(console.cursorRow(), 22);
    // The prompt of 27 characters starts in column 20, so the cursor comes right after it, in
    // column 47.
    EXPECT_EQ(console.cursorColumn(), 47);
    EXPECT_EQ(*opened, std::vector<std::string>{"/dev/com1"});
    EXPECT_TRUE(line().empty());
}

TEST_F(Startup, RangeMenuIgnoresOtherKeysAndTakesTypedAheadChoices) {
    console.typeKeys("1");
    // All keys are in place before the menu is drawn. Those that choose no range, the two-byte
    // "\0H" among them, are passed over until the 3.
    console.typeKeys("04a\r ");
    console.pressKey("\0H"s);
    console.typeKeys("3");
    EXPECT_EQ(run(), kScriptEnded);
    // Range 3: the reminder, then its control screen.
    EXPECT_EQ(text(3, 25, 25), "( 800 Mhz. to 1300 Mhz. )");
    ASSERT_FALSE(console.pauses().empty());
    // The first pause is the one that keeps the reminder on the screen, 3000 ms.
    EXPECT_EQ(console.pauses()[0], Milliseconds(3000));
    EXPECT_TRUE(line().empty());
}

// The port question takes the 1 and leaves the 3 for the range menu.
TEST_F(Startup, PortAndRangeTypedAheadTogether) {
    console.typeKeys("13");
    EXPECT_EQ(run(), kScriptEnded);
    EXPECT_EQ(text(3, 25, 25), "( 800 Mhz. to 1300 Mhz. )");
}

TEST_F(Startup, MissingPortEndsWithTheReportAndStatusOne) {
    // A link whose opener throws; the failure's reason and its "openLink" both turn up in the
    // report. The test runs a session of its own because the fixture's link would open.
    ReceiverLink missing(clock,
                         [](const std::string&) -> std::unique_ptr<SerialDevice> {
                             throw Failure(message::kDeviceUnavailable, "openLink");
                         },
                         {});
    Session s{console, clock, missing};
    console.typeKeys("1");
    console.pressKey("x", Milliseconds(5000));
    EXPECT_EQ(runProgram(s), 1);
    EXPECT_EQ(text(1, 1, 56), "Device unavailable in module frg9600 at address openLink");
    EXPECT_EQ(text(2, 1, 31), "Hit any key to return to system");
    // The range menu was never drawn.
    for (int row = 3; row <= 25; ++row) {
        EXPECT_EQ(console.rowText(row), std::string(80, ' '));
    }
    // The "x" was used up by the report's wait for a key.
    EXPECT_EQ(console.keysLeft(), 0u);
}

TEST_F(Startup, KeysWaitingWhenTheReportAppearsAreDropped) {
    // DSR never comes in this test, so the opening runs into its time-out.
    device->dsr = false;
    console.typeKeys("1");
    console.typeKeys("ab");  // typed during the ten-second wait for DSR
    console.pressKey("z", Milliseconds(20000));
    console.pressKey("y", Milliseconds(20000));
    EXPECT_EQ(run(), 1);
    // The report follows the waiting line, which has counted down to 0.
    EXPECT_EQ(text(10, 25, 50), "Waiting for the receiver on /dev/com1 (COM1): 0 s ");
    EXPECT_EQ(text(11, 1, 52), "Device timeout in module frg9600 at address openLink");
    EXPECT_EQ(console.keysLeft(), 1u);  // "z" ended the report; "y" was never read
    // After the failure the port is given up: DTR is down and the device closed.
    EXPECT_FALSE(device->dtr);
    EXPECT_FALSE(device->open);
}

// The whole 80-column row expected for a text that starts at a column counted from 1: column 25
// gives 24 blanks in front, and the rest is filled with blanks.
std::string openWaitRow(int column, const std::string& text) {
    std::string row = std::string(static_cast<std::size_t>(column - 1), ' ') + text;
    row.resize(80, ' ');
    return row;
}

TEST_F(Startup, WhileOpeningWaitsForDsrTheScreenCountsDownThenTheMenuComesOnAFreshScreen) {
    device->dsr = false;
    // DSR comes up 3500 ms after the clock's start. The count has then shown 10, 9, 8 and 7, and 6
    // would be due only at 4000 ms.
    device->onLook = [&] { device->dsr = clock.now() >= Clock::TimePoint{} + Milliseconds(3500); };
    std::vector<std::string> shown;
    console.onFlush = [&] {
        // Keeps a row only when it is not blank and differs from the last one kept, so repeated
        // flushes within a second add nothing.
        if (console.rowText(10) != std::string(80, ' ') &&
            (shown.empty() || shown.back() != console.rowText(10))) {
            shown.push_back(console.rowText(10));
            EXPECT_TRUE(spanIn(10, 1, 80, {0, 15}));
        }
    };
    console.typeKeys("1");
    // Typed during the wait: it still chooses the range.
    console.pressKey("3", Milliseconds(2000));
    int checks = 0;
    console.whenTaken([&] {
        ++checks;
        EXPECT_EQ(text(22, 20, 27), "Select a Frequency Range : ");
        // Every row but the menu's five (2, 8, 12, 16 and 22). Row 10 is among them, so the
        // waiting line must be gone.
        for (int row : {1, 3, 4, 5, 6, 7, 9, 10, 11, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24, 25}) {
            EXPECT_EQ(console.rowText(row), std::string(80, ' ')) << row;
        }
        for (int row = 1; row <= 25; ++row) {
            EXPECT_TRUE(spanIn(row, 1, 80, {0, 15}));
        }
    });
    EXPECT_EQ(run(), kScriptEnded);
    EXPECT_EQ(checks, 1);
    const std::string waiting = "Waiting for the receiver on /dev/com1 (COM1): ";
    EXPECT_EQ(shown, (std::vector<std::string>{
                         openWaitRow(25, waiting + "10 s"), openWaitRow(25, waiting + "9 s"),
                         openWaitRow(25, waiting + "8 s"), openWaitRow(25, waiting + "7 s")}));
    EXPECT_EQ(text(3, 25, 25), "( 800 Mhz. to 1300 Mhz. )");
}

// Ctrl+C (any stop) during the wait for DSR acts at once, not at the next second of the
// countdown: the console is looked at between the seconds too.
TEST_F(Startup, AStopDuringTheWaitForDsrActsAtOnce) {
    device->dsr = false;
    const Clock::TimePoint start = clock.now();
    console.onFlush = [&] {
        // 2500 ms lies midway between two steps of the countdown; a stop noticed only at the next
        // step would come 500 ms late.
        if (clock.now() - start >= Milliseconds(2500)) {
            requestStop(SIGINT);  // as the terminal console does for Ctrl+C
        }
    };
    console.typeKeys("1");
    // In a process of its own: the stop request stays for good.
    const auto runUntilStopped = [&] {
        const int status = run();
        const auto late = clock.now() - start - Milliseconds(2500);
        // The child can report only through its exit status, so all conditions go into it: the
        // status for SIGINT, at most 10 ms of delay on the test's clock, and the port closed.
        std::exit(status == 128 + SIGINT && late <= Milliseconds(10) && !device->open ? 0 : 1);
    };
    EXPECT_EXIT(runUntilStopped(), ::testing::ExitedWithCode(0), "");
}

TEST(OpenWaitLine, LongPathsMoveLeftAndAreShortenedAtTheirStart) {
    const std::string byId =
        "/dev/serial/by-id/usb-Example_USB_Serial_Adapter_0123456789-if00-port0";
    struct Case {
        std::string path;
        int port;
        int secondsLeft;
        int column;
        std::string text;
    };
    // The line moves left only as far as it must: 57 characters start in column 24 and end in
    // column 80. The column is that of "10 s" and stays when the count drops to one digit, so the
    // text does not jump. From column 1, 28 characters before the path and 13 after it leave 39:
    // three dots and the path's last 36.
    const Case cases[] = {
        {"/dev/ttyUSB0", 1, 10, 25, "Waiting for the receiver on /dev/ttyUSB0 (COM1): 10 s"},
        {"/dev/ttyUSB0", 2, 9, 25, "Waiting for the receiver on /dev/ttyUSB0 (COM2): 9 s"},
        // 56 characters with "10 s": from column 25 to the last.
        {"/dev/ttyUSB0123", 1, 10, 25, "Waiting for the receiver on /dev/ttyUSB0123 (COM1): 10 s"},
        {"/dev/ttyUSB01234", 1, 10, 24,
         "Waiting for the receiver on /dev/ttyUSB01234 (COM1): 10 s"},
        {"/dev/ttyUSB01234", 1, 3, 24, "Waiting for the receiver on /dev/ttyUSB01234 (COM1): 3 s"},
        {byId, 1, 10, 1,
         "Waiting for the receiver on ...Serial_Adapter_0123456789-if00-port0 (COM1): 10 s"},
        {byId, 1, 0, 1,
         "Waiting for the receiver on ...Serial_Adapter_0123456789-if00-port0 (COM1): 0 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ManualClock clock;
        MemoryConsole console(clock);
        // A colour other than the waiting line's, so the cells below show that showOpenWait() sets
        // its own.
        console.setColourPair({1, 15});
        console.clearScreen();
        showOpenWait(console, OpenWait{c.path, c.port, c.secondsLeft});
        EXPECT_EQ(console.rowText(10), openWaitRow(c.column, c.text));
        for (int column = c.column; column < c.column + static_cast<int>(c.text.size()); ++column) {
            EXPECT_EQ(console.cell(10, column).colour, (ColourPair{0, 15})) << column;
        }
    }
}

TEST_F(Startup, WithoutHandshakeTheLinkOpensAtOnceAndCommandsGoOut) {
    // Both handshake lines are down for the whole test; with Handshake::None neither may hold up
    // the opening or the commands.
    device->dsr = false;
    device->cts = false;
    ReceiverLink bare(clock, simulatedOpener(device), PortPaths{"/dev/com1", "/dev/com2"},
                      Handshake::None);
    Session s{console, clock, bare};
    console.typeKeys("1");
    console.typeKeys("1");
    console.whenTaken([&] {
        // No time has passed on the clock by the time the menu is up, and row 10 is blank.
        EXPECT_EQ(clock.now(), Clock::TimePoint{});
        EXPECT_EQ(text(22, 20, 27), "Select a Frequency Range : ");
        EXPECT_EQ(console.rowText(10), std::string(80, ' '));
    });
    console.typeKeys("u");
    console.pressKey("e", Milliseconds(100));
    console.typeKeys("145525");
    // runProgram() is called directly here, so the end of the script arrives as an exception; it
    // is caught so that the bytes sent can be looked at.
    try {
        runProgram(s);
    } catch (const ScriptEnded&) {
    }
    // The typed 145525 goes out two digits to a byte, as 0x14, 0x55, 0x25.
    EXPECT_EQ(line(), (std::vector<std::uint8_t>{0x11, 1, 1, 1, 1, 0x0A, 0x14, 0x55, 0x25, 0x00}));
}

}  // namespace
}  // namespace frg
