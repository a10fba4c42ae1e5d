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

// In a UTF-8 locale a name from another program's file stays readable: valid UTF-8 passes,
// while control characters (C0, DEL and C1, also as UTF-8) and invalid bytes are escaped,
// and the cut counts characters and never splits one.
TEST(MessageText, ValidUtf8PassesInAUtf8Locale) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const std::string umlauts(kLongestEcho, '\xFC');  // not UTF-8: every byte escaped
    const Case cases[] = {
        {"Flughafen M\xC3\xBCnchen", "Flughafen M\xC3\xBCnchen"},
        {"\xE2\x82\xAC \xF0\x9F\x93\xBB", "\xE2\x82\xAC \xF0\x9F\x93\xBB"},
        {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},
        {"\x7f", "\\x7F"},
        {"\xC2\x9B"
         "2J",
         "\\xC2\\x9B2J"},  // C1 CSI as UTF-8
        {"\x9B"
         "2J",
         "\\x9B2J"},                                   // C1 CSI as one byte
        {"M\xFCnchen", "M\\xFCnchen"},                 // Latin-1, not UTF-8
        {"\xC3", "\\xC3"},                             // cut short
        {"\xC0\xAF", "\\xC0\\xAF"},                    // over-long
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
        {"a\\b", "a\\\\b"},
        {std::string(kLongestEcho, 'a'), std::string(kLongestEcho, 'a')},
        // The cut counts characters: 128 two-byte characters pass whole, one more is cut.
        {[] {
             std::string s;
             for (std::size_t i = 0; i < kLongestEcho; ++i)
                 s += "\xC3\xBC";
             return s;
         }(),
         [] {
             std::string s;
             for (std::size_t i = 0; i < kLongestEcho; ++i)
                 s += "\xC3\xBC";
             return s;
         }()},
        {[] {
             std::string s;
             for (std::size_t i = 0; i <= kLongestEcho; ++i)
                 s += "\xC3\xBC";
             return s;
         }(),
         [] {
             std::string s;
             for (std::size_t i = 0; i < kLongestEcho; ++i)
                 s += "\xC3\xBC";
             return s + "...";
         }()},
        {umlauts + "x",
         [] {
             std::string s;
             for (std::size_t i = 0; i < kLongestEcho; ++i)
                 s += "\\xFC";
             return s + "...";
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(escapedForMessage(c.text, Charset::Utf8), c.escaped);
    }
    // Outside a UTF-8 locale the same bytes are escaped, as always.
    EXPECT_EQ(escapedForMessage("M\xC3\xBCnchen"), "M\\xC3\\xBCnchen");
}

TEST(MessageText, TheLocaleSaysWhetherTheTerminalTakesUtf8) {
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        Charset charset;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, Charset::Ascii},
        {nullptr, nullptr, "C", Charset::Ascii},
        {nullptr, nullptr, "C.UTF-8", Charset::Utf8},
        {nullptr, nullptr, "de_DE.utf8", Charset::Utf8},
        {nullptr, nullptr, "de_DE.UTF-8@euro", Charset::Utf8},
        {nullptr, nullptr, "de_DE.ISO-8859-1", Charset::Ascii},
        {nullptr, "en_US.UTF-8", "C", Charset::Utf8},
        {"C", "en_US.UTF-8", "en_US.UTF-8", Charset::Ascii},
        {"", "en_US.UTF-8", "C", Charset::Utf8},
        {"POSIX", nullptr, nullptr, Charset::Ascii},
    };
    for (const Case& c : cases) {
        const auto environment = [&c](const char* name) -> const char* {
            const std::string n = name;
            return n == "LC_ALL"     ? c.lcAll
                   : n == "LC_CTYPE" ? c.lcCtype
                   : n == "LANG"     ? c.lang
                                     : nullptr;
        };
        EXPECT_EQ(charsetOf(environment), c.charset)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

}  // namespace
}  // namespace frg
