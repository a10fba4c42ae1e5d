#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace frg {
namespace {

using namespace std::string_literals;

// What the terminal console hands the decoder: undecoded bytes, a key curses decoded, or the
// escape delay passing with nothing more to read.
struct Dry {};
using Input = std::variant<std::string, NamedKey, Dry>;

std::vector<std::string> decode(const std::vector<Input>& inputs) {
    KeyDecoder decoder;
    for (const Input& input : inputs) {
        if (const auto* bytes = std::get_if<std::string>(&input)) {
            for (char c : *bytes) {
                decoder.feedByte(static_cast<unsigned char>(c));
            }
        } else if (const auto* named = std::get_if<NamedKey>(&input)) {
            decoder.feedNamed(*named);
        } else {
            decoder.inputRanDry();
        }
    }
    std::vector<std::string> keys;
    while (!decoder.empty()) {
        keys.push_back(decoder.take());
    }
    return keys;
}

const std::string kEscape = "\x1b";
const std::string kUnknown = "\0\0"s;  // the extended key no screen takes

TEST(KeyDecoder, TurnsTerminalInputIntoKeys) {
    struct Case {
        const char* what;
        std::vector<Input> inputs;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"plain characters", {"u1\r"s, Dry{}}, {"u", "1", "\r"}},
        {"Backspace and Delete byte, line feed", {"\b\x7f\n"s, Dry{}}, {"\b", "\b", "\r"}},
        {"a lone Escape", {"\x1b"s, Dry{}}, {kEscape}},
        {"an Escape waits for the escape delay", {"\x1b"s}, {}},
        {"Alt and a letter", {"\x1bu"s, Dry{}}, {"\0\x16"s}},
        {"Alt and a capital letter", {"\x1bU"s, Dry{}}, {"\0\x16"s}},
        {"Alt and a digit",
         {"\x1b"
          "1"s,
          Dry{}},
         {"\0\x78"s}},
        {"Alt and a zero",
         {"\x1b"
          "0"s,
          Dry{}},
         {"\0\x81"s}},
        {"Alt and punctuation", {"\x1b!"s, Dry{}}, {kUnknown}},
        {"Escape then a control byte", {"\x1b\r"s, Dry{}}, {kEscape, "\r"}},
        {"Escape then a space", {"\x1b u"s, Dry{}}, {kEscape, " ", "u"}},
        {"Escape Escape", {"\x1b\x1b"s, Dry{}}, {kEscape, kEscape}},
        {"Escape Escape then a letter", {"\x1b\x1bu"s, Dry{}}, {kEscape, "\0\x16"s}},
        {"Escape then a decoded key", {"\x1b"s, NamedKey::Up, Dry{}}, {kEscape, "\0H"s}},
        {"unknown CSI with parameters", {"\x1b[123;45~u"s, Dry{}}, {kUnknown, "u"}},
        {"Ctrl+Right as bytes", {"\x1b[1;5C"s, Dry{}}, {kUnknown}},
        {"ESC O and a final byte", {"\x1bOP"s, Dry{}}, {kUnknown}},
        {"ESC O alone", {"\x1bO"s, Dry{}}, {kUnknown}},
        {"CSI cut short by the escape delay", {"\x1b[12"s, Dry{}, "3"s}, {kUnknown, "3"}},
        {"CSI ended by a control byte", {"\x1b[12\r"s, Dry{}}, {kUnknown, "\r"}},
        {"CSI ended by Escape", {"\x1b[1\x1bu"s, Dry{}}, {kUnknown, "\0\x16"s}},
        {"CSI ended by a decoded key", {"\x1b[1"s, NamedKey::F1}, {kUnknown, "\0;"s}},
        {"decoded keys",
         {NamedKey::Left, NamedKey::F12, NamedKey::Other},
         {"\0K"s, "\0\x86"s, kUnknown}},
        {"Ctrl+@", {"\0"s, Dry{}}, {"\0\x03"s}},
        {"a high byte", {"\xe9"s, Dry{}}, {"\xe9"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.inputs), c.keys) << c.what;
    }
}

}  // namespace
}  // namespace frg
