// What the option readers (the program's, serve's, scan's) tell of a bad command line, in the
// words GNU programs use, and the values the readers share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "tuning/frequency.h"

struct option;  // getopt.h

namespace frg {

// A user's word in a message: quoted, escaped and cut (escapedForMessage).
std::string quoted(std::string_view text);

// A Misuse answer: "frg9600: " and the line, then "Try 'frg9600 --help'.".
Arguments misuse(const std::string& line);

// "--NAME" of the option whose getopt_long answer is `value` in `options` (ended by the
// all-zero row); "--?" when none is.
std::string longName(const option* options, int value);

// Whether an unknown long option that abbreviates several is told as ambiguous, with the
// options it could be, or as unrecognized.
enum class Abbreviations { Told, Untold };

// The line for getopt_long's answer ':' (a missing argument) or '?' (an argument given to an
// option that takes none, an unknown or ambiguous option), read from optopt. `word` is the
// word just read, args[optind - 1]. Long options without a short form answer 256 and up.
std::string optionErrorLine(int answer, const option* options, std::string_view word,
                            Abbreviations abbreviations = Abbreviations::Told);

// The port of "--port 1|2" and the range of "--range 1|2|3"; nothing for another word.
std::optional<int> portOfWord(std::string_view word);
std::optional<FrequencyRange> rangeOfWord(std::string_view word);

}  // namespace frg
