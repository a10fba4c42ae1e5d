#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/commands.h"

namespace sim {

using Clock = std::chrono::steady_clock;

// Cuts the byte stream from the program into five-byte commands. A pause of more than
// kFramePause inside a command ends it: the bytes so far are reported as a fragment and the
// next byte starts a new command.
class CommandFramer {
  public:
    static constexpr std::chrono::milliseconds kFramePause{100};

    // Bytes that arrived at `now`; answers one report line per finished command or fragment.
    std::vector<std::string> feed(const std::uint8_t* bytes, std::size_t count,
                                  Clock::time_point now);
    // Answers the fragment's report once it has waited longer than kFramePause.
    std::vector<std::string> idle(Clock::time_point now);
    // When idle() would report the pending fragment, if any.
    std::optional<Clock::time_point> fragmentDeadline() const;
    // The commands finished since the last call, in order.
    std::vector<frg::ReceiverCommand> takeCommands();

  private:
    std::string reportFragment();
    std::vector<std::uint8_t> pending_;
    std::vector<frg::ReceiverCommand> commands_;
    Clock::time_point lastByte_{};
};

}  // namespace sim
