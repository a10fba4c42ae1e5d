// The words for the modes on command lines and in channel lists, as `send` spells them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/modes.h"

namespace frg {

// The mode a command word names ("am-wide"), and the words, "usb, lsb, ...".
std::optional<ReceiverMode> modeOfWord(std::string_view word);
std::string modeWords();
// The same words one each, for a channel list's reader.
std::vector<std::string> modeWordList();
// "am-wide" for "AM wide": the mode's name as a command word.
std::string wordOfMode(const ModeFacts& facts);

}  // namespace frg
