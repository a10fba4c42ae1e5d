#include "framer.h"

#include <cstdio>

namespace sim {
namespace {

std::string hexBytes(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        if (!text.empty()) {
            text += ' ';
        }
        text += hex;
    }
    return text;
}

const char* modeName(std::uint8_t code) {
    switch (code) {
        case 0x10:
            return "LSB";
        case 0x11:
            return "USB";
        case 0x14:
            return "AM narrow";
        case 0x15:
            return "AM wide";
        case 0x16:
            return "FM narrow";
        case 0x17:
            return "FM wide";
        default:
            return nullptr;
    }
}

}  // namespace

std::string describeCommand(const std::array<std::uint8_t, 5>& command) {
    if (command[0] == 0x0A) {
        std::string digits;
        for (std::size_t i = 1; i < 5; ++i) {
            const int high = command[i] >> 4;
            const int low = command[i] & 0x0F;
            if (high > 9 || low > 9) {
                return "invalid: bad digit in byte " + std::to_string(i + 1);
            }
            digits += static_cast<char>('0' + high);
            digits += static_cast<char>('0' + low);
        }
        // Tens of hertz: three digits of MHz, then five decimals.
        std::string mhz = digits.substr(0, 3);
        while (mhz.size() > 1 && mhz.front() == '0') {
            mhz.erase(0, 1);
        }
        return "tune " + mhz + "." + digits.substr(3) + " MHz";
    }
    if (const char* name = modeName(command[0])) {
        for (std::size_t i = 1; i < 5; ++i) {
            if (command[i] != 0x01) {
                return "invalid: mode command byte " + std::to_string(i + 1) + " is not 01";
            }
        }
        return std::string("mode ") + name;
    }
    return "invalid: unknown first byte " + hexBytes(command.data(), 1);
}

std::vector<std::string> CommandFramer::feed(const std::uint8_t* bytes, std::size_t count,
                                             Clock::time_point now) {
    std::vector<std::string> lines = idle(now);
    for (std::size_t i = 0; i < count; ++i) {
        pending_.push_back(bytes[i]);
        if (pending_.size() == 5) {
            const std::array<std::uint8_t, 5> command{pending_[0], pending_[1], pending_[2],
                                                      pending_[3], pending_[4]};
            lines.push_back(hexBytes(command.data(), 5) + "  " + describeCommand(command));
            pending_.clear();
        }
    }
    lastByte_ = now;
    return lines;
}

std::vector<std::string> CommandFramer::idle(Clock::time_point now) {
    if (!pending_.empty() && now - lastByte_ > kFramePause) {
        return {reportFragment()};
    }
    return {};
}

std::optional<Clock::time_point> CommandFramer::fragmentDeadline() const {
    if (pending_.empty()) {
        return std::nullopt;
    }
    return lastByte_ + kFramePause + std::chrono::milliseconds(1);
}

std::string CommandFramer::reportFragment() {
    std::string line = hexBytes(pending_.data(), pending_.size()) + "  invalid: fragment of " +
                       std::to_string(pending_.size()) + " bytes, then a pause";
    pending_.clear();
    return line;
}

}  // namespace sim
