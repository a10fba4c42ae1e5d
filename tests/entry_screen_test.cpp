/*
 * Drives the frequency entry with scripted keys on an in-memory console and checks both the cells
 * it leaves on the screen and the bytes that reach the line. Most tests queue their keys first and
 * then call run(), which must end with kScriptEnded once the keys are used up. States that last
 * only a moment are checked from whenTaken, onPause or onIdle callbacks, which fire while run() is
 * working. Two tests open the link themselves and call the entry's functions without the program's
 * loop.
 */
#include "screen/entry_screen.h"

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "tuning/entry_typing.h"
#include "worked_examples.h"

namespace frg {
namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;

struct EntryScreen : testing::ProgramFixture {};

TEST_F(EntryScreen, WorkedExamplesThroughTheControlScreen) {
    for (const testing::WorkedExample& c : testing::workedExamples()) {
        SCOPED_TRACE(c.keys);
        // A fresh program for each example keeps the bytes and cells of one from showing up in the
        // next.
        testing::ProgramInMemory program;
        const MemoryConsole& screen = program.console;
        program.console.typeKeys(std::string("1") + c.range + "ue" + c.keys);
        EXPECT_EQ(program.run(), kScriptEnded);
        // The "u" typed before the entry sends mode USB, so its five bytes come ahead of the
        // example's own.
        Bytes expected{0x11, 1, 1, 1, 1};
        for (std::uint8_t b : c.sent) {
            expected.push_back(b);
        }
        EXPECT_EQ(program.line(), expected);
        const std::string row9 = screen.rowText(9);
        // substr counts from 0 and cell() from 1: offset 48, length 12, is columns 49 to 60. The
        // box text may have at most 11 characters, or the unsigned subtraction for the padding
        // would wrap.
        EXPECT_EQ(row9.substr(48, 12), " " + c.box + std::string(11 - c.box.size(), ' '));
        for (int column = 49; column <= 60; ++column) {
            EXPECT_EQ(screen.cell(9, column).colour, (ColourPair{2, 0})) << column;
        }
        EXPECT_EQ(screen.rowText(10).substr(49, 9), "Frequency");
        EXPECT_EQ(screen.cell(10, 50).colour, (ColourPair{4, 15}));
        // The entry field has sunk into the light grey; the mode field is untouched.
        EXPECT_EQ(screen.rowText(7).substr(31, 10), std::string(10, ' '));
        for (int column = 32; column <= 41; ++column) {
            EXPECT_EQ(screen.cell(7, column).colour.background, 15) << column;
        }
        EXPECT_EQ(screen.rowText(13).substr(50, 8), "  USB   ");
    }
}

TEST_F(EntryScreen, FieldIsGreenOnBlackWhileTyping) {
    startOn('3');
    console.typeKeys("e");
    console.typeKeys("12965");
    // The callback runs as the last queued key is taken, before the program acts on it. The final
    // 5 of "12965" is therefore not shown yet, and the checks below likewise see the field before
    // their own backspace: "1296.52", then "1296.5".
    console.whenTaken([&] {
        EXPECT_EQ(text(7, 32, 10), "1296.     ");
        EXPECT_TRUE(spanIn(7, 32, 41, {2, 0}));
        EXPECT_EQ(text(7, 10, 22), "{E} Enter Frequency:  ");
    });
    console.typeKeys("2\b");
    console.whenTaken([&] { EXPECT_EQ(text(7, 32, 10), "1296.52   "); });
    console.typeKeys("\b");
    console.whenTaken([&] { EXPECT_EQ(text(7, 32, 10), "1296.5    "); });
    EXPECT_EQ(run(), kScriptEnded);
    EXPECT_TRUE(line().empty());
}

TEST_F(EntryScreen, TooLowShowsTheRefusalThenOpensTheEntryAgain) {
    startOn('3');
    console.typeKeys("e075\r");
    int pauses = 0;
    console.onPause = [&](Milliseconds length) {
        // Pauses are told apart by order here, and the total of two checked after the run shows
        // that the accepted second entry adds none.
        if (++pauses == 1)
            return;  // the converter reminder
        EXPECT_EQ(length, Milliseconds(2000));
        EXPECT_EQ(text(9, 49, 12), "  TOO LOW   ");
        EXPECT_EQ(colourAt(9, 49), (ColourPair{2, 15}));
        EXPECT_TRUE(spanIn(9, 50, 60, {4, 0}));
        EXPECT_TRUE(line().empty());
        // Typed during the pause, taken by the entry that opens again.
        console.typeKeys("0");
        console.whenTaken([&] {
            // The box has gone, the caption stays, the field is open again and empty.
            EXPECT_EQ(text(9, 49, 12), std::string(12, ' '));
            EXPECT_TRUE(spanIn(9, 49, 60, {2, 15}));
            EXPECT_EQ(text(10, 50, 9), "Frequency");
            EXPECT_EQ(text(7, 32, 10), std::string(10, ' '));
            EXPECT_TRUE(spanIn(7, 32, 41, {2, 0}));
        });
        // With the "0" above this makes "08", which the entry fills out to 0800. The command
        // carries 400 MHz less than the box shows: 0x40 0x00 for 0800.000.0.
        console.typeKeys("8\r");
    };
    EXPECT_EQ(run(), kScriptEnded);
    EXPECT_EQ(pauses, 2);
    EXPECT_EQ(line(), (Bytes{0x0A, 0x40, 0x00, 0x00, 0x00}));
    EXPECT_EQ(text(9, 50, 10), "0800.000.0");
}

TEST_F(EntryScreen, TooHighIsRefusedLikeTooLow) {
    startOn('3');
    console.typeKeys("e145\r");
    std::string shown;
    console.onPause = [&](Milliseconds length) {
        // The length picks out the refusal's pause, so the earlier reminder does not overwrite the
        // captured text.
        if (length == Milliseconds(2000))
            shown = text(9, 50, 11);
    };
    console.typeKeys("1\r");
    EXPECT_EQ(run(), kScriptEnded);
    EXPECT_EQ(shown, " TOO HIGH  ");
    EXPECT_EQ(line(), (Bytes{0x0A, 0x60, 0x00, 0x00, 0x00}));
    EXPECT_EQ(text(9, 50, 10), "1000.000.0");
}

// Digits not typed count as zeros, so an empty entry is below this range, while ranges one and two
// accept it.
TEST_F(EntryScreen, RangeThreeCarriageReturnAtOnceIsTooLow) {
    startOn('3');
    console.typeKeys("e\r");
    std::string box;
    console.onPause = [&](Milliseconds length) {
        if (length == Milliseconds(2000))
            box = text(9, 50, 11);
    };
    EXPECT_EQ(run(), kScriptEnded);
    EXPECT_EQ(box, " TOO LOW   ");
    EXPECT_TRUE(line().empty());
}

TEST_F(EntryScreen, SameFrequencyTwiceIsSentTwiceAndTheLoopGoesOn) {
    startOn('1');
    // The closing "w" shows that the loop still takes commands after both entries: its 0x17
    // command must follow the two identical tunings.
    console.typeKeys("e1\re1\rw");
    EXPECT_EQ(run(), kScriptEnded);
    EXPECT_EQ(line(), (Bytes{0x0A, 0x10, 0x00, 0x00, 0x00, 0x0A, 0x10, 0x00, 0x00, 0x00, 0x17, 1, 1,
                             1, 1}));
    EXPECT_EQ(text(13, 52, 6), "FM - W");
}

TEST_F(EntryScreen, ReturnsWithScreenColoursInForce) {
    link.openLink("COM1:4800,N,8,2");
    console.typeKeys("\r");
    enterFrequency(console, link, rangeConfig(FrequencyRange::Two));
    // This is the console's current pair, not a cell's: left at the field's {2, 0}, it would
    // colour whatever is written next.
    EXPECT_EQ(console.colourPair(), (ColourPair{1, 15}));
    EXPECT_EQ(line(), (Bytes{0x0A, 0x06, 0x00, 0x00, 0x00}));
}

TEST_F(EntryScreen, FinishAnswersSentOnlyWhenTheCommandWent) {
    struct Case {
        FrequencyRange range;
        std::string keys;
        EntryResult result;
        Bytes sent;
    };
    const Case cases[] = {
        {FrequencyRange::One, "\r", EntryResult::Sent, {0x0A, 0, 0, 0, 0}},
        {FrequencyRange::Two, "\r", EntryResult::Sent, {0x0A, 0x06, 0, 0, 0}},
        {FrequencyRange::Three, "08\r", EntryResult::Sent, {0x0A, 0x40, 0, 0, 0}},
        {FrequencyRange::Three, "075\r", EntryResult::Refused, {}},
        {FrequencyRange::Three, "14\r", EntryResult::Refused, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        testing::ProgramInMemory program;
        program.link.openLink("COM1:4800,N,8,2");
        // The typing is done without a screen, so only finishFrequencyEntry can put bytes on this
        // line. "08" becomes 0800 and is sent; "075" and "14" become 0750 and 1400, either side of
        // the range, and must leave the line empty.
        EntryTyping typing(rangeConfig(c.range), FrequencyDigits{});
        for (char k : c.keys) {
            typing.type(k);
        }
        FrequencyDigits digits = typing.digits();
        EXPECT_EQ(finishFrequencyEntry(program.console, program.link, rangeConfig(c.range), digits),
                  c.result);
        EXPECT_EQ(program.line(), c.sent);
    }
}

// The receiver holds CTS low for 600 ms, across the clock line's change of second, as the
// entry's command is to go: the entry returns only once the command has passed the line, and
// the screen, clock line included, stands still until then.
TEST_F(EntryScreen, WaitsForItsCommandToPassWithTheScreenStandingStill) {
    startOn('1');
    console.typeKeys("e1");
    console.typeKeys("\r");
    bool held = false;
    // CTS drops as the carriage return is taken, before the entry acts on it, so the command finds
    // the line already held.
    console.whenTaken([&] {
        clock.setLocalTime({2026, 12, 20, 12, 0, 0, 700});
        device->cts = false;
        held = true;
    });
    console.pressKey("w", Milliseconds(600));
    std::vector<std::string> stillScreen;
    std::size_t idlesWhileHeld = 0;
    bool moved = false;
    console.onIdle = [&](Milliseconds) {
        // Only idles between the hold and the command's first byte count; the screen may change
        // before and after.
        if (!held || !line().empty()) {
            return;
        }
        std::vector<std::string> screen;
        for (int row = 1; row <= kRows; ++row) {
            screen.push_back(console.rowText(row));
        }
        // The first idle of the hold supplies the reference that later ones are compared with.
        if (idlesWhileHeld++ == 0) {
            stillScreen = screen;
        } else if (screen != stillScreen) {
            moved = true;
        }
        // The clock was set to 0.7 s past, so second 1 comes 300 ms later. The screen is compared
        // before CTS is raised, so a clock line redrawn at that change would still be caught.
        if (clock.localTime().second == 1) {
            device->cts = true;
        }
    };
    console.whenTaken([&] {
        EXPECT_TRUE(device->cts);
        EXPECT_EQ(line(), (Bytes{0x0A, 0x10, 0x00, 0x00, 0x00}))
            << "the entry returned before its command had passed";
    });
    EXPECT_EQ(run(), kScriptEnded);
    // At least two idles are needed for one comparison; without this, the check on moved could
    // pass with nothing compared.
    EXPECT_GT(idlesWhileHeld, 1U);
    EXPECT_FALSE(moved) << "the screen changed while the entry waited for its command";
}

}  // namespace
}  // namespace frg
