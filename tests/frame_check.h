#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/commands.h"

namespace frg::testing {

// Checks that a byte stream is nothing but whole commands that decodeCommand accepts. Answers
// "" when it is, else what is wrong and where.
inline std::string invalidFrames(const std::vector<std::uint8_t>& line) {
    if (line.size() % 5 != 0) {
        return "the line ends inside a command: " + std::to_string(line.size()) + " bytes";
    }
    for (std::size_t at = 0; at < line.size(); at += 5) {
        const ReceiverCommand command{line[at], line[at + 1], line[at + 2], line[at + 3],
                                      line[at + 4]};
        const DecodedCommand decoded = decodeCommand(command);
        if (decoded.kind == DecodedCommand::Kind::Invalid) {
            return "invalid command at byte " + std::to_string(at) + ": " + decoded.fault;
        }
    }
    return "";
}

}  // namespace frg::testing
