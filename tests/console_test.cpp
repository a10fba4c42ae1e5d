// The console in memory: what is painted, the colours, the keys, the rows that changed.
#include <gtest/gtest.h>

#include <bitset>
#include <optional>

#include "base/failure.h"
#include "console/colour.h"
#include "console/keys.h"
#include "console/terminal_console.h"
#include "doubles/manual_clock.h"
#include "doubles/memory_console.h"

namespace frg {
namespace {

// Expected values read as foreground, background, bold, blink. The two numberings differ by an
// exchange of bits 0 and 2, so 6 (binary 110) becomes 3 (011) while 0, 2 and 7 stay as they are.
// Traced for 31 on 7 with 8 colours: 31 is 16 + 15, so it blinks; 15 is 8 + 7, so it is bold; 7
// maps to itself.
TEST(ColourMapping, SwapsBlueAndRedAndHandlesBrightBlinkAndBackground) {
    struct Case {
        ColourPair pair;
        int colours;
        TerminalColour expected;
    };
    const Case cases[] = {
        {{0, 15}, 8, {0, 7, false, false}},    // black on light grey, never bright white
        {{1, 15}, 8, {4, 7, false, false}},    // PC blue is curses 4
        {{4, 15}, 256, {1, 7, false, false}},  // PC red is curses 1
        {{2, 0}, 8, {2, 0, false, false}},    {{3, 1}, 8, {6, 4, false, false}},  // cyan on blue
        {{6, 4}, 8, {3, 1, false, false}},                                        // brown on red
        {{14, 0}, 8, {3, 0, true, false}},     // bright: bold on 8 colours
        {{14, 0}, 16, {11, 0, false, false}},  // bright: colour + 8 on 16 and more
        {{9, 9}, 256, {12, 4, false, false}},  // background shows modulo 8
        {{17, 0}, 8, {4, 0, false, true}},     // 16 and up blinks
        {{31, 7}, 8, {7, 7, true, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminalColourOf(c.pair, c.colours), c.expected)
            << c.pair.foreground << " on " << c.pair.background << ", " << c.colours;
    }
}

// A key is a string: one byte for an ordinary key, or a zero byte and a scan code for an extended
// one. The three lookups must keep to that form, because readers tell the two kinds apart by the
// leading zero.
TEST(KeyMapping, BytesAndNamedKeys) {
    using namespace std::string_literals;
    struct ByteCase {
        unsigned char byte;
        std::string key;
    };
    // Two bytes each lead to backspace and to carriage return, so callers need to know one form
    // only. Byte 0 cannot stand alone, since a leading zero marks an extended key, and becomes the
    // pair 0, 3. The s suffix keeps that embedded zero, where a plain literal would end.
    for (const ByteCase& c :
         {ByteCase{8, "\b"}, ByteCase{127, "\b"}, ByteCase{10, "\r"}, ByteCase{13, "\r"},
          ByteCase{27, "\x1b"}, ByteCase{3, "\x03"}, ByteCase{26, "\x1a"}, ByteCase{'u', "u"},
          ByteCase{0, "\0\x03"s}, ByteCase{0xC3, "\xC3"}}) {
        EXPECT_EQ(keyForByte(c.byte), c.key) << int(c.byte);
    }
    struct NamedCase {
        NamedKey named;
        int scanCode;
    };
    for (const NamedCase& c : {NamedCase{NamedKey::Up, 72}, NamedCase{NamedKey::Down, 80},
                               NamedCase{NamedKey::Left, 75}, NamedCase{NamedKey::Right, 77},
                               NamedCase{NamedKey::Home, 71}, NamedCase{NamedKey::End, 79},
                               NamedCase{NamedKey::PageUp, 73}, NamedCase{NamedKey::PageDown, 81},
                               NamedCase{NamedKey::Insert, 82}, NamedCase{NamedKey::Delete, 83},
                               NamedCase{NamedKey::F1, 59}, NamedCase{NamedKey::F10, 68},
                               NamedCase{NamedKey::F11, 133}, NamedCase{NamedKey::F12, 134}}) {
        const std::string key = keyForNamed(c.named);
        // ASSERT rather than EXPECT: the next lines index both bytes.
        ASSERT_EQ(key.size(), 2u);
        EXPECT_EQ(key[0], '\0');
        // The cast matters for F11 and F12: 133 in a signed char reads back as -123 and would not
        // equal the scan code.
        EXPECT_EQ(static_cast<unsigned char>(key[1]), c.scanCode);
    }
    struct AltCase {
        unsigned char byte;
        int scanCode;
    };
    // Letter codes follow the place of the key on the keyboard, not the alphabet: q is 16 and u,
    // six keys to its right, is 22. The digits run from 1 at 120 to 0 at 129, so 0 comes last. A
    // character without a code still gives two bytes, the second of them zero.
    for (const AltCase& c : {AltCase{'q', 16}, AltCase{'U', 22}, AltCase{'p', 25}, AltCase{'a', 30},
                             AltCase{'l', 38}, AltCase{'z', 44}, AltCase{'m', 50},
                             AltCase{'1', 120}, AltCase{'0', 129}, AltCase{'#', 0}}) {
        const std::string key = keyForAlt(c.byte);
        ASSERT_EQ(key.size(), 2u);
        EXPECT_EQ(key[0], '\0');
        EXPECT_EQ(static_cast<unsigned char>(key[1]), c.scanCode) << c.byte;
    }
    EXPECT_EQ(keyForNamed(NamedKey::Backspace), "\b");
    EXPECT_EQ(keyForNamed(NamedKey::Enter), "\r");
    // Only the two-byte form is fixed for a key without a name of its own; its scan code is left
    // open.
    EXPECT_EQ(keyForNamed(NamedKey::Other).size(), 2u);
}

// The filter at its edges: the first and last printable characters beside the control
// characters next to them, DEL among them.
TEST(PaintedCharacter, OnlyPrintableAsciiReachesTheTerminal) {
    // 0x1f and 0x7f lie one step outside the range from space to tilde. The bytes from 0x80 up are
    // negative where char is signed, so they try the comparison from the other side; 0x9b among
    // them is the one-byte form of ESC [.
    const std::pair<char, char> cases[] = {
        {' ', ' '},    {'~', '~'},    {'A', 'A'},    {'\x1f', '?'}, {'\x7f', '?'},
        {'\x00', '?'}, {'\x1b', '?'}, {'\x80', '?'}, {'\x9b', '?'}, {'\xff', '?'},
    };
    for (const auto& [given, painted] : cases) {
        // Printed as a number, so that a failure does not send the control character itself to the
        // terminal.
        EXPECT_EQ(paintedCharacter(given), painted) << static_cast<int>(given);
    }
}

TEST(QuotedForMessage, EscapesWhatATerminalWouldTakeAsControl) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    using namespace std::string_literals;
    // The 0x9b literal is split in two because a hex escape swallows all hex digits that follow,
    // here the 31. The last row shows the cut: of 200 characters 128 stay, and the dots go inside
    // the closing quote.
    const Case cases[] = {
        {"xterm-256color", R"("xterm-256color")"},
        {"a\x1b[2Jb", R"("a\x1B[2Jb")"},
        {"tab\tnl\ncr\rdel\x7f", R"("tab\x09nl\x0Acr\x0Ddel\x7F")"},
        {"\x9b"
         "31m\xc3\xa9",
         R"("\x9B31m\xC3\xA9")"},
        {"back\\slash \"quote\"", R"("back\\slash \"quote\"")"},
        {"nul\0end"s, R"("nul\x00end")"},
        {std::string(200, 'v'), "\"" + std::string(128, 'v') + "...\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quotedForMessage(c.text), c.quoted);
    }
}

class ConsoleScreen : public ::testing::Test {
  protected:
    // Must stay above console, which is built from it: members are initialised in the order of
    // declaration.
    ManualClock clock;
    MemoryConsole console{clock};
};

TEST_F(ConsoleScreen, ClearFillsInTheCurrentPairAndHomesTheCursor) {
    // Moves off the home position first, or the cursor check below would prove nothing.
    console.placeCursor(7, 9);
    console.setColourPair({2, 0});
    console.clearScreen();
    for (int row : {1, 13, 25}) {
        for (int column : {1, 40, 80}) {
            EXPECT_EQ(console.cell(row, column), (Cell{' ', {2, 0}}));
        }
    }
    EXPECT_EQ(console.cursorRow(), 1);
    EXPECT_EQ(console.cursorColumn(), 1);
}

TEST_F(ConsoleScreen, PrintKeepsPriorCellsAndPrintLineMovesToTheNextRow) {
    console.setColourPair({0, 15});
    console.clearScreen();
    console.placeCursor(10, 25);
    console.setColourPair({1, 15});
    console.printText("ABC");
    // Three characters from column 25 leave the cursor on 28.
    EXPECT_EQ(console.cursorColumn(), 28);
    console.printLine("D");
    EXPECT_EQ(console.cursorRow(), 11);
    EXPECT_EQ(console.cursorColumn(), 1);
    // Columns count from 1 but the string from 0, so column 25 is index 24.
    EXPECT_EQ(console.rowText(10).substr(24, 4), "ABCD");
    EXPECT_EQ(console.cell(10, 25).colour, (ColourPair{1, 15}));
    // The cell after the D keeps the pair of the clear: ending a line does not blank the rest of
    // its row.
    EXPECT_EQ(console.cell(10, 29), (Cell{' ', {0, 15}}));
}

TEST_F(ConsoleScreen, LineEndedOnTheLastRowScrolls) {
    console.clearScreen();
    console.placeCursor(25, 1);
    console.printLine("bottom");
    // The scroll comes after the text is printed, so the text is found one row up while the cursor
    // stays on row 25.
    EXPECT_EQ(console.rowText(24).substr(0, 6), "bottom");
    EXPECT_EQ(console.cursorRow(), 25);
}

TEST_F(ConsoleScreen, InvalidPositionsAndColoursAreIllegalFunctionCalls) {
    struct Position {
        int row, column;
    };
    // Each position breaks a single limit, so a missing check on one side cannot hide behind
    // another.
    for (const Position p : {Position{0, 10}, Position{10, 81}, Position{26, 1}, Position{1, 0}}) {
        // Caught by hand rather than with EXPECT_THROW, to look at the message and the location
        // too.
        try {
            console.placeCursor(p.row, p.column);
            ADD_FAILURE() << p.row << "," << p.column;
        } catch (const Failure& f) {
            EXPECT_STREQ(f.what(), "Illegal function call");
            EXPECT_EQ(f.location(), "placeCursor");
        }
    }
    for (const ColourPair pair : {ColourPair{32, 0}, ColourPair{-1, 0}, ColourPair{0, 16}}) {
        EXPECT_THROW(console.setColourPair(pair), Failure);
    }
    // The highest values allowed, one below the refused 32 and 16.
    console.setColourPair({31, 15});
    EXPECT_EQ(console.colourPair(), (ColourPair{31, 15}));
}

TEST_F(ConsoleScreen, ClearToEndOfRowBlanksFromTheCursorInTheCurrentPair) {
    console.setColourPair({1, 15});
    console.clearScreen();
    console.placeCursor(14, 53);
    console.printText("Mode");
    console.placeCursor(15, 1);
    console.printText("below");
    console.setColourPair({2, 0});
    console.placeCursor(14, 40);
    // Covers columns 40 to 45 and leaves the cursor on 46, so 35 cells remain to be blanked, the
    // word at column 53 among them.
    console.printText("report");
    console.clearToEndOfRow();
    EXPECT_EQ(console.rowText(14), std::string(39, ' ') + "report" + std::string(35, ' '));
    EXPECT_EQ(console.cursorRow(), 14);
    EXPECT_EQ(console.cursorColumn(), 46);
    EXPECT_EQ(console.cell(14, 39).colour, (ColourPair{1, 15}));
    for (int column = 46; column <= 80; ++column) {
        EXPECT_EQ(console.cell(14, column), (Cell{' ', {2, 0}})) << column;
    }
    EXPECT_EQ(console.rowText(15).substr(0, 5), "below");
    // At the end of a row there is nothing left to clear.
    console.placeCursor(16, 76);
    // Fills columns 76 to 80. The clear that follows must neither wipe the last character nor run
    // on into row 17.
    console.printText("edge!");
    console.clearToEndOfRow();
    EXPECT_EQ(console.rowText(16).substr(75), "edge!");
    EXPECT_EQ(console.rowText(17), std::string(80, ' '));
}

// A console that only records which rows changed, as a terminal console paints them.
class RowTrackingConsole final : public Console {
  public:
    using Console::takeChangedRows;
    // Row tracking needs no keys and no time, so these overrides do nothing and report that no key
    // came.
    std::string pollKey() override { return {}; }
    std::string peekKey() override { return {}; }
    bool waitForKey(std::optional<Milliseconds>) override { return false; }
    void discardKeys() override {}
    void pause(Milliseconds) override {}
    void idle(Milliseconds) override {}
};

TEST(ChangedRows, OnlyRowsWhoseCellsChangedArePainted) {
    RowTrackingConsole console;
    console.setColourPair({0, 15});
    console.clearScreen();
    EXPECT_TRUE(console.takeChangedRows().all()) << "clear";
    EXPECT_TRUE(console.takeChangedRows().none()) << "taking forgets";

    console.placeCursor(5, 27);
    console.printText("12:00:00");
    // Bits count from 0, so row 5 is bit 4.
    EXPECT_EQ(console.takeChangedRows(), std::bitset<kRows>().set(4)) << "print";
    console.placeCursor(5, 27);
    console.printText("12:00:00");
    EXPECT_TRUE(console.takeChangedRows().none()) << "the same text again";
    console.setColourPair({1, 15});
    console.placeCursor(5, 27);
    console.printText("1");
    EXPECT_EQ(console.takeChangedRows(), std::bitset<kRows>().set(4)) << "same text, new colour";

    // The a and b fill columns 79 and 80 of row 24 and the c wraps to row 25, which is not yet a
    // scroll.
    console.placeCursor(24, 79);
    console.printText("abc");
    EXPECT_EQ(console.takeChangedRows(), std::bitset<kRows>().set(23).set(24)) << "wrap";
    console.placeCursor(25, 1);
    // A scroll marks all rows, even blank ones that look the same afterwards.
    console.printLine("");
    EXPECT_TRUE(console.takeChangedRows().all()) << "scroll";
}

TEST_F(ConsoleScreen, ExtendedKeysGiveZeroAloneToReadKeyAndBothToPollKey) {
    using namespace std::string_literals;
    console.pressKey("\0;"s);
    console.pressKey("\0H"s);
    console.pressKey("x");
    // readKey drops the scan code along with the zero: the next call gives the next key, not the
    // semicolon.
    EXPECT_EQ(console.readKey(), '\0');
    EXPECT_EQ(console.pollKey(), "\0H"s);
    EXPECT_EQ(console.readKey(), 'x');
    EXPECT_EQ(console.pollKey(), "");
}

}  // namespace
}  // namespace frg
