#include "console/colour.h"

namespace frg {
namespace {

// The PC palette orders the primaries blue, green, red from bit 0; curses orders them red,
// green, blue. Swapping bits 0 and 2 of the low three bits converts one into the other.
int cursesColourOf(int pcIndex) {
    const int low = pcIndex & 7;
    return ((low & 1) << 2) | (low & 2) | ((low & 4) >> 2);
}

}  // namespace

TerminalColour terminalColourOf(ColourPair pair, int terminalColours) {
    TerminalColour out;
    const int fg = pair.foreground % 16;
    out.foreground = cursesColourOf(fg);
    if (fg >= 8) {
        if (terminalColours >= 16) {
            out.foreground += 8;
        } else {
            out.bold = true;
        }
    }
    out.blink = pair.foreground >= 16;
    out.background = cursesColourOf(pair.background);
    return out;
}

}  // namespace frg
