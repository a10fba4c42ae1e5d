#include <gtest/gtest.h>

#include "app_fixture.h"
#include "base/failure.h"

namespace frg {
namespace {

using namespace std::string_literals;

struct Startup : testing::ProgramFixture {};

TEST_F(Startup, PortQuestionIgnoresOtherKeysThenOpensTheChosenPort) {
    console.typeKeys("3x\r\x1b\b0");
    console.pressKey("\0;"s);  // F1
    int checks = 0;
    // Before the port key, the question is the whole screen, black on light grey.
    console.pressKey("2");
    console.whenTaken([&] {
        ++checks;
        EXPECT_EQ(text(10, 25, 30), " WHICH COM: PORT ? ( 1 or 2 ) ");
        EXPECT_EQ(console.cursorRow(), 10);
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
    EXPECT_EQ(console.cursorColumn(), 47);
    EXPECT_EQ(*opened, std::vector<std::string>{"/dev/com1"});
    EXPECT_TRUE(line().empty());
}

TEST_F(Startup, RangeMenuIgnoresOtherKeysAndTakesTypedAheadChoices) {
    console.typeKeys("1");
    console.typeKeys("04a\r ");
    console.pressKey("\0H"s);
    console.typeKeys("3");
    EXPECT_EQ(run(), kScriptEnded);
    // Range 3: the reminder, then its control screen.
    EXPECT_EQ(text(3, 25, 25), "( 800 Mhz. to 1300 Mhz. )");
    ASSERT_FALSE(console.pauses().empty());
    EXPECT_EQ(console.pauses()[0], Milliseconds(3000));
    EXPECT_TRUE(line().empty());
}

TEST_F(Startup, PortAndRangeTypedAheadTogether) {
    console.typeKeys("13");
    EXPECT_EQ(run(), kScriptEnded);
    EXPECT_EQ(text(3, 25, 25), "( 800 Mhz. to 1300 Mhz. )");
}

TEST_F(Startup, MissingPortEndsWithTheReportAndStatusOne) {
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
    EXPECT_EQ(console.keysLeft(), 0u);
}

TEST_F(Startup, KeysWaitingWhenTheReportAppearsAreDropped) {
    device->dsr = false;
    console.typeKeys("1");
    console.typeKeys("ab");  // typed during the ten-second wait for DSR
    console.pressKey("z", Milliseconds(20000));
    console.pressKey("y", Milliseconds(20000));
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(text(1, 1, 52), "Device timeout in module frg9600 at address openLink");
    EXPECT_EQ(console.keysLeft(), 1u);  // "z" ended the report; "y" was never read
    EXPECT_FALSE(device->dtr);
    EXPECT_FALSE(device->open);
}

}  // namespace
}  // namespace frg
