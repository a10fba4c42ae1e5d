// The shared options: their one table, the one reader each program's reader calls, the whole
// command line read, and the settings a run takes from the options and the environment.
#include "cli/options.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "base/message_text.h"
#include "base/version.h"
#include "cli/option_messages.h"
#include "cli/usage.h"

namespace frg {
namespace {

// "+": the first word that is not an option ends the options, as a program's word would.
// ":": a missing argument answers ':' rather than '?'.
constexpr const char* kShortOptions = "+:h";

// getopt_long wants writable words; with "+" it never reorders them, but works on a copy.
std::vector<char*> pointersTo(std::vector<std::string>& words) {
    // The pointers lead into the strings' own buffers, so `words` must outlive them and stay
    // unchanged while getopt_long reads.
    std::vector<char*> pointers;
    for (std::string& w : words) {
        pointers.push_back(w.data());
    }
    // getopt_long expects argv to end in a null pointer, which argc does not count.
    pointers.push_back(nullptr);
    return pointers;
}

// Takes a shared option into `a`: "" or the misuse line.
std::string takeShared(int c, std::string_view value, const option* table, Arguments& a) {
    switch (c) {
        case kCom1:
        case kCom2:
            // `--com1=` arrives here with an empty value: getopt_long takes it as an argument
            // given.
            if (value.empty()) {
                return "option " + quoted(longName(table, c)) + " needs a device path";
            }
            (c == kCom1 ? a.com1 : a.com2) = value;
            return "";
        case kNoHandshake:
            a.noHandshake = true;
            return "";
        case kPort: {
            const std::optional<int> port = portOfWord(value);
            if (!port) {
                return "option '--port' takes 1 or 2, not " + quoted(value);
            }
            a.port = *port;
            return "";
        }
        case kRange:
            a.range = rangeOfWord(value);
            if (!a.range) {
                return "option '--range' takes 1, 2 or 3, not " + quoted(value);
            }
            return "";
        default:
            return "option " + quoted(longName(table, c)) + " is not taken here";
    }
}

bool isProgramWord(std::string_view word) {
    for (const char* program : kProgramWords) {
        if (word == program) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Without the port rows, --port and --range are answered as unrecognized options.
std::vector<option> optionRows(bool withPort, std::initializer_list<option> own) {
    std::vector<option> rows(std::begin(kProgramOptionRows), std::end(kProgramOptionRows));
    if (withPort) {
        rows.insert(rows.end(), std::begin(kPortOptionRows), std::end(kPortOptionRows));
    }
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
}

OptionReader::OptionReader(std::vector<option> rows) : rows_(std::move(rows)) {
    // The all-zero row ends the table for getopt_long and for the loops in longName and
    // optionErrorLine, which would otherwise run past it.
    rows_.push_back({nullptr, 0, nullptr, 0});
}

bool OptionReader::read(const std::vector<std::string>& words, Arguments& arguments,
                        const OwnOption& own) {
    // A member copy, because takeWord reads on from the same words while `own` runs.
    words_ = words;
    // Cleared first, so that a read that ends early leaves no words of a previous one.
    rest_.clear();
    std::vector<char*> pointers = pointersTo(words_);
    const int argc = static_cast<int>(words_.size());
    optind = 0;  // glibc: start afresh, as for a new program
    opterr = 0;  // the messages are ours
    for (;;) {
        const int c = getopt_long(argc, pointers.data(), kShortOptions, rows_.data(), nullptr);
        if (c == -1) {
            break;
        }
        const std::string_view value = optarg != nullptr ? optarg : "";
        std::string line;
        // Returning here leaves later words unread: `--help --bogus` shows the help, while
        // `--bogus --help` is misuse.
        if (c == 'h' || c == kHelp) {
            arguments.action = Action::Help;
            return false;
        }
        if (c == kVersion) {
            arguments.action = Action::Version;
            return false;
        }
        if (c == ':' || c == '?') {
            line = optionErrorLine(c, rows_.data(), words_[static_cast<std::size_t>(optind - 1)]);
        } else if (c >= kFirstOwnOption) {
            // The handler may advance optind through takeWord; getopt_long then goes on after the
            // words it took.
            line = own ? own(c, value) : "";
        } else {
            line = takeShared(c, value, rows_.data(), arguments);
            if (c == kPort && !line.empty() && portHint_) {
                line += portHint_(value);
            }
        }
        if (!line.empty()) {
            // Replaces everything read so far: the options accepted before the bad one are
            // dropped.
            arguments = misuse(line);
            return false;
        }
    }
    // optind now stands at the first word that is not an option: for "frg9600 --com1 /dev/x send
    // usb" it is 3, and the rest is "send usb".
    rest_.assign(words_.begin() + optind, words_.end());
    return true;
}

// Works on getopt's global optind, so it belongs in the `own` handler during read(): once rest_ is
// filled, taking a word no longer changes it. A word starting with '-' is taken like any other.
std::optional<std::string> OptionReader::takeWord() {
    if (optind >= static_cast<int>(words_.size())) {
        return std::nullopt;
    }
    return words_[static_cast<std::size_t>(optind++)];
}

CommandLine readCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    std::vector<std::string> words(argv, argv + argc);
    OptionReader reader(optionRows(false, {}));
    if (!reader.read(words, line.shared, {})) {
        return line;
    }
    line.words = reader.rest();
    if (!line.words.empty() && !isProgramWord(line.words.front())) {
        const std::string& word = line.words.front();
        // A path is most likely the device of port 1, given without its option.
        line.shared =
            misuse("extra operand " + quoted(word) +
                   (word.starts_with('/') ? "; use --com1 " + escapedForMessage(word) : ""));
        // `word` refers into line.words, so the words are cleared only once the message is built.
        line.words.clear();
    }
    return line;
}

RunSettings runSettingsOf(const Arguments& arguments, const EnvironmentLookup& environment) {
    RunSettings settings;
    // An empty device is refused as the empty --com1= is, rather than taken for the default.
    const auto empty = [&](const char* variable, const std::optional<std::string>& option) {
        const char* value = environment(variable);
        // An unset variable passes, and so does an empty one that an option overrides.
        return !option && value != nullptr && *value == '\0';
    };
    for (const char* variable : {"FRG9600_COM1", "FRG9600_COM2"}) {
        if (empty(variable,
                  variable == std::string_view("FRG9600_COM1") ? arguments.com1 : arguments.com2)) {
            settings.error = std::string("frg9600: ") + variable +
                             " is empty; set it to a device path\nTry 'frg9600 --help'.\n";
            return settings;
        }
    }
    // The environment's paths come first, so that an option replaces only its own port's path.
    settings.ports = portPathsFromEnvironment(environment);
    if (arguments.com1) {
        settings.ports.com1 = *arguments.com1;
    }
    if (arguments.com2) {
        settings.ports.com2 = *arguments.com2;
    }
    if (arguments.noHandshake) {
        settings.handshake = Handshake::None;
        // Leaves before FRG9600_HANDSHAKE is looked at, so a bad value there is no error when
        // --no-handshake already decides.
        return settings;
    }
    const char* handshake = environment("FRG9600_HANDSHAKE");
    const std::string_view value = handshake == nullptr ? "" : handshake;
    if (value == "none") {
        settings.handshake = Handshake::None;
    } else if (!value.empty() && value != "hardware") {
        // Unset and empty both arrive as "" and keep the default, Handshake::Hardware.
        settings.error = "frg9600: FRG9600_HANDSHAKE is " + quoted(value) +
                         "; use 'none' or 'hardware'\nTry 'frg9600 --help'.\n";
    }
    return settings;
}

// Not for Action::Run, which would print the version. After help or version `out` is closed,
// whether or not the write succeeded, so the caller must not use it again.
int answerWithoutRunning(const Arguments& arguments, std::FILE* out, std::FILE* err) {
    if (arguments.action == Action::Misuse) {
        std::fputs(arguments.error.c_str(), err);
        return 2;
    }
    const std::string text =
        arguments.action == Action::Help ? usageText() : versionNotice("frg9600");
    // Cleared so that a failure that sets no errno is told without a stale reason.
    errno = 0;
    // After fputs the text may still sit in the buffer; the flush makes a full disk show up here.
    bool written = std::fputs(text.c_str(), out) >= 0 && std::fflush(out) == 0;
    // Saved before the calls below can change errno.
    int error = errno;
    written = written && std::ferror(out) == 0;
    // Closed in any case, but its error counts only when nothing failed before, so the first
    // reason is the one told, as in "frg9600: write error: No space left on device".
    if (std::fclose(out) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        std::fprintf(err, "frg9600: write error%s%s\n", error != 0 ? ": " : "",
                     error != 0 ? std::strerror(error) : "");
        return 1;
    }
    return 0;
}

}  // namespace frg
