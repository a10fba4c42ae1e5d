/*
 * Turns the keys of one frequency entry into digit slots and, for each key, the text the field
 * must then show. type() is the way in: it stores a digit at position_ or hands over to
 * backspace() or end(), which change the same digits_ and position_. Once an outcome has ended
 * set, no further key may follow, because end() has moved position_ back.
 */
#include "tuning/entry_typing.h"

#include "tuning/ranges.h"

namespace frg {

EntryTyping::EntryTyping(const RangeConfig& range, FrequencyDigits digits)
    : range_(range), digits_(digits), position_(range.entry.firstPosition) {}

EntryTyping::Outcome EntryTyping::type(char character) {
    const FrequencyEntryConfig& config = range_.entry;
    if (character == kBackspace) {
        return backspace();
    }
    if (character == kCarriageReturn) {
        return end();
    }
    if (character < '0' || character > '9' ||
        (position_ == config.firstPosition && character > config.highestFirstDigit)) {
        return {};
    }
    digits_[position_] = character;
    Outcome outcome = show(position_);
    ++position_;
    if (position_ == config.endPosition) {
        // Only the flag is taken from end(), which returns no field; the text made above stays, so
        // the last digit is still drawn.
        outcome.ended = end().ended;
    }
    return outcome;
}

EntryTyping::Outcome EntryTyping::show(int position) const {
    return {entryFieldText(range_, digits_, position), false};
}

EntryTyping::Outcome EntryTyping::backspace() {
    const FrequencyEntryConfig& config = range_.entry;
    if (position_ > config.firstPosition) {
        --position_;
        digits_[position_] = ' ';
        return show(position_);
    }
    if (config.firstShownSlot < config.firstPosition) {
        // Range 2 shows slot 1, which is never typed: a backspace there leaves a blank in it
        // for the rest of the entry.
        digits_[config.firstShownSlot] = ' ';
        return show(config.firstShownSlot);
    }
    return {std::string(), false};
}

EntryTyping::Outcome EntryTyping::end() {
    --position_;
    for (int slot = position_ + 1; slot < FrequencyDigits::kSlots; ++slot) {
        digits_[slot] = '0';
    }
    return {std::nullopt, true};
}

}  // namespace frg
