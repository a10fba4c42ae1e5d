#include "screen/startup.h"

#include <algorithm>

#include "console/console.h"
#include "link/receiver_link.h"
#include "screen/control_screen.h"
#include "screen/palette.h"
#include "screen/program.h"

namespace frg {
namespace {

constexpr int kOpenWaitRow = 10;
constexpr int kOpenWaitColumn = 25;

std::string openWaitText(std::string_view path, int port, int secondsLeft) {
    return "Waiting for the receiver on " + std::string(path) + " (COM" + std::to_string(port) +
           "): " + std::to_string(secondsLeft) + " s";
}

// Shows the port question and takes "1" or "2"; answers the port specification.
std::string askSerialPort(Console& console) {
    console.placeCursor(10, 25);
    console.printText(" WHICH COM: PORT ? ( 1 or 2 )");
    for (;;) {
        switch (console.readKey()) {
            case '1':
                return portSpecification(1);
            case '2':
                return portSpecification(2);
            default:
                break;
        }
    }
}

void drawRangeMenu(Console& console) {
    struct Line {
        int row;
        int column;
        const char* text;
    };
    static constexpr Line kMenu[] = {
        {2, 25, "FRG-9600 CONTROL PROGRAM"},     {8, 25, "{1}  60 Mhz to 900 Mhz"},
        {12, 25, "{2}  20 Hz to 60 Mhz"},        {16, 25, "{3}  900 Mhz to 1300 Mhz"},
        {22, 20, "Select a Frequency Range : "},
    };
    for (const Line& line : kMenu) {
        console.placeCursor(line.row, line.column);
        console.printText(line.text);
    }
}

// Takes "1", "2" or "3".
FrequencyRange askFrequencyRange(Console& console) {
    for (;;) {
        switch (console.readKey()) {
            case '1':
                return FrequencyRange::One;
            case '2':
                return FrequencyRange::Two;
            case '3':
                return FrequencyRange::Three;
            default:
                break;
        }
    }
}

}  // namespace

void showOpenWait(Console& console, const OpenWait& wait) {
    const std::size_t widest = openWaitText(wait.path, wait.port, 10).size();
    std::string path(wait.path);
    std::size_t width = widest;
    if (widest > static_cast<std::size_t>(kColumns)) {
        const std::size_t excess = widest - static_cast<std::size_t>(kColumns);
        path = "..." + path.substr(std::min(path.size(), excess + 3));
        width = static_cast<std::size_t>(kColumns);
    }
    std::string text = openWaitText(path, wait.port, wait.secondsLeft);
    text.resize(std::max(text.size(), width), ' ');
    const int column = std::min(kOpenWaitColumn, kColumns + 1 - static_cast<int>(text.size()));
    console.setColourPair(palette::kStartup);
    console.placeCursor(kOpenWaitRow, std::max(column, 1));
    console.printText(text);
    console.flush();
}

int runStartup(Session& session) {
    Console& console = session.console;
    console.setColourPair(palette::kStartup);
    console.clearScreen();
    const std::string port = askSerialPort(console);
    console.clearScreen();
    console.flush();
    // Opening may wait up to 10 s for DSR: the screen says so meanwhile, and is blank again
    // for the range menu.
    bool waited = false;
    int shownSeconds = -1;
    session.link.openLink(port, [&](const OpenWait& wait) {
        waited = true;
        if (wait.secondsLeft != shownSeconds) {
            shownSeconds = wait.secondsLeft;
            showOpenWait(console, wait);
        } else {
            // Between the seconds: Ctrl+C and the signals act at once, keys typed go to the
            // queue.
            console.flush();
        }
    });
    if (waited) {
        console.clearScreen();
    }
    // From now on every wait for a key or in a pause also drops what the receiver sends.
    console.setWaitChore(&session.link);
    drawRangeMenu(console);
    return runControlScreen(session, askFrequencyRange(console));
}

}  // namespace frg
