#include "screen/entry_screen.h"

#include <string>

#include "console/console.h"
#include "link/receiver_link.h"
#include "screen/palette.h"
#include "tuning/entry_typing.h"

namespace frg {
namespace {

constexpr int kFieldRow = 7;
constexpr int kFieldColumn = 32;
constexpr int kFieldWidth = 10;
constexpr int kBoxRow = 9;
constexpr int kBoxColumn = 49;
constexpr int kBoxWidth = 12;
// The box's text and the refusal start one column in and take the rest of the box.
constexpr int kBoxTextColumn = kBoxColumn + 1;
constexpr int kBoxTextWidth = kBoxWidth - 1;
// The box shows the entry's text for position 7: slot 8 is not shown.
constexpr int kBoxPosition = 7;
constexpr Milliseconds kRefusalPause{2000};

const std::string kBlankField(kFieldWidth, ' ');

void blankField(Console& console) {
    console.placeCursor(kFieldRow, kFieldColumn);
    console.printLine(kBlankField);
}

void openField(Console& console) {
    console.setColourPair(palette::kField);
    console.placeCursor(kFieldRow, kFieldColumn);
    console.printText(kBlankField);
}

void refuse(Console& console, const char* text) {
    const std::string blank(kBoxTextWidth, ' ');
    console.placeCursor(kBoxRow, kBoxColumn);
    console.printText(blank);
    console.placeCursor(kBoxRow, kBoxTextColumn);
    console.setColourPair(palette::kRefusal);
    console.printText(text);
    console.pause(kRefusalPause);
    console.placeCursor(kBoxRow, kBoxTextColumn);
    console.setColourPair(palette::kSunk);
    console.printText(blank);
}

}  // namespace

void enterFrequency(Console& console, ReceiverLink& link, const RangeConfig& range) {
    FrequencyDigits digits;
    do {
        openField(console);
        EntryTyping typing(range, digits);
        for (;;) {
            const EntryTyping::Outcome outcome = typing.type(console.readKey());
            if (outcome.field) {
                blankField(console);
                if (!outcome.field->empty()) {
                    console.placeCursor(kFieldRow, kFieldColumn);
                    console.printText(*outcome.field);
                }
            }
            if (outcome.ended) {
                break;
            }
        }
        digits = typing.digits();
    } while (finishFrequencyEntry(console, link, range, digits) == EntryResult::Refused);
}

EntryResult finishFrequencyEntry(Console& console, ReceiverLink& link, const RangeConfig& range,
                                 FrequencyDigits& digits) {
    console.setColourPair(palette::kCaption);
    console.placeCursor(kBoxRow + 1, kBoxTextColumn);
    console.printLine("Frequency");
    console.setColourPair(palette::kField);
    console.placeCursor(kBoxRow, kBoxColumn);
    console.printText(std::string(kBoxWidth, ' '));
    console.placeCursor(kBoxRow, kBoxTextColumn);
    console.printText(entryFieldText(range, digits, kBoxPosition));
    console.setColourPair(palette::kSunk);
    console.placeCursor(kFieldRow, kFieldColumn);
    console.printText(kBlankField);
    if (isBelowRangeLimit(range, digits)) {
        refuse(console, " TOO LOW   ");
        return EntryResult::Refused;
    }
    if (isAboveRangeLimit(range, digits)) {
        refuse(console, " TOO HIGH  ");
        return EntryResult::Refused;
    }
    translateForConverter(range, digits);
    // The control screen took the enter-frequency key only once a command fitted in the queue.
    // Each byte goes on once DSR and CTS allow; the screen stands still meanwhile, as while a
    // frequency is typed.
    link.handOver(tuningCommand(digits.tuningDigits()));
    while (!link.allPassed()) {
        console.idle(ReceiverLink::kByteWait);
    }
    console.setColourPair(palette::kScreenText);
    return EntryResult::Sent;
}

}  // namespace frg
