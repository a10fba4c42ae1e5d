#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/wait_chore.h"
#include "base/line_sink.h"
#include "cli/options.h"
#include "link/commands.h"
#include "tuning/frequency.h"

namespace frg {

class ReceiverLink;

// The commands that words stand for in a range: "mode usb|lsb|am-wide|am-narrow|fm-wide|
// fm-narrow" and "tune FREQUENCY" (MHz, typed into the range's entry as an operator would, then
// translated for its converter). Either every command, or the first bad one's error, e.g.
// "tune 750: below range 3 (800 to 1399.9999 MHz)", and no command.
struct ParsedCommands {
    std::vector<ReceiverCommand> commands;
    std::string error;
};
ParsedCommands parseCommands(FrequencyRange range, const std::vector<std::string>& words);

// The words of one line of standard input: split at white space, a '#' and what follows it
// dropped. A blank line or a comment gives no words.
std::vector<std::string> wordsOfLine(const std::string& line);

struct SendSettings {
    std::string portSpecification;  // portSpecification(1) or (2); unused for a dry run
    FrequencyRange range = FrequencyRange::One;
    bool dryRun = false;   // open nothing; print each command
    bool verbose = false;  // print each command as it is sent
    // The command words; none: one command per line from `nextLine`.
    std::vector<std::string> words;
};

// The longest line of standard input taken: far more than any line of commands needs, so that a
// longer one is refused as such, read in bounded memory.
inline constexpr std::size_t kLongestLine = 4096;

// The next line of standard input, without its line end; nothing at its end.
using LineSource = std::function<std::optional<std::string>()>;

// Lines from a file descriptor (standard input), read as they come so that another program can
// keep it open and send as it goes; each scan and each copy only once, in linear time. A line
// longer than kLongestLine comes cut to kLongestLine + 1 characters, the rest of it read and
// dropped. A last line without a line end still counts. Waiting for a line ends with
// StopRequested when a stop signal arrives, also while the descriptor keeps input ready, and
// looks after `chore` (the link: what the receiver sends is dropped). A read error throws
// Failure "Device I/O error" at "standard input" with the system's error, unless a stop
// signal (a terminal's hang-up) explains it.
LineSource linesOf(int fd, WaitChore* chore = nullptr);

// Sends the commands in order over `link` (opened here, closed as at a normal end) and answers
// the exit status. Command words are all checked before the link opens: a bad one sends
// nothing, status 2. Lines are read after the link has opened and each is checked before its
// own bytes go out: a bad line (or one longer than kLongestLine) ends the run, after the link is
// closed, with status 2. No command goes out once a stop signal has arrived. Each
// printed command is one line to `standardOutput` in the simulator's notation. Errors go to `standardError` as
// "frg9600: ..." lines. Link failures leave as Failure, stop signals as StopRequested, with
// the link closed.
int runSend(const SendSettings& settings, ReceiverLink& link, const LineSource& nextLine,
            const LineSink& standardOutput, const LineSink& standardError);

// send's command line: the shared options (--port, --range among them) and its own.
struct SendArguments {
    Arguments arguments;
    bool dryRun = false;             // --dry-run
    bool verbose = false;            // --verbose
    std::vector<std::string> words;  // the command words, after the options
};

// Reads send's words (line.words, from "send" on) after the shared options given before it:
// the shared options, --dry-run and --verbose, up to the first command word. send needs --port
// unless it is a dry run, and --range always.
SendArguments parseSendArguments(const CommandLine& line);

// `frg9600 send` on the system's clock, serial devices and standard streams: its options, the
// run's settings, then runSend. Help, version and misuse are answered without running. A link
// failure, or standard input or output failing (a read error, a full disk, a closed pipe), is
// reported on standard error with its device or stream and the reason (status 1); a stop signal
// ends it with the link closed (status 128 + n, for the caller to end by the signal), also
// while nobody reads its output.
int runSendProgram(const CommandLine& commandLine);

}  // namespace frg
