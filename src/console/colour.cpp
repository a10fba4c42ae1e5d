#include "console/colour.h"

namespace frg {

int cursesColourOf(int pcIndex) {
    const int low = pcIndex & 7;
    return ((low & 1) << 2) | (low & 2) | ((low & 4) >> 2);
}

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
