// The real program on a pseudo-terminal, its screen read back through libvterm and its serial
// line held by the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>

#include "../worked_examples.h"
#include "harness.h"

namespace frg::e2e {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ANSI colour numbers of the PC palette indices the screens use.
constexpr int kBlack = 0;
constexpr int kRed = 1;
constexpr int kGreen = 2;
constexpr int kBlue = 4;
constexpr int kLightGrey = 7;

// A terminal type as a test name: "xterm-256color" -> "xterm_256color".
std::string terminalName(const ::testing::TestParamInfo<std::string>& param) {
    std::string name = param.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class EndToEnd : public ::testing::TestWithParam<std::string> {
  protected:
    SerialFarEnd farEnd;

    ProgramRun::Options options() {
        ProgramRun::Options o = optionsOn(farEnd, GetParam());
        o.environment["FRG9600_COM2"] = "/nonexistent/com2";
        return o;
    }

    static ::testing::AssertionResult colours(ProgramRun& run, int row, int from, int to, int fg,
                                              int bg) {
        for (int column = from; column <= to; ++column) {
            const ScreenCell c = run.cell(row, column);
            if (c.foreground != fg || c.background != bg) {
                return ::testing::AssertionFailure()
                       << "row " << row << " column " << column << " shows " << c.foreground
                       << " on " << c.background << ", not " << fg << " on " << bg;
            }
        }
        return ::testing::AssertionSuccess();
    }

    // A few worked examples of a range: the bytes at the far end and the box on the screen.
    void entriesReachTheLine(char range);
};

TEST_P(EndToEnd, PortQuestionAndRangeMenuWithTheirColours) {
    ProgramRun run(options());
    ASSERT_TRUE(run.waitForText(10, 25, " WHICH COM: PORT ? ( 1 or 2 )")) << run.screenText();
    for (int row = 1; row <= 25; ++row) {
        ASSERT_TRUE(colours(run, row, 1, 80, kBlack, kLightGrey));
    }
    EXPECT_FALSE(run.cursorVisible());
    // Keys that are not port keys change nothing: "3", a letter, Enter, Escape, F1, Up.
    run.send("3x\r\x1b");
    run.send("\x1bOP\x1b[A");
    run.send("1");
    ASSERT_TRUE(run.waitForText(22, 20, "Select a Frequency Range : ")) << run.screenText();
    EXPECT_EQ(run.rowText(2).substr(24, 24), "FRG-9600 CONTROL PROGRAM");
    EXPECT_EQ(run.rowText(8).substr(24, 22), "{1}  60 Mhz to 900 Mhz");
    EXPECT_EQ(run.rowText(12).substr(24, 20), "{2}  20 Hz to 60 Mhz");
    EXPECT_EQ(run.rowText(16).substr(24, 24), "{3}  900 Mhz to 1300 Mhz");
    EXPECT_EQ(run.rowText(10), std::string(80, ' '));
    for (int row = 1; row <= 25; ++row) {
        ASSERT_TRUE(colours(run, row, 1, 80, kBlack, kLightGrey));
    }
    // Ignored at the range menu too; then range 1.
    run.send("04a\r\x1b[B1");
    ASSERT_TRUE(run.waitForText(22, 10, "{Q} Quit")) << run.screenText();
    EXPECT_TRUE(colours(run, 2, 25, 48, kBlue, kLightGrey));
    EXPECT_TRUE(colours(run, 13, 51, 58, kGreen, kBlack));
    EXPECT_TRUE(colours(run, 14, 53, 56, kRed, kLightGrey));
    EXPECT_TRUE(farEnd.bytes().empty());
}

TEST_P(EndToEnd, MissingPortIsReportedAndEndsWithStatusOne) {
    ProgramRun run(options());
    ASSERT_TRUE(run.waitForText(10, 26, "WHICH COM"));
    run.send("2");
    ASSERT_TRUE(run.waitForText(1, 1, "Device unavailable in module frg9600 at address openLink"))
        << run.screenText();
    ASSERT_TRUE(run.waitForText(2, 1, "Hit any key to return to system"));
    EXPECT_EQ(pressKeysUntilItEnds(run), 1);
    // Standard error is the terminal, which the report has told already: the screen keeps it
    // where it was, nothing scrolls it away, and the cursor shows again.
    run.pump(milliseconds(100));
    EXPECT_EQ(run.rowText(1).substr(0, 56),
              "Device unavailable in module frg9600 at address openLink")
        << run.screenText();
    EXPECT_EQ(run.rowText(2).substr(0, 31), "Hit any key to return to system");
    EXPECT_EQ(run.screenText().find("frg9600:"), std::string::npos) << run.screenText();
    EXPECT_TRUE(run.cursorVisible());
}

TEST_P(EndToEnd, ModeKeysClockAndQuit) {
    ProgramRun run(options());
    ASSERT_TRUE(toControlScreen(run, '2', milliseconds(8000))) << run.screenText();
    EXPECT_EQ(run.rowText(3).substr(25, 22), "( 20 Khz. to 60 Mhz. )");
    EXPECT_TRUE(colours(run, 5, 27, 46, kBlack, kLightGrey));
    const std::string clock = run.rowText(5).substr(26, 20);
    EXPECT_TRUE(
        run.waitFor([&] { return run.rowText(5).substr(26, 20) != clock; }, milliseconds(3000)))
        << "the clock line stood still at " << clock;
    run.send("a");
    ASSERT_TRUE(run.waitForText(13, 52, "AM - W"));
    run.send("L");
    ASSERT_TRUE(run.waitForText(13, 52, " LSB   "));
    EXPECT_TRUE(colours(run, 13, 51, 58, kGreen, kBlack));
    EXPECT_EQ(farEnd.bytes(), (Bytes{0x15, 1, 1, 1, 1, 0x10, 1, 1, 1, 1}));
    run.send("q");
    ASSERT_TRUE(run.waitForText(10, 25, "FRG-9600 control program"));
    EXPECT_TRUE(colours(run, 10, 25, 48, kGreen, kBlack));
    EXPECT_TRUE(colours(run, 1, 1, 80, kGreen, kBlack));
    EXPECT_EQ(run.waitExit(), 0);
    EXPECT_EQ(run.rowText(10).substr(24, 24), "FRG-9600 control program");
    EXPECT_TRUE(run.cursorVisible());
    EXPECT_EQ(farEnd.bytes().size(), 10u);
}

void EndToEnd::entriesReachTheLine(char range) {
    ProgramRun run(options());
    ASSERT_TRUE(toControlScreen(run, range, milliseconds(8000))) << run.screenText();
    Bytes expected;
    for (const testing::WorkedExample& c : testing::workedExamples()) {
        if (c.range != range) {
            continue;
        }
        run.send("e" + c.keys);
        expected.insert(expected.end(), c.sent.begin(), c.sent.end());
        ASSERT_TRUE(farEnd.waitForBytes(expected.size()));
        // The caption is the last row the update paints.
        ASSERT_TRUE(run.waitFor([&] {
            return run.rowText(9).substr(49, c.box.size()) == c.box &&
                   run.rowText(10).substr(49, 9) == "Frequency";
        })) << run.screenText();
        EXPECT_TRUE(colours(run, 9, 49, 60, kGreen, kBlack));
        EXPECT_TRUE(colours(run, 10, 50, 58, kRed, kLightGrey));
    }
    EXPECT_EQ(farEnd.bytes(), expected);
    // The closing screen is not what this is about.
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitExit(), 128 + SIGTERM);
}

TEST_P(EndToEnd, FrequencyEntriesOfRangeOne) {
    entriesReachTheLine('1');
}
TEST_P(EndToEnd, FrequencyEntriesOfRangeTwo) {
    entriesReachTheLine('2');
}
TEST_P(EndToEnd, FrequencyEntriesOfRangeThree) {
    entriesReachTheLine('3');
}

TEST_P(EndToEnd, TooLowEntryThenAGoodOne) {
    ProgramRun run(options());
    ASSERT_TRUE(toControlScreen(run, '3', milliseconds(8000))) << run.screenText();
    run.send("e075\r");
    ASSERT_TRUE(run.waitForText(9, 50, " TOO LOW   ")) << run.screenText();
    EXPECT_TRUE(colours(run, 9, 50, 60, kRed, kBlack));
    run.send("1\r");  // typed during the pause: 1000 MHz
    ASSERT_TRUE(farEnd.waitForBytes(5));
    EXPECT_EQ(farEnd.bytes(), (Bytes{0x0A, 0x60, 0x00, 0x00, 0x00}));
    ASSERT_TRUE(run.waitForText(9, 50, "1000.000.0"));
}

INSTANTIATE_TEST_SUITE_P(Terminals, EndToEnd,
                         ::testing::Values("xterm-norep", "xterm-256color-norep",
                                           "screen-256color"),
                         terminalName);

// Each terminal type starting on a screen the shell has written to: every screen covers all of
// it, in its own colours, whatever the terminal does on leaving its alternate screen.
class FirstScreen : public ::testing::TestWithParam<std::string> {};

// The screen shows exactly `texts` (row, column, text) on blanks, all in black on light grey.
::testing::AssertionResult showsOnly(ProgramRun& run,
                                     const std::vector<std::tuple<int, int, std::string>>& texts) {
    std::vector<std::string> expected(25, std::string(80, ' '));
    for (const auto& [row, column, text] : texts) {
        expected[static_cast<std::size_t>(row - 1)].replace(static_cast<std::size_t>(column - 1),
                                                            text.size(), text);
    }
    for (int row = 1; row <= 25; ++row) {
        if (run.rowText(row) != expected[static_cast<std::size_t>(row - 1)]) {
            return ::testing::AssertionFailure()
                   << "row " << row << " shows \"" << run.rowText(row) << "\"\n"
                   << run.screenText();
        }
        for (int column = 1; column <= 80; ++column) {
            const ScreenCell c = run.cell(row, column);
            if (c.foreground != kBlack || c.background != kLightGrey) {
                return ::testing::AssertionFailure()
                       << "row " << row << " column " << column << " shows " << c.foreground
                       << " on " << c.background;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_P(FirstScreen, CoversWhatTheShellShowed) {
    SerialFarEnd farEnd;
    ProgramRun::Options o;
    o.term = GetParam();
    o.environment["FRG9600_COM1"] = farEnd.path();
    for (int row = 1; row <= 24; ++row) {
        o.shellScreen +=
            "ninja: no work to do. " + std::string(57, static_cast<char>('a' + row)) + "|\r\n";
    }
    o.shellScreen += "$ make demo";
    ProgramRun run(o);
    ASSERT_TRUE(run.waitForText(10, 25, " WHICH COM: PORT ? ( 1 or 2 )")) << run.screenText();
    // The whole screen is painted in one update; give the rest of it a moment.
    run.pump(milliseconds(100));
    EXPECT_TRUE(showsOnly(run, {{10, 25, " WHICH COM: PORT ? ( 1 or 2 )"}}));
    run.send("1");
    ASSERT_TRUE(run.waitForText(22, 20, "Select a Frequency Range : ")) << run.screenText();
    run.pump(milliseconds(100));
    EXPECT_TRUE(showsOnly(run, {{2, 25, "FRG-9600 CONTROL PROGRAM"},
                                {8, 25, "{1}  60 Mhz to 900 Mhz"},
                                {12, 25, "{2}  20 Hz to 60 Mhz"},
                                {16, 25, "{3}  900 Mhz to 1300 Mhz"},
                                {22, 20, "Select a Frequency Range : "}}));
    run.send("1");
    ASSERT_TRUE(run.waitForText(22, 10, "{Q} Quit")) << run.screenText();
    run.send("ue145525");
    ASSERT_TRUE(farEnd.waitForBytes(10));
    // One update paints the entry, the box and the mode field, top to bottom.
    ASSERT_TRUE(run.waitForText(13, 52, " USB   ")) << run.screenText();
    EXPECT_EQ(run.rowText(1), std::string(80, ' '));
    EXPECT_EQ(run.rowText(9).substr(49, 9), "145.525.0");
    EXPECT_EQ(run.rowText(10).substr(49, 9), "Frequency");
    // A resize round trip paints every row again as it was (the clock line moves on).
    auto rowsBesideTheClock = [&] {
        std::string rows;
        for (int row = 1; row <= 25; ++row) {
            rows += row == 4 ? "" : run.rowText(row) + "\n";
        }
        return rows;
    };
    const std::string before = rowsBesideTheClock();
    run.resize(20, 60);
    ASSERT_TRUE(run.waitFor([&] {
        return run.rowText(1).find("The terminal must be at least 80 columns") == 0;
    })) << run.screenText();
    run.resize(25, 80);
    EXPECT_TRUE(run.waitFor([&] { return rowsBesideTheClock() == before; })) << run.screenText();
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitExit(), 128 + SIGTERM);
    EXPECT_TRUE(run.cursorVisible());
}

INSTANTIATE_TEST_SUITE_P(Terminals, FirstScreen,
                         ::testing::Values("xterm-norep", "xterm-256color-norep", "tmux",
                                           "tmux-256color", "screen", "screen-256color"),
                         terminalName);

TEST(WithoutTerminal, SaysSoAndExitsWithStatusOne) {
    const Finished ended = runWithoutTerminal({});
    EXPECT_EQ(ended.status, 1);
    EXPECT_NE(ended.err.find("terminal"), std::string::npos) << ended.err;
}

TEST(Options, AnUnknownOneIsMisuseWithTwoLinesOnStandardError) {
    const Finished ended = runWithoutTerminal({"--foo"});
    EXPECT_EQ(ended.status, 2);
    EXPECT_EQ(ended.err, "frg9600: unrecognized option '--foo'\nTry 'frg9600 --help'.\n");
}

TEST(Options, Com1NamesTheDeviceOfTheFirstPortOverTheEnvironment) {
    SerialFarEnd farEnd;
    ProgramRun::Options o;
    o.environment["FRG9600_COM1"] = "/nonexistent/frg9600-environment-com1";
    o.arguments = {"--com1", farEnd.path()};
    ProgramRun run(o);
    ASSERT_TRUE(run.waitForText(10, 26, "WHICH COM: PORT ? ( 1 or 2 )"));
    run.send("11");
    ASSERT_TRUE(run.waitForText(22, 10, "{Q} Quit")) << run.screenText();
    run.send("u");
    ASSERT_TRUE(farEnd.waitForBytes(5));
    EXPECT_EQ(farEnd.bytes(), (Bytes{0x11, 1, 1, 1, 1}));
    run.signal(SIGTERM);  // rather than Q and the closing screen's three seconds
    EXPECT_EQ(run.waitExit(), 128 + SIGTERM);
}

}  // namespace
}  // namespace frg::e2e
