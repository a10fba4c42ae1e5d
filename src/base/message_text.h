#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace frg {

// The most characters of a user's word (an argument, a device path, a line of input) that a
// message repeats; a longer one is cut there and "..." follows.
inline constexpr std::size_t kLongestEcho = 128;

// A user's word as a message on a terminal repeats it: control characters, bytes from 0x7F up
// and the backslash escaped (\x1B, \x00, \\), so that nothing of it acts on the terminal, and
// cut after kLongestEcho of its characters.
std::string escapedForMessage(std::string_view text);

}  // namespace frg
