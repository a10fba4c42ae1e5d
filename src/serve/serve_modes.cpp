/*
 * Translates between the receiver's modes and the names and passbands of network clients by
 * searching one table. AM alone stands for two receiver modes, so the passband settles it before
 * the search.
 */
#include "serve/serve_modes.h"

namespace frg {

const NetworkMode& networkModeOf(ReceiverMode mode) {
    for (const NetworkMode& m : kNetworkModes) {
        if (m.mode == mode) {
            return m;
        }
    }
    return kNetworkModes[0];
}

std::optional<ReceiverMode> receiverModeOf(std::string_view name, long long passband,
                                           std::optional<ReceiverMode> current) {
    if (passband < kPassbandNoChange) {
        return std::nullopt;
    }
    if (name == "AM") {
        // With no change asked, AM narrow is kept only if it is the current mode; after FM or
        // nothing, AM is wide.
        if (passband == kPassbandNoChange) {
            return current == ReceiverMode::AmNarrow ? ReceiverMode::AmNarrow
                                                     : ReceiverMode::AmWide;
        }
        // So 2400 gives narrow, while 6000 and 0 give wide.
        return passband != kPassbandDefault && passband < kAmNarrowBelow ? ReceiverMode::AmNarrow
                                                                         : ReceiverMode::AmWide;
    }
    for (const NetworkMode& m : kNetworkModes) {
        if (m.name == name) {
            return m.mode;
        }
    }
    return std::nullopt;
}

std::string_view networkModeNames() {
    return "AM FM LSB USB WFM";
}

}  // namespace frg
