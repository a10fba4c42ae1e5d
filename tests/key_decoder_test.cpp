/*
 * Plays scripted terminal input into a KeyDecoder and compares the keys that come out with
 * expected strings. A table row is a list of inputs, which decode() turns into calls on a fresh
 * decoder: a read is announced first, then its bytes follow one by one, while curses keys and the
 * elapsed escape delay have calls of their own. Keys are collected only after the last input, so a
 * row checks their content and order. A second test calls the decoder directly to follow its
 * pending state from byte to byte.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace frg {
namespace {

using namespace std::string_literals;

// What the terminal console hands the decoder: the undecoded bytes of one read made while the
// program waited for keys (a string) or of one read of keys that piled up meanwhile (Ahead), a
// key curses decoded, or the escape delay passing with nothing more to read.
struct Ahead {
    std::string bytes;
};
struct Dry {};
using Input = std::variant<std::string, Ahead, NamedKey, Dry>;

// A script that ends on an Escape without a Dry after it yields no key for that Escape, because
// the decoder is still holding it when the queue is emptied.
std::vector<std::string> decode(const std::vector<Input>& inputs) {
    KeyDecoder decoder;
    auto feed = [&](const std::string& bytes, bool waiting) {
        // One call per input marks the read boundary, and the boundary changes the result: Escape
        // and u in one string give one Alt key, but split over two strings they give two keys.
        decoder.beginRead(waiting);
        for (char c : bytes) {
            // Where char is signed, a byte such as 0xE9 would be negative; the cast keeps it in 0
            // to 255.
            decoder.feedByte(static_cast<unsigned char>(c));
        }
    };
    for (const Input& input : inputs) {
        if (const auto* bytes = std::get_if<std::string>(&input)) {
            feed(*bytes, true);
        } else if (const auto* ahead = std::get_if<Ahead>(&input)) {
            feed(ahead->bytes, false);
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
// The s suffix keeps both zero bytes. Made from a plain literal, the string would stop at the
// first zero and be empty.
const std::string kUnknown = "\0\0"s;  // the extended key no screen takes

TEST(KeyDecoder, TurnsTerminalInputIntoKeys) {
    struct Case {
        const char* what;
        std::vector<Input> inputs;
        std::vector<std::string> keys;
    };
    // Extended keys are two bytes, a zero and a code, so their literals need the s suffix too.
    // Escape followed by a digit is written as two adjacent literals because a hex escape takes in
    // all hex digits after it: \x1b1 would be read as one character.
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
        // Read boundaries: Alt only where Escape and the key came in one read while waiting.
        {"Escape and a letter in two reads", {"\x1b"s, "u"s, Dry{}}, {kEscape, "u"}},
        {"Escape and a letter typed ahead", {Ahead{"\x1bu"}, Dry{}}, {kEscape, "u"}},
        {"Escape and a digit typed ahead",
         {Ahead{"\x1b"
                "1"},
          Dry{}},
         {kEscape, "1"}},
        {"Escape typed ahead, then Alt and a letter",
         {Ahead{"\x1b"}, "\x1bu"s},
         {kEscape, "\0\x16"s}},
        {"keys typed ahead, then Alt and a letter", {Ahead{"x"}, "\x1bu"s}, {"x", "\0\x16"s}},
        {"Escape ending a read, a letter opening the next",
         {"x\x1b"s, "ux"s, Dry{}},
         {"x", kEscape, "u", "x"}},
        {"Escape and '[' in two reads", {"\x1b"s, "[A"s, Dry{}}, {kEscape, "[", "A"}},
        {"Escape and 'O' typed ahead in two reads",
         {Ahead{"\x1b"}, Ahead{"OP"}, Dry{}},
         {kEscape, "O", "P"}},
        {"a control sequence typed ahead is still one key",
         {Ahead{"\x1b[1;5C"}, Dry{}},
         {kUnknown}},
        {"a control sequence goes on into the next read", {"\x1b[1;"s, "5C"s, Dry{}}, {kUnknown}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.inputs), c.keys) << c.what;
    }
}

// The terminal console reads on while a sequence is pending, so that no read stops between an
// Escape and what decides it.
TEST(KeyDecoder, TellsWhetherAnEscapeOrASequenceIsPending) {
    KeyDecoder decoder;
    decoder.beginRead(true);
    EXPECT_FALSE(decoder.pending());
    decoder.feedByte('x');
    EXPECT_FALSE(decoder.pending());
    decoder.feedByte(0x1b);
    EXPECT_TRUE(decoder.pending());
    // The bracket makes the Escape the start of a sequence, which stays pending until a final byte
    // such as A.
    decoder.feedByte('[');
    EXPECT_TRUE(decoder.pending());
    decoder.feedByte('A');
    EXPECT_FALSE(decoder.pending());
    decoder.feedByte(0x1b);
    decoder.inputRanDry();
    EXPECT_FALSE(decoder.pending());
    // The x, the finished sequence and the Escape released by the elapsed delay make three keys.
    EXPECT_EQ(decoder.size(), 3u);
}

}  // namespace
}  // namespace frg
