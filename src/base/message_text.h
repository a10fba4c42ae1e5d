#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/environment.h"

namespace frg {

// The most characters of a user's word (an argument, a device path, a line of input) that a
// message repeats; a longer one is cut there and "..." follows.
inline constexpr std::size_t kLongestEcho = 128;

// What the terminal shows: ASCII alone, or UTF-8 (the locale's character set is UTF-8).
enum class Charset { Ascii, Utf8 };

// A user's word as a message on a terminal repeats it: control characters, bytes from 0x7F up
// and the backslash escaped (\x1B, \x00, \\), so that nothing of it acts on the terminal, and
// cut after kLongestEcho of its characters. With Charset::Utf8 a valid UTF-8 character from
// U+00A0 up passes as it is and counts as one character; the C1 controls (U+0080 to U+009F)
// are escaped byte by byte, as is every byte of what is not valid UTF-8 (a Latin-1 name, a
// sequence cut short, an over-long form, a surrogate).
// `longest` cuts at fewer characters where a message has less room (a status line).
std::string escapedForMessage(std::string_view text, Charset charset = Charset::Ascii,
                              std::size_t longest = kLongestEcho);

// The character set of the locale the environment names, as setlocale(LC_CTYPE, "") finds
// it: LC_ALL, else LC_CTYPE, else LANG (the first that is set and not empty); UTF-8 when its
// codeset is "UTF-8" or "utf8" in any case.
Charset charsetOf(const EnvironmentLookup& environment);

}  // namespace frg
