/*
 * Collects bytes in pending_ until five make a command, which leaves both as a report line and as
 * an entry for takeCommands(). The times given to feed() and idle() must not run backwards, since
 * the pause is measured from lastByte_.
 */
#include "framer.h"

#include <cstdio>
#include <utility>

#include "link/commands.h"

namespace sim {

std::vector<std::string> CommandFramer::feed(const std::uint8_t* bytes, std::size_t count,
                                             Clock::time_point now) {
    // Runs before the new bytes are appended, so that a fragment that has waited too long is
    // reported and cleared rather than completed by them.
    std::vector<std::string> lines = idle(now);
    for (std::size_t i = 0; i < count; ++i) {
        pending_.push_back(bytes[i]);
        if (pending_.size() == 5) {
            const frg::ReceiverCommand command{pending_[0], pending_[1], pending_[2], pending_[3],
                                               pending_[4]};
            lines.push_back(frg::commandReport(command));
            commands_.push_back(command);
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
    // idle() wants a pause strictly longer than kFramePause, hence the extra millisecond: a last
    // byte at 0 ms gives 101 ms.
    return lastByte_ + kFramePause + std::chrono::milliseconds(1);
}

std::string CommandFramer::reportFragment() {
    std::string line = frg::hexBytes(pending_.data(), pending_.size()) + "  invalid: fragment of " +
                       std::to_string(pending_.size()) + " bytes, then a pause";
    pending_.clear();
    return line;
}

std::vector<frg::ReceiverCommand> CommandFramer::takeCommands() {
    return std::exchange(commands_, {});
}

}  // namespace sim
