/*
 * Leads the user from a blank text screen to the control screen through two questions, each
 * answered with a single key. The port answer becomes a specification string for the session's
 * link, and the range answer is passed to runControlScreen, whose result is returned as the exit
 * status. Both questions loop on readKey and ignore keys outside their choices, without redrawing
 * or complaining.
 */
#include "app/startup.h"

#include "app/control_screen.h"
#include "app/palette.h"
#include "app/program.h"
#include "console/console.h"
#include "link/receiver_link.h"

namespace frg {

// The returned string goes unchanged to openLink, so it carries the line settings along with the
// port name.
std::string askSerialPort(Console& console) {
    console.placeCursor(10, 25);
    console.printText(" WHICH COM: PORT ? ( 1 or 2 )");
    for (;;) {
        switch (console.readKey()) {
            case '1':
                return "COM1:4800,N,8,2";
            case '2':
                return "COM2:4800,N,8,2";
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

int runStartup(Session& session) {
    Console& console = session.console;
    console.selectTextMode();
    console.setColourPair(palette::kStartup);
    console.clearScreen();
    const std::string port = askSerialPort(console);
    console.clearScreen();
    // Opening may wait up to 10 s for DSR: the blank screen shows meanwhile.
    console.flush();
    // Opening comes before the menu, so an exception here leaves before a range is asked for.
    session.link.openLink(port);
    drawRangeMenu(console);
    return runControlScreen(session, askFrequencyRange(console));
}

}  // namespace frg
