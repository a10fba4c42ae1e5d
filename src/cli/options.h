// The command line: GNU-style long options read by getopt_long. One table of the options every
// program shares and one reader of them; each program's reader adds its own options and keeps
// only those.
#pragma once

#include <getopt.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "link/handshake.h"
#include "link/receiver_link.h"
#include "tuning/frequency.h"

namespace frg {

// What a command line asks for once read: run the program it names, or answer at once.
enum class Action { Run, Help, Version, Misuse };

// The shared options, as far as a reader has taken them.
struct Arguments {
    Action action = Action::Run;
    std::optional<std::string> com1;      // --com1 PATH
    std::optional<std::string> com2;      // --com2 PATH
    bool noHandshake = false;             // --no-handshake
    int port = 0;                         // --port 1|2; 0: none given
    std::optional<FrequencyRange> range;  // --range 1|2|3
    // For Misuse: what to tell on standard error, one line and then "Try 'frg9600 --help'.".
    std::string error;
};

// getopt_long's answers for the shared options, above every character so that optopt tells
// them from short options. A program numbers its own from kFirstOwnOption.
enum SharedOption : int { kCom1 = 256, kCom2, kNoHandshake, kHelp, kVersion, kPort, kRange };
inline constexpr int kFirstOwnOption = 300;

// The rows of the shared options: those before a program's word (the first five), and those
// the programs with a port take (all seven).
inline constexpr option kProgramOptionRows[] = {
    {"com1", required_argument, nullptr, kCom1},
    {"com2", required_argument, nullptr, kCom2},
    {"no-handshake", no_argument, nullptr, kNoHandshake},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
};
inline constexpr option kPortOptionRows[] = {
    {"port", required_argument, nullptr, kPort},
    {"range", required_argument, nullptr, kRange},
};

// The words of a command line from the program's word on ("send", "serve", ...): empty for the
// full-screen program. `shared` holds the shared options given before that word, or the whole
// answer (help, version, misuse).
struct CommandLine {
    Arguments shared;
    std::vector<std::string> words;
};

// Reads --com1 PATH, --com2 PATH (also --com1=PATH; a later one wins), --no-handshake, --help or
// -h, --version, up to the first word that is not an option. --help and --version end the
// reading, so they answer whatever follows them; "--" ends the options. That first word must be
// one of the programs (`programWords`); any other is misuse, with a hint where it is a path.
// Touches nothing but getopt's own state.
CommandLine readCommandLine(int argc, const char* const* argv);

// The program names a command line may give after its options.
inline constexpr const char* kProgramWords[] = {"send", "ports", "serve", "scan", "report"};

// One program's option reader: the shared options of `rows` and the program's own (their
// getopt answers from kFirstOwnOption), read from words[1] on (words[0] is the program's word)
// until the first word that is not an option.
class OptionReader {
  public:
    // Takes one of the program's own options with its value ("" for none): answers "" or the
    // misuse line. It may take the words after the option's value (takeWord).
    using OwnOption = std::function<std::string(int answer, std::string_view value)>;

    // `rows`: the shared rows the program takes, then its own; the all-zero row is added here.
    explicit OptionReader(std::vector<option> rows);

    // Reads into `arguments`. Answers false when an option decided the answer: help or version
    // (arguments.action set), or misuse (arguments is the misuse answer). Then `rest()` holds the
    // words after the options.
    bool read(const std::vector<std::string>& words, Arguments& arguments, const OwnOption& own);

    // The next word after the current option's value, taken from the words still to read;
    // nothing at the end.
    std::optional<std::string> takeWord();
    // What follows "option '--port' takes 1 or 2, not 'VALUE'" for this program (serve's hint
    // that the TCP port goes elsewhere); nothing by default.
    void hintForPort(std::function<std::string(std::string_view value)> hint) {
        portHint_ = std::move(hint);
    }
    const std::vector<std::string>& rest() const { return rest_; }
    const option* table() const { return rows_.data(); }

  private:
    std::vector<option> rows_;
    std::vector<std::string> words_;
    std::vector<std::string> rest_;
    std::function<std::string(std::string_view value)> portHint_;
};

// The rows for OptionReader: the shared ones, then `own`.
std::vector<option> optionRows(bool withPort, std::initializer_list<option> own);

// The devices and the handshake of a run: the options win over FRG9600_COM1, FRG9600_COM2 and
// FRG9600_HANDSHAKE ("none" or "hardware"; unset or empty is "hardware"), which win over the
// defaults. `error` is set (with the "Try" line) for another FRG9600_HANDSHAKE, and for an empty
// FRG9600_COM1 or FRG9600_COM2 that no option overrides.
struct RunSettings {
    PortPaths ports;
    Handshake handshake = Handshake::Hardware;
    std::string error;
};
RunSettings runSettingsOf(const Arguments& arguments, const EnvironmentLookup& environment);

// For an action other than Run: the usage on `out` (status 0), the version on `out` (status 0),
// or the misuse on `err` (status 2). Status 1, with a line on `err`, when `out` cannot take the
// text (a full disk, a closed pipe): `out` is flushed, checked and closed.
int answerWithoutRunning(const Arguments& arguments, std::FILE* out, std::FILE* err);

}  // namespace frg
