/*
 * Runs a frequency entry on the control screen, from the first key to the tuning command.
 * enterFrequency feeds keys to an EntryTyping, which holds the digits and position and says what
 * to draw, and then hands the finished digits to finishFrequencyEntry. That shows them in the box,
 * checks the limits, and either asks for another entry or translates and sends. The drawing
 * helpers depend on the colour pair left in force by the code before them.
 */
#include "tuning/frequency_entry.h"

#include "console/console.h"
#include "console/keys.h"
#include "link/receiver_link.h"

namespace frg {
namespace {

constexpr int kFieldRow = 7;
constexpr int kFieldColumn = 32;
constexpr int kFieldWidth = 10;
constexpr int kBoxRow = 9;
constexpr int kBoxColumn = 49;
constexpr int kRefusalPause = 2000;

constexpr ColourPair kField{2, 0};
constexpr ColourPair kSunk{2, 15};
constexpr ColourPair kCaption{4, 15};
constexpr ColourPair kRefusal{4, 0};
constexpr ColourPair kScreenText{1, 15};

const std::string kBlankField(kFieldWidth, ' ');

void blankField(Console& console) {
    console.placeCursor(kFieldRow, kFieldColumn);
    console.printLine(kBlankField);
}

void openField(Console& console) {
    console.setColourPair(kField);
    console.placeCursor(kFieldRow, kFieldColumn);
    console.printText(kBlankField);
}

// Expects kSunk in force and the 12-column box already drawn. The first 11 blanks start at the
// box's left edge and sink that column; the 11-character text then covers the other columns, one
// place to the right. After the pause, blanks in kSunk remove the text, so all 12 columns end up
// sunk.
void refuse(Console& console, const char* text) {
    console.placeCursor(kBoxRow, kBoxColumn);
    console.printText(std::string(11, ' '));
    console.placeCursor(kBoxRow, kBoxColumn + 1);
    console.setColourPair(kRefusal);
    console.printText(text);
    countedPause(console, kRefusalPause);
    console.placeCursor(kBoxRow, kBoxColumn + 1);
    console.setColourPair(kSunk);
    console.printText(std::string(11, ' '));
}

}  // namespace

EntryTyping::EntryTyping(FrequencyRange range, FrequencyDigits digits)
    : range_(range), digits_(digits), position_(frequencyEntryConfig(range).firstPosition) {}

EntryTyping::Outcome EntryTyping::type(char character) {
    const FrequencyEntryConfig& config = frequencyEntryConfig(range_);
    if (character == key::kBackspace) {
        return backspace();
    }
    if (character == key::kEnter) {
        return end();
    }
    if (character < '0' || character > '9' ||
        (position_ == config.firstPosition && character > config.highestFirstDigit)) {
        return {};
    }
    digits_[position_] = character;
    Outcome outcome{Show::Text, position_, false};
    ++position_;
    if (position_ == config.endPosition) {
        // Copying only the flag keeps Show::Text, so the digit that completes the entry is drawn;
        // carriage return ends with Show::Nothing, as it adds no digit.
        outcome.ended = end().ended;
    }
    return outcome;
}

EntryTyping::Outcome EntryTyping::backspace() {
    const FrequencyEntryConfig& config = frequencyEntryConfig(range_);
    if (position_ > config.firstPosition) {
        --position_;
        digits_[position_] = ' ';
        return {Show::Text, position_, false};
    }
    if (range_ == FrequencyRange::Two) {
        // Range 2 shows slot 1, which is never typed: a backspace there leaves a blank in it
        // for the rest of the entry.
        digits_[1] = ' ';
        return {Show::Text, 1, false};
    }
    return {Show::Blank, 0, false};
}

EntryTyping::Outcome EntryTyping::end() {
    // position_ becomes the last slot typed, or one before the first position if nothing was
    // typed. In range 3 that is -1, so filling starts at slot 0.
    --position_;
    for (int slot = position_ + 1; slot < FrequencyDigits::kSlots; ++slot) {
        digits_[slot] = '0';
    }
    return {Show::Nothing, 0, true};
}

void enterFrequency(Console& console, ReceiverLink& link, FrequencyRange range) {
    FrequencyDigits digits;
    do {
        // Must be repeated for each attempt: a refusal leaves kSunk in force, and blankField sets
        // no colours of its own.
        openField(console);
        EntryTyping typing(range, digits);
        for (;;) {
            const EntryTyping::Outcome outcome = typing.type(console.readKey());
            if (outcome.show != EntryTyping::Show::Nothing) {
                blankField(console);
            }
            if (outcome.show == EntryTyping::Show::Text) {
                console.placeCursor(kFieldRow, kFieldColumn);
                console.printText(entryFieldText(range, typing.digits(), outcome.drawPosition));
            }
            if (outcome.ended) {
                break;
            }
        }
        digits = typing.digits();
    } while (finishFrequencyEntry(console, link, range, digits));
}

bool finishFrequencyEntry(Console& console, ReceiverLink& link, FrequencyRange range,
                          FrequencyDigits& digits) {
    console.setColourPair(kCaption);
    console.placeCursor(kBoxRow + 1, kBoxColumn + 1);
    console.printLine("Frequency");
    console.setColourPair(kField);
    console.placeCursor(kBoxRow, kBoxColumn);
    console.printText(std::string(12, ' '));
    console.placeCursor(kBoxRow, kBoxColumn + 1);
    // Position 7 leaves out slot 8, which is not typed in any range and holds the filler '0'. In
    // range 1 an entry of 145.525 shows as "145.525.0".
    console.printText(entryFieldText(range, digits, 7));
    console.setColourPair(kSunk);
    console.placeCursor(kFieldRow, kFieldColumn);
    console.printText(kBlankField);
    // The checks come before the translation, since the limits refer to the entered frequency. A
    // refusal therefore leaves digits as typed, ready for the next attempt.
    if (isBelowRangeLimit(range, digits)) {
        refuse(console, " TOO LOW   ");
        return true;
    }
    if (isAboveRangeLimit(range, digits)) {
        refuse(console, " TOO HIGH  ");
        return true;
    }
    // Changes the caller's digits in place. In range 3, 1296.52 MHz has its slot 1 changed from
    // '2' to '8', and slots 1 to 8 go out as "89652000".
    translateForConverter(range, digits);
    link.sendTuningCommand(digits.tuningDigits());
    console.setColourPair(kScreenText);
    return false;
}

}  // namespace frg
