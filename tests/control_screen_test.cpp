// The control screen in memory: its layout and its keys, on the manual clock.
#include "screen/control_screen.h"

#include <gtest/gtest.h>

#include <csignal>

#include "app_fixture.h"
#include "base/failure.h"
#include "base/signals.h"

namespace frg {
namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;

// Holds one program for a test. Tests that loop over cases build a ProgramInMemory for each case
// instead, so that no screen, time or sent byte carries over.
struct ControlScreen : testing::ProgramFixture {};

TEST_F(ControlScreen, EachRangesScreen) {
    struct Case {
        char range;
        const char* subtitle;
        int subtitleColumn;
        int clockRow;
    };
    for (const Case c : {Case{'1', nullptr, 0, 4}, Case{'2', "( 20 Khz. to 60 Mhz. )", 26, 5},
                         Case{'3', "( 800 Mhz. to 1300 Mhz. )", 25, 5}}) {
        SCOPED_TRACE(c.range);
        // The 600 ms count: 7.6 s is expected to show as 08, and 10.6 s, after the reminder, as
        // 11, rather than cut down to 07 and 10.
        testing::ProgramInMemory program({2026, 7, 4, 9, 3, 7, 600});
        MemoryConsole& screen = program.console;
        screen.typeKeys(std::string("1") + c.range);
        // The script ends when the program waits and no key is left, which leaves the last screen
        // standing for the checks below.
        EXPECT_EQ(program.run(), kScriptEnded);
        struct Text {
            int row, column;
            std::string text;
        };
        std::vector<Text> texts = {{2, 25, "FRG-9600 CONTROL PROGRAM"},
                                   {7, 10, "{E} Enter Frequency: "},
                                   {9, 10, "{U} USB"},
                                   {11, 10, "{L} LSB"},
                                   {13, 10, "{A} AM - Wide"},
                                   {15, 10, "{F} FM - Narrow"},
                                   {17, 10, "{N} AM - Narrow"},
                                   {19, 10, "{W} FM - Wide"},
                                   {22, 10, "{Q} Quit"},
                                   {14, 53, "Mode"}};
        if (c.subtitle != nullptr) {
            texts.push_back({3, c.subtitleColumn, c.subtitle});
        }
        // Ranges 2 and 3 draw the clock after the 3 s reminder.
        texts.push_back(
            {c.clockRow, 27, c.subtitle ? "07-04-2026  09:03:11" : "07-04-2026  09:03:08"});
        for (const Text& t : texts) {
            EXPECT_EQ(program.text(t.row, t.column, t.text.size()), t.text) << t.text;
            // Three pairs on the same background: one for the word Mode, one for the clock line
            // and one for everything else.
            const ColourPair expected = t.text == "Mode"                        ? ColourPair{4, 15}
                                        : t.row == c.clockRow && t.column == 27 ? ColourPair{0, 15}
                                                                                : ColourPair{1, 15};
            for (std::size_t i = 0; i < t.text.size(); ++i) {
                EXPECT_EQ(screen.cell(t.row, t.column + static_cast<int>(i)).colour, expected)
                    << t.text;
            }
        }
        // The mode field: 8 blank cells on black.
        for (int column = 51; column <= 58; ++column) {
            EXPECT_EQ(screen.cell(13, column), (Cell{' ', {2, 0}}));
        }
        // The cells on both sides keep the screen's own pair, which pins the field to columns 51
        // to 58.
        EXPECT_EQ(screen.cell(13, 50).colour, (ColourPair{1, 15}));
        EXPECT_EQ(screen.cell(13, 59).colour, (ColourPair{1, 15}));
        // Nothing else on the screen: count the non-blank cells.
        std::size_t drawn = 0;
        // The texts were found in their places above, so equal counts mean that no other character
        // is on the screen. Blanks are left out on both sides.
        for (const Text& t : texts) {
            for (char ch : t.text)
                drawn += ch != ' ';
        }
        std::size_t shown = 0;
        for (int row = 1; row <= 25; ++row) {
            for (char ch : screen.rowText(row))
                shown += ch != ' ';
        }
        EXPECT_EQ(shown, drawn);
        if (c.subtitle == nullptr) {
            EXPECT_EQ(screen.rowText(3), std::string(80, ' '));
            EXPECT_TRUE(screen.pauses().empty());
        } else {
            ASSERT_EQ(screen.pauses().size(), 1u);
        }
        // Drawing the screen sends nothing to the receiver.
        EXPECT_TRUE(program.line().empty());
    }
}

TEST_F(ControlScreen, ConverterReminderShowsForThePauseAndKeysTypedMeanwhileWait) {
    startOn('2');
    // The hook runs before the clock moves, so it sees the screen as it stands during the
    // reminder.
    console.onPause = [&](Milliseconds length) {
        EXPECT_EQ(length, Milliseconds(3000));
        EXPECT_EQ(text(10, 25, 26), "TURN ON FC-965DX CONVERTER");
        EXPECT_TRUE(spanIn(10, 1, 80, {1, 15}));
        EXPECT_EQ(console.rowText(2), std::string(80, ' '));
        // Falls due 1 s into the 3 s pause. Pausing takes no keys, so this one stays queued until
        // the main loop asks for it, and its command is sent then.
        console.pressKey("u", Milliseconds(1000));  // typed during the reminder
    };
    EXPECT_EQ(run(), kScriptEnded);
    EXPECT_EQ(line(), (Bytes{0x11, 1, 1, 1, 1}));
    EXPECT_EQ(text(13, 51, 8), "  USB   ");
}

TEST_F(ControlScreen, RangeThreeReminder) {
    startOn('3');
    // Without this flag the test would pass if the pause never came, since the check sits inside
    // the hook.
    bool seen = false;
    console.onPause = [&](Milliseconds) {
        seen = true;
        EXPECT_EQ(text(10, 25, 25), "TURN ON FC-1300 CONVERTER");
    };
    EXPECT_EQ(run(), kScriptEnded);
    EXPECT_TRUE(seen);
}

TEST_F(ControlScreen, EveryModeKeyInBothCasesSendsItsCommandThenShowsItsLabel) {
    struct Case {
        char key;
        std::uint8_t code;
        const char* label;
    };
    for (const Case c :
         {Case{'U', 0x11, " USB   "}, Case{'L', 0x10, " LSB   "}, Case{'A', 0x15, "AM - W"},
          Case{'F', 0x16, "FM - N"}, Case{'N', 0x14, "AM - N"}, Case{'W', 0x17, "FM - W"}}) {
        // The second form is the lower-case letter: for U, 85 - 65 + 97 is 117, which is u.
        for (char k : {c.key, static_cast<char>(c.key - 'A' + 'a')}) {
            SCOPED_TRACE(k);
            testing::ProgramInMemory program;
            program.console.typeKeys("11");
            program.console.pressKey(std::string(1, k));
            // Runs as the key is handed over, before the program can act on it. An empty line here
            // ties the bytes found later to this key.
            program.console.whenTaken([&] { EXPECT_TRUE(program.line().empty()); });
            EXPECT_EQ(program.run(), kScriptEnded);
            EXPECT_EQ(program.line(), (Bytes{c.code, 1, 1, 1, 1}));
            const std::string label = c.label;
            // Read from column 52, because the field opens with a blank in column 51.
            EXPECT_EQ(program.text(13, 52, label.size()), label);
            EXPECT_EQ(program.colourAt(13, 52), (ColourPair{2, 0}));
        }
    }
}

TEST_F(ControlScreen, LabelsFollowingEachOtherLeaveNoRemnant) {
    startOn('1');
    // The USB label is longer than the AM one only by its blanks, so the whole field of eight
    // cells is compared below, colours included.
    console.typeKeys("UA");
    // Choosing the mode already set sends its command again: three keys give three commands of
    // five bytes.
    console.typeKeys("a");
    EXPECT_EQ(run(), kScriptEnded);
    EXPECT_EQ(text(13, 51, 8), " AM - W ");
    EXPECT_TRUE(spanIn(13, 51, 58, {2, 0}));
    EXPECT_EQ(line(), (Bytes{0x11, 1, 1, 1, 1, 0x15, 1, 1, 1, 1, 0x15, 1, 1, 1, 1}));
}

TEST_F(ControlScreen, UnlistedKeysSendAndDrawNothing) {
    startOn('2');
    console.typeKeys("u");
    std::vector<std::string> before;
    // Holds control characters, a byte above ASCII, a letter and a digit without a meaning here,
    // and three extended keys; 0x86 is 134, the code of F12.
    const std::vector<std::string> others = {"x",    "1",    "\r", "\x1b", "\b",   " ",      "\x03",
                                             "\x1a", "\xC3", "z",  "\0H"s, "\0;"s, "\0\x86"s};
    bool first = true;
    for (const std::string& k : others) {
        console.pressKey(k, Milliseconds(700));
        // The hook goes on the first of these keys only. By then the u has been handled, so the
        // saved rows include its label.
        if (first) {
            console.whenTaken([&] {
                for (int row = 1; row <= 25; ++row)
                    before.push_back(console.rowText(row));
            });
            first = false;
        }
    }
    EXPECT_EQ(run(), kScriptEnded);
    EXPECT_EQ(line(), (Bytes{0x11, 1, 1, 1, 1}));
    for (int row = 1; row <= 25; ++row) {
        if (row == 5)
            continue;  // the clock line moves on
        EXPECT_EQ(console.rowText(row), before[static_cast<std::size_t>(row - 1)]) << row;
    }
    EXPECT_EQ(text(5, 27, 12), "12-20-2026  ");
    // 13 times 0.7 s is 9.1 s. The reminder's 3 s do not add to it, because due times are fixed
    // when the keys are queued.
    EXPECT_EQ(text(5, 39, 8), "12:00:09");  // 13 keys 0.7 s apart
}

TEST_F(ControlScreen, ClockLineMovesWithEverySecondAndTheLoopSleepsBetween) {
    // Starts 2.8 s before the new year, so the samples cross second, day, month and year in one
    // run.
    clock.setLocalTime({2026, 12, 31, 23, 59, 57, 200});
    startOn('1');
    std::vector<std::string> shown;
    for (int i = 0; i < 5; ++i) {
        // An unlisted key serves only as a moment to sample. The hook runs before the key is
        // handled, so the clock line must already be up to date: at 58.2 s it reads 58.
        console.pressKey("x", Milliseconds(1000));
        console.whenTaken([&] { shown.push_back(text(4, 27, 20)); });
    }
    EXPECT_EQ(run(), kScriptEnded);
    EXPECT_EQ(shown, (std::vector<std::string>{"12-31-2026  23:59:58", "12-31-2026  23:59:59",
                                               "01-01-2027  00:00:00", "01-01-2027  00:00:01",
                                               "01-01-2027  00:00:02"}));
}

TEST_F(ControlScreen, QuitClosesTheLinkBeforeDrawingThenEndsWithStatusZero) {
    startOn('3');
    console.typeKeys("fq");
    bool closingSeen = false;
    // Called twice, first for the converter reminder and then for the closing screen; the text on
    // row 10 tells them apart.
    console.onPause = [&](Milliseconds length) {
        if (text(10, 25, 5) == "TURN ")
            return;  // the converter reminder
        closingSeen = true;
        EXPECT_EQ(length, Milliseconds(3000));
        // Checked inside the pause, which shows that the link is already closed while the credit
        // is on the screen.
        EXPECT_FALSE(device->open);
        EXPECT_FALSE(device->dtr);
        const std::string credit(closingCreditLine());
        EXPECT_EQ(text(10, 25, credit.size()), credit);
        // The credit starts in column 25, after 24 others, so it may have 56 characters before it
        // would wrap.
        EXPECT_LE(24 + credit.size(), 80u);
        for (int row = 1; row <= 25; ++row) {
            EXPECT_TRUE(spanIn(row, 1, 80, {2, 0}));
            if (row != 10) {
                EXPECT_EQ(console.rowText(row), std::string(80, ' '));
            }
        }
    };
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(closingSeen);
    EXPECT_EQ(line(), (Bytes{0x16, 1, 1, 1, 1}));
    ASSERT_FALSE(device->events.empty());
    EXPECT_EQ(device->events.back(), "release");
}

TEST_F(ControlScreen, ATimedOutModeCommandShowsNoLabel) {
    startOn('1');
    console.typeKeys("u");
    // Clear to send drops just as the key is taken, so the command is accepted from the keyboard
    // but cannot leave.
    console.whenTaken([&] { device->cts = false; });
    // Keeps the script from running dry. With no key left the wait would end the run before the
    // timeout could come.
    console.pressKey("k", Milliseconds(5000));
    EXPECT_EQ(run(), 1);
    // The label is drawn only after the command has been handed over, so a failed one leaves the
    // field blank.
    EXPECT_EQ(text(13, 51, 8), "        ");
    EXPECT_EQ(text(14, 1, 53), "Device timeout in module frg9600 at address writeByte");
    EXPECT_FALSE(device->open);
}

// Mode keys typed ahead far beyond the 512-byte queue, at the line's real pace: the screen
// keeps living while the backlog drains. Each label shows as its command enters the queue, the
// clock line runs, and every command goes out in order.
TEST_F(ControlScreen, TypedAheadKeysBeyondTheQueueNeverFreezeTheScreen) {
    // Given a clock, the device lets bytes leave at the pace of the line.
    device->clock = &clock;
    startOn('1');
    std::string keys;
    Bytes expected;
    for (int i = 0; i < 400; ++i) {
        // Goes round the modes so that neighbouring labels differ and each change can be counted.
        // In all 400 commands make 2000 bytes, about four times the queue.
        const ModeFacts& facts = kModes[static_cast<std::size_t>(i) % kModes.size()];
        keys += facts.key;
        const ReceiverCommand command = modeCommand(facts.mode);
        expected.insert(expected.end(), command.begin(), command.end());
    }
    console.typeKeys(keys);
    struct Shown {
        Clock::TimePoint at;
        std::string label;
        std::string clockLine;
    };
    std::vector<Shown> shown;
    // Samples the screen each time the loop goes idle, with the time, so gaps between samples show
    // how long the loop was held up.
    console.onIdle = [&](Milliseconds) {
        shown.push_back({clock.now(), text(13, 52, 6), text(4, 27, 20)});
    };
    // Due 10 s after the typing, well past the 4.58 s of sending, so quitting finds the queue
    // empty.
    console.pressKey("q", Milliseconds(10000));
    std::string lastLabel;
    console.whenTaken([&] { lastLabel = text(13, 52, 6); });
    EXPECT_EQ(run(), 0);
    // 400 commands take 4.58 s on the line; the queue holds the last 102 of them.
    ASSERT_FALSE(shown.empty());
    Clock::TimePoint last = shown.front().at;
    std::size_t labelChanges = 0;
    std::size_t clockChanges = 0;
    for (std::size_t i = 1; i < shown.size(); ++i) {
        // The loop may be away for no longer than one command takes on the line, about 11.5 ms
        // (4.58 s over 400), plus 1 ms for rounding.
        EXPECT_LE(shown[i].at - last, ReceiverLink::lineTime(5) + Milliseconds(1)) << i;
        last = shown[i].at;
        labelChanges += shown[i].label != shown[i - 1].label;
        clockChanges += shown[i].clockLine != shown[i - 1].clockLine;
    }
    // Some 102 commands fit into the queue at once and the other 298 enter as room appears; the
    // bound leaves slack for changes between two samples.
    EXPECT_GE(labelChanges, 250u);
    EXPECT_GE(clockChanges, 3u);
    EXPECT_EQ(line(), expected);
    EXPECT_EQ(lastLabel, kModes[399 % kModes.size()].label.substr(0, 6));
}

// Quitting with a backlog: closing waits for the queue and the last byte's line time, with no
// pause beyond it; a queue stuck behind CTS is given up after one second.
TEST_F(ControlScreen, QuittingWaitsForTheLineOrGivesUpOnAStuckQueue) {
    for (const bool stuck : {false, true}) {
        SCOPED_TRACE(stuck ? "stuck behind CTS" : "draining");
        testing::ProgramInMemory program;
        program.device->clock = &program.clock;
        program.startOn('1');
        // Makes 750 bytes, more than the queue holds, so there is still a backlog when q is taken.
        program.console.typeKeys(std::string(150, 'u'));
        program.console.typeKeys("q");
        Clock::TimePoint quitAt{};
        program.console.whenTaken([&] {
            quitAt = program.clock.now();
            // In the stuck case the line stops at the very moment of quitting, so the wait is
            // measured from there.
            program.device->cts = !stuck;
        });
        EXPECT_EQ(program.run(), 0);
        ASSERT_TRUE(program.device->outputsDroppedAt.has_value());
        const Clock::TimePoint dropped = *program.device->outputsDroppedAt;
        if (stuck) {
            EXPECT_GE(dropped - quitAt, Milliseconds(1000));
            EXPECT_LT(dropped - quitAt, Milliseconds(1100));
            // Fewer than 750 bytes left the device: what stood in the queue was given up.
            EXPECT_LT(program.line().size(), 150u * 5);
        } else {
            ASSERT_EQ(program.line().size(), 150u * 5);
            // Closing must not cut off the last byte, nor wait longer than about one byte's time
            // after it.
            EXPECT_GE(dropped, program.device->leftAt.back());
            EXPECT_LT(dropped - program.device->leftAt.back(),
                      ReceiverLink::kByteTime + Milliseconds(1));
        }
        EXPECT_FALSE(program.device->open);
    }
}

// Ctrl+C (any stop) with a full queue: what the line has been handed still goes, every command
// whole, and meanwhile the clock line runs; then the link is closed and the stop goes on to
// end the program.
TEST_F(ControlScreen, AfterAStopTheClockLineRunsWhileTheQueueDrains) {
    device->clock = &clock;
    startOn('1');
    console.typeKeys(std::string(150, 'u'));
    std::optional<Clock::TimePoint> stoppedAt;
    std::size_t handedOver = 0;
    console.onIdle = [&](Milliseconds) {
        // Stops at 507 bytes or more, when the queue is full to within one command. The test of
        // stoppedAt makes it throw once; the drain may go idle again and must not be stopped anew.
        if (!stoppedAt && link.bytesBehind() >= ReceiverLink::kQueueBytes - 5) {
            stoppedAt = clock.now();
            // Bytes already out plus those still waiting, which is what the line must have carried
            // by the end.
            handedOver = line().size() + link.bytesBehind();
            // As the terminal console's wait does once Ctrl+C or a stop signal has come.
            throw StopRequested(128 + SIGINT);
        }
    };
    std::vector<std::pair<Clock::TimePoint, std::string>> shown;
    // Samples at each flush, and only after the stop, so the list covers the drain alone.
    console.onFlush = [&] {
        if (stoppedAt) {
            shown.emplace_back(clock.now(), text(4, 27, 20));
        }
    };
    EXPECT_EQ(run(), 128 + SIGINT);
    ASSERT_TRUE(stoppedAt);
    // The queue's 512 bytes take 1.17 s, over which the clock line is shown at least every
    // half second and changes with the second.
    // Every command whole, none lost (the count of the bytes in flight may see one twice).
    EXPECT_EQ(line().size() % 5, 0u);
    // The 1 makes up for a byte on its way that was counted both as sent and as waiting.
    EXPECT_GE(line().size() + 1, handedOver);
    ASSERT_FALSE(device->leftAt.empty());
    EXPECT_GE(device->leftAt.back() - *stoppedAt, Milliseconds(1100));
    ASSERT_GE(shown.size(), 3u);
    std::size_t changes = 0;
    for (std::size_t i = 1; i < shown.size(); ++i) {
        changes += shown[i].second != shown[i - 1].second;
        // Half a second, plus 1 ms for rounding.
        EXPECT_LE(shown[i].first - shown[i - 1].first, Milliseconds(501)) << i;
    }
    EXPECT_GE(changes, 1u);
    EXPECT_GE(shown.back().first - shown.front().first, Milliseconds(1000));
    // The clock line was still being shown within the last half second before the final byte left,
    // not just at the start of the drain.
    EXPECT_GE(shown.back().first, device->leftAt.back() - Milliseconds(501));
    EXPECT_FALSE(device->open);
}

}  // namespace
}  // namespace frg
