/*
 * Looks up rows of kModes, by mode or by the code byte of a mode command.
 */
#include "link/modes.h"

#include <algorithm>

namespace frg {

const ModeFacts& modeFacts(ReceiverMode mode) {
    // Each of the six enumerators has its row in kModes, so the search finds one.
    return *std::find_if(kModes.begin(), kModes.end(),
                         [mode](const ModeFacts& facts) { return facts.mode == mode; });
}

std::optional<ReceiverMode> modeOfCode(std::uint8_t code) {
    const auto facts = std::find_if(kModes.begin(), kModes.end(),
                                    [code](const ModeFacts& f) { return f.code == code; });
    if (facts == kModes.end()) {
        return std::nullopt;
    }
    return facts->mode;
}

}  // namespace frg
