/*
 * Derives every command word from the mode names in kModes, so that lookup, message list and word
 * list agree on the spelling.
 */
#include "cli/mode_words.h"

#include <cctype>

namespace frg {

std::string wordOfMode(const ModeFacts& facts) {
    std::string word;
    for (char c : facts.name) {
        // The cast matters: tolower on a negative char is undefined.
        word += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return word;
}

std::optional<ReceiverMode> modeOfWord(std::string_view word) {
    for (const ModeFacts& facts : kModes) {
        // The match is exact and case-sensitive: "AM-Wide" finds nothing.
        if (wordOfMode(facts) == word) {
            return facts.mode;
        }
    }
    return std::nullopt;
}

std::string modeWords() {
    std::string words;
    for (const ModeFacts& facts : kModes) {
        words += (words.empty() ? "" : ", ") + wordOfMode(facts);
    }
    return words;
}

std::vector<std::string> modeWordList() {
    std::vector<std::string> words;
    for (const ModeFacts& facts : kModes) {
        words.push_back(wordOfMode(facts));
    }
    return words;
}

}  // namespace frg
