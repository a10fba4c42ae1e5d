#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace frg::testing {

// Checks that a byte stream is nothing but whole commands: a mode command (a mode's code byte
// and 0x01 four times) or a tuning command (0x0A and four packed decimal digit pairs). Answers
// "" when it is, else what is wrong and where.
inline std::string invalidFrames(const std::vector<std::uint8_t>& line) {
    if (line.size() % 5 != 0) {
        return "the line ends inside a command: " + std::to_string(line.size()) + " bytes";
    }
    for (std::size_t at = 0; at < line.size(); at += 5) {
        const std::uint8_t first = line[at];
        bool valid = true;
        if (first == 0x0A) {
            for (std::size_t i = 1; i < 5; ++i) {
                valid = valid && (line[at + i] >> 4) <= 9 && (line[at + i] & 0x0F) <= 9;
            }
        } else if (first == 0x10 || first == 0x11 || (first >= 0x14 && first <= 0x17)) {
            for (std::size_t i = 1; i < 5; ++i) {
                valid = valid && line[at + i] == 0x01;
            }
        } else {
            valid = false;
        }
        if (!valid) {
            return "invalid command at byte " + std::to_string(at);
        }
    }
    return "";
}

}  // namespace frg::testing
