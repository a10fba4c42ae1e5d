#pragma once

#include <optional>
#include <string_view>

#include "link/commands.h"
#include "tuning/frequency.h"

namespace frg {

class Console;
struct LocalTime;
struct Session;

struct ControlScreenConfig {
    const char* converterReminder;  // nullptr: no converter, no reminder
    const char* subtitle;           // nullptr: none
    int subtitleColumn;
    int clockRow;
};

const ControlScreenConfig& controlScreenConfig(FrequencyRange range);

// The mode a key selects ("U"/"u" USB, "L"/"l" LSB, "A"/"a" AM wide, "F"/"f" FM narrow,
// "N"/"n" AM narrow, "W"/"w" FM wide); nothing for any other key.
std::optional<ReceiverMode> modeOfKey(std::string_view key);
// The label the mode field shows for a mode.
std::string_view modeLabel(ReceiverMode mode);

// The control screen of a range and its key loop, the program's main loop, until the quit key.
// The loop sleeps until a key arrives or the clock line is due to change. Answers exit status 0
// after the quit key has closed the link and shown the closing screen.
int runControlScreen(Session& session, FrequencyRange range);

void showConverterReminder(Console& console, const ControlScreenConfig& config);
void drawControlScreen(Console& console, const ControlScreenConfig& config);
void drawClockLine(Console& console, int row, const LocalTime& now);

// The closing credit line.
std::string_view closingCreditLine();

}  // namespace frg
