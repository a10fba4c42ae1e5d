#include "base/message_text.h"

#include <gtest/gtest.h>

#include <string>

namespace frg {
namespace {

TEST(MessageText, UsersWordsAreEscapedAndCut) {
    const std::string longest(kLongestEcho, 'a');
    struct Case {
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"", ""},
        {"\x1b[2J1", "\\x1B[2J1"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\there\r\n", "tab\\x09here\\x0D\\x0A"},
        {"\x7f\xc3\xa9", "\\x7F\\xC3\\xA9"},
        {"back\\slash 'quote' \"double\"", "back\\\\slash 'quote' \"double\""},
        {longest, longest},
        {longest + "b", longest + "..."},
        // Cut by the user's characters, before escaping: an escape is never split.
        {std::string(kLongestEcho - 1, 'a') + "\x1b" + "zzz",
         std::string(kLongestEcho - 1, 'a') + "\\x1B..."},
        {std::string(10'000'000, 'x'), std::string(kLongestEcho, 'x') + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(escapedForMessage(c.text), c.escaped);
    }
}

}  // namespace
}  // namespace frg
