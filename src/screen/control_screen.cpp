#include "screen/control_screen.h"

#include <optional>
#include <string>

#include "base/signals.h"
#include "console/console.h"
#include "link/receiver_link.h"
#include "screen/entry_screen.h"
#include "screen/palette.h"
#include "screen/program.h"

namespace frg {
namespace {

constexpr Milliseconds kScreenPause{3000};
constexpr int kModeRow = 13;
// The mode field's first column, always left blank: labels start one column in.
constexpr int kModeFieldColumn = 51;
constexpr int kModeLabelColumn = 52;
constexpr int kModeFieldWidth = 8;

// The mode a key selects: the key of kModes, upper or lower case; nothing for any other key.
std::optional<ReceiverMode> modeOfKey(std::string_view key) {
    for (const ModeFacts& facts : kModes) {
        if (key.size() == 1 && (key.front() == facts.key || key.front() == facts.key - 'A' + 'a')) {
            return facts.mode;
        }
    }
    return std::nullopt;
}

// The label the mode field shows for a mode (kModes).
std::string_view modeLabel(ReceiverMode mode) {
    return modeFacts(mode).label;
}

void showConverterReminder(Console& console, const ControlScreenConfig& config) {
    console.setColourPair(palette::kScreenText);
    console.clearScreen();
    console.placeCursor(10, 25);
    console.printLine(config.converterReminder);
    console.pause(kScreenPause);
}

void drawControlScreen(Console& console, const ControlScreenConfig& config) {
    console.setColourPair(palette::kScreenText);
    console.clearScreen();
    console.placeCursor(2, 25);
    console.printText("FRG-9600 CONTROL PROGRAM");
    if (config.subtitle != nullptr) {
        console.placeCursor(3, config.subtitleColumn);
        console.printText(config.subtitle);
    }
    struct Line {
        int row;
        const char* text;
    };
    static constexpr Line kLegend[] = {
        {9, "{U} USB"},          {11, "{L} LSB"},
        {13, "{A} AM - Wide"},   {15, "{F} FM - Narrow"},
        {17, "{N} AM - Narrow"}, {19, "{W} FM - Wide"},
        {22, "{Q} Quit"},        {7, "{E} Enter Frequency: "},
    };
    for (const Line& line : kLegend) {
        console.placeCursor(line.row, 10);
        console.printText(line.text);
    }
    console.setColourPair(palette::kField);
    console.placeCursor(kModeRow, kModeFieldColumn);
    console.printLine(std::string(kModeFieldWidth, ' '));
    console.setColourPair(palette::kCaption);
    console.placeCursor(kModeRow + 1, 53);
    console.printLine("Mode");
}

void drawClockLine(Console& console, int row, const LocalTime& now) {
    console.placeCursor(row, 27);
    console.printText(dateString(now));
    console.printText("  ");
    console.printText(timeString(now));
}

// The clock line as of now, in its colour; answers the time it shows.
LocalTime drawClockLineNow(Session& session, const ControlScreenConfig& config) {
    session.console.setColourPair(palette::kClock);
    const LocalTime now = session.clock.localTime();
    drawClockLine(session.console, config.clockRow, now);
    return now;
}

// After a mode's command has entered the queue: the clock line runs while the link holds bytes
// of its own (each byte goes once DSR and CTS allow), then the mode's label shows, at the cursor
// and in the colour the loop set, which each wait leaves in place (a failure report starts from
// there).
void showModeOncePassed(Session& session, const ControlScreenConfig& config, ReceiverMode mode) {
    Console& console = session.console;
    while (!session.link.allPassed()) {
        const LocalTime now = drawClockLineNow(session, config);
        console.placeCursor(kModeRow, kModeLabelColumn);
        console.setColourPair(palette::kField);
        console.idle(untilTimeStringChanges(now));
    }
    console.printLine(modeLabel(mode));
}

// Whether the key is one whose command goes to the link: a mode key, or the enter-frequency
// key, whose entry ends in one.
bool sendsCommand(std::string_view key) {
    return modeOfKey(key).has_value() || key == "e" || key == "E";
}

// After a stop (Ctrl+C, a stop signal): what the line has been handed goes on leaving, every
// command whole, while the clock line runs; the link's closing then has little left to wait
// for. The console's own waits would end at once on the stop: these are the clock's. A queue
// that stops moving for ReceiverLink::kByteWait (CTS off) is left to closeLink to give up.
void drainShowingClock(Session& session, const ControlScreenConfig& config) noexcept {
    ReceiverLink& link = session.link;
    Clock& clock = session.clock;
    try {
        std::size_t behind = link.bytesBehind();
        Clock::TimePoint movedAt = clock.now();
        while (link.isOpen() && behind > 0 && clock.now() - movedAt < ReceiverLink::kByteWait) {
            const LocalTime shown = drawClockLineNow(session, config);
            session.console.showOnly();
            Clock::TimePoint wake = clock.now() + untilTimeStringChanges(shown);
            if (const std::optional<Clock::TimePoint> due = link.pumpDeadline()) {
                wake = std::min(wake, *due);
            }
            // The device's count goes down at the line's pace: looked at every 10 ms at most.
            wake = std::min(wake, clock.now() + Milliseconds(10));
            clock.sleepFor(
                std::max(Milliseconds(1), std::chrono::ceil<Milliseconds>(wake - clock.now())));
            if (const auto due = link.pumpDeadline(); due && clock.now() >= *due) {
                link.pump();
            }
            if (const std::size_t now = link.bytesBehind(); now != behind) {
                behind = now;
                movedAt = clock.now();
            }
        }
    } catch (...) {
        // The device failed or the screen cannot be drawn: closing the link is all that is left.
    }
}

int quitProgram(Session& session) {
    Console& console = session.console;
    session.link.closeLink();
    console.clearScreen();
    console.placeCursor(10, 25);
    console.printText(closingCreditLine());
    console.pause(kScreenPause);
    return 0;
}

// The control screen's loop, until the quit key.
int controlScreenLoop(Session& session, const RangeConfig& row) {
    Console& console = session.console;
    const ControlScreenConfig& config = row.screen;
    // When the clock line is next due on the screen while keys keep coming without a wait (a
    // paste): the waits show it otherwise.
    Clock::TimePoint clockDue = session.clock.now();
    for (;;) {
        // A key whose command does not fit in the transmit queue yet stays queued, and the keys
        // behind it too, while the screen goes on living and the queue drains: the waits look
        // after the link.
        const std::size_t commandBytes = ReceiverCommand().size();
        const bool waitsForRoom = sendsCommand(console.peekKey()) &&
                                  !session.link.knowsRoomFor(commandBytes) &&
                                  !session.link.hasRoomFor(commandBytes);
        const std::string key = waitsForRoom ? std::string() : console.pollKey();
        const std::optional<ReceiverMode> mode = modeOfKey(key);
        if (mode) {
            // The command goes to the link (the loop has made sure it fits) before anything is
            // drawn for the key: a key's way to the line is its decoding and the write alone.
            // The cursor and colour are the mode field's first, where a failure report starts.
            console.placeCursor(kModeRow, kModeLabelColumn);
            console.setColourPair(palette::kField);
            session.link.handOver(modeCommand(*mode));
        }
        const LocalTime now = drawClockLineNow(session, config);
        if (waitsForRoom) {
            console.idle(untilTimeStringChanges(now));
            continue;
        }
        if (key.empty()) {
            // Nothing to do until a key comes or the clock line is due to change.
            console.waitForKey(untilTimeStringChanges(now));
            continue;
        }
        if (session.clock.now() >= clockDue) {
            console.flush();
            clockDue = session.clock.now() + untilTimeStringChanges(now);
        }
        console.placeCursor(kModeRow, kModeLabelColumn);
        console.setColourPair(palette::kField);
        if (mode) {
            showModeOncePassed(session, config, *mode);
        } else if (key == "Q" || key == "q") {
            return quitProgram(session);
        } else if (key == "e" || key == "E") {
            enterFrequency(console, session.link, row);
        }
    }
}

}  // namespace

std::string_view closingCreditLine() {
    return "FRG-9600 control program " FRG9600_VERSION;
}

int runControlScreen(Session& session, FrequencyRange range) {
    Console& console = session.console;
    const RangeConfig& row = rangeConfig(range);
    const ControlScreenConfig& config = row.screen;
    if (config.converterReminder != nullptr) {
        showConverterReminder(console, config);
    }
    drawControlScreen(console, config);
    try {
        return controlScreenLoop(session, row);
    } catch (const StopRequested&) {
        drainShowingClock(session, config);
        throw;
    }
}

}  // namespace frg
