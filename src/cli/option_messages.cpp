#include "cli/option_messages.h"

#include <getopt.h>

#include "base/message_text.h"

namespace frg {

std::string quoted(std::string_view text) {
    // Appended rather than "'" + ...: GCC 12 sees a false overlap in that (-Wrestrict) at -O3.
    std::string result = "'";
    result += escapedForMessage(text);
    result += '\'';
    return result;
}

Arguments misuse(const std::string& line) {
    Arguments a;
    a.action = Action::Misuse;
    a.error = "frg9600: " + line + "\nTry 'frg9600 --help'.\n";
    return a;
}

std::string longName(const option* options, int value) {
    for (const option* o = options; o->name != nullptr; ++o) {
        if (o->val == value) {
            return std::string("--") + o->name;
        }
    }
    return "--?";
}

std::string optionErrorLine(int answer, const option* options, std::string_view word,
                            Abbreviations abbreviations) {
    if (answer == ':') {
        return "option " + quoted(longName(options, optopt)) + " requires an argument";
    }
    if (optopt >= 256) {
        return "option " + quoted(longName(options, optopt)) + " doesn't allow an argument";
    }
    // An unknown short option is in optopt; an unknown long one, optopt 0, is the word.
    if (optopt != 0) {
        return "invalid option -- " + quoted(std::string(1, static_cast<char>(optopt)));
    }
    // getopt_long answers '?' alike for an unknown and an ambiguous abbreviation; GNU programs
    // tell them apart.
    const std::string_view name = word.substr(2, word.find('=') - 2);
    std::string possibilities;
    int count = 0;
    for (const option* o = options; o->name != nullptr; ++o) {
        if (std::string_view(o->name).starts_with(name)) {
            possibilities += " '--" + std::string(o->name) + "'";
            ++count;
        }
    }
    if (abbreviations == Abbreviations::Told && !name.empty() && count > 1) {
        return "option " + quoted(word) + " is ambiguous; possibilities:" + possibilities;
    }
    return "unrecognized option " + quoted(word);
}

std::optional<int> portOfWord(std::string_view word) {
    if (word != "1" && word != "2") {
        return std::nullopt;
    }
    return word[0] - '0';
}

std::optional<FrequencyRange> rangeOfWord(std::string_view word) {
    if (word != "1" && word != "2" && word != "3") {
        return std::nullopt;
    }
    return static_cast<FrequencyRange>(word[0] - '0');
}

}  // namespace frg
