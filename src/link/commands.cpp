#include "link/commands.h"

#include <cassert>

namespace frg {

ModeCommand modeCommand(ReceiverMode mode) {
    std::uint8_t code = 0;
    switch (mode) {
        case ReceiverMode::Lsb:
            code = 0x10;
            break;
        case ReceiverMode::Usb:
            code = 0x11;
            break;
        case ReceiverMode::AmNarrow:
            code = 0x14;
            break;
        case ReceiverMode::AmWide:
            code = 0x15;
            break;
        case ReceiverMode::FmNarrow:
            code = 0x16;
            break;
        case ReceiverMode::FmWide:
            code = 0x17;
            break;
    }
    return {code, 0x01, 0x01, 0x01, 0x01};
}

TuningCommand tuningCommand(std::string_view digits) {
    assert(digits.size() == 8);
    TuningCommand command{0x0A, 0, 0, 0, 0};
    for (std::size_t pair = 0; pair < 4; ++pair) {
        const int high = digits[2 * pair] - '0';
        const int low = digits[2 * pair + 1] - '0';
        command[pair + 1] = static_cast<std::uint8_t>(16 * high + low);
    }
    return command;
}

}  // namespace frg
