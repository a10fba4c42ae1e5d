/*
 * Keeps the screen as cells in memory and records which rows differ, for a concrete console to
 * paint later. Drawing goes through printText, which wraps and scrolls by way of newLine. The
 * changed rows pile up until takeChangedRows hands them over and clears them.
 */
#include "console/console.h"

#include "base/failure.h"

namespace frg {

void Console::setColourPair(ColourPair pair) {
    if (pair.foreground < 0 || pair.foreground > 31 || pair.background < 0 ||
        pair.background > 15) {
        throw Failure(message::kIllegalFunctionCall, "setColourPair");
    }
    colour_ = pair;
}

void Console::clearScreen() {
    for (auto& row : cells_) {
        row.fill(Cell{' ', colour_});
    }
    row_ = 1;
    column_ = 1;
    changedRows_.set();
}

void Console::placeCursor(int row, int column) {
    if (row < 1 || row > kRows || column < 1 || column > kColumns) {
        throw Failure(message::kIllegalFunctionCall, "placeCursor");
    }
    row_ = row;
    column_ = column;
}

void Console::printText(std::string_view text) {
    for (char c : text) {
        // The wrap waits for the next character: 80 characters from column 1 leave column_ at 81
        // on the same row, so a printLine of a full row moves down once, not twice.
        if (column_ > kColumns) {
            newLine();
        }
        Cell& target =
            cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)];
        const Cell drawn{c, colour_};
        if (target != drawn) {
            target = drawn;
            changedRows_.set(static_cast<std::size_t>(row_ - 1));
        }
        ++column_;
    }
}

void Console::printLine(std::string_view text) {
    printText(text);
    newLine();
}

void Console::clearToEndOfRow() {
    const int row = row_;
    const int column = column_;
    if (column <= kColumns) {
        // From column 78 this prints 80 - 78 + 1 = 3 spaces and stops at 81, so it never wraps or
        // scrolls.
        printText(std::string(static_cast<std::size_t>(kColumns - column + 1), ' '));
    }
    row_ = row;
    column_ = column;
}

void Console::newLine() {
    column_ = 1;
    if (row_ < kRows) {
        ++row_;
        return;
    }
    for (std::size_t r = 1; r < cells_.size(); ++r) {
        cells_[r - 1] = cells_[r];
    }
    cells_.back().fill(Cell{' ', colour_});
    changedRows_.set();
}

char Console::readKey() {
    for (;;) {
        // Takes the whole key off the queue, so the scan code of an extended key is dropped with
        // it.
        const std::string key = pollKey();
        if (!key.empty()) {
            return key.front();
        }
        waitForKey(std::nullopt);
    }
}

const Cell& Console::cell(int row, int column) const {
    return cells_.at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(column - 1));
}

std::string Console::rowText(int row) const {
    std::string text;
    for (int c = 1; c <= kColumns; ++c) {
        text += cell(row, c).character;
    }
    return text;
}

std::bitset<kRows> Console::takeChangedRows() {
    const std::bitset<kRows> rows = changedRows_;
    changedRows_.reset();
    return rows;
}

}  // namespace frg
