/*
 * Turns "mode" and "tune" words into receiver commands and sends them, prints them, or both.
 * runSendProgram sets up signals, link and streams and hands them to runSend, which takes either
 * the words of the command line as one batch or lines from a source, one batch per line. Each
 * batch goes through parseCommands before its first command is sent, so a mistake in it sends
 * nothing of that batch. Failures and stop requests leave runSend as exceptions, and
 * runSendProgram closes the link and turns them into an exit status.
 */
#include "app/send.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/arguments.h"
#include "app/program.h"
#include "base/failure.h"
#include "base/signals.h"
#include "link/modes.h"
#include "link/receiver_link.h"
#include "link/termios_device.h"
#include "tuning/frequency_text.h"

namespace frg {

// A name such as "AB C" becomes "ab-c", one word without blanks. The cast to unsigned char is
// needed because tolower is undefined for negative char values.
std::string wordOfMode(const ModeFacts& facts) {
    std::string word;
    for (char c : facts.name) {
        word += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return word;
}

// The given word is compared as it stands, so capitals in it do not match.
std::optional<ReceiverMode> modeOfWord(std::string_view word) {
    for (const ModeFacts& facts : kModes) {
        if (wordOfMode(facts) == word) {
            return facts.mode;
        }
    }
    return std::nullopt;
}

// Built from the table that modeOfWord searches, so the error messages list just the words that
// are accepted.
std::string modeWords() {
    std::string words;
    for (const ModeFacts& facts : kModes) {
        words += (words.empty() ? "" : ", ") + wordOfMode(facts);
    }
    return words;
}

// Answers either commands or an error. No words at all give neither, which is how a blank or
// comment line passes without effect.
ParsedCommands parseCommands(FrequencyRange range, const std::vector<std::string>& words) {
    ParsedCommands parsed;
    const auto fail = [&](const std::string& error) {
        parsed.commands.clear();
        parsed.error = error;
        return parsed;
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& verb = words[i];
        if (verb != "mode" && verb != "tune") {
            return fail(verb + ": unknown command (mode or tune)");
        }
        // Must come before words[++i] below, which would otherwise read past the end. That step
        // also makes the loop's own ++i land on the next verb.
        if (i + 1 == words.size()) {
            return fail(verb + (verb == "mode" ? ": needs a mode (" + modeWords() + ")"
                                               : ": needs a frequency in MHz"));
        }
        const std::string& argument = words[++i];
        const std::string said = verb + " " + argument;
        if (verb == "mode") {
            const std::optional<ReceiverMode> mode = modeOfWord(argument);
            if (!mode) {
                return fail(said + ": unknown mode (" + modeWords() + ")");
            }
            parsed.commands.push_back(modeCommand(*mode));
            continue;
        }
        TypedFrequency typed = typeFrequency(range, argument);
        if (!typed.digits) {
            return fail(said + ": " + typed.error);
        }
        // Changes the digits in place, so it has to run before tuningDigits() reads them.
        translateForConverter(range, *typed.digits);
        parsed.commands.push_back(tuningCommand(typed.digits->tuningDigits()));
    }
    return parsed;
}

std::vector<std::string> wordsOfLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // Without a '#', find answers npos and substr keeps the whole line. "tune 145.5 # call" gives
    // the two words "tune" and "145.5".
    for (char c : line.substr(0, line.find('#'))) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            if (!word.empty()) {
                words.push_back(std::move(word));
                // A moved-from string has no promised content, so it is emptied before the next
                // word is gathered.
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

// Buffer and end mark are held by shared pointers, so copies of the returned source go on from the
// same place in the input.
LineSource linesOf(int fd) {
    auto pending = std::make_shared<std::string>();
    auto ended = std::make_shared<bool>(false);
    return [fd, pending, ended]() -> std::optional<std::string> {
        for (;;) {
            // Lines already buffered are handed out before more is read, because one read may
            // bring several.
            if (const std::size_t end = pending->find('\n'); end != std::string::npos) {
                std::string line = pending->substr(0, end);
                pending->erase(0, end + 1);
                return line;
            }
            // A last line without a newline is still delivered once; the call after it answers
            // nothing.
            if (*ended) {
                if (pending->empty()) {
                    return std::nullopt;
                }
                std::string line = std::move(*pending);
                pending->clear();
                return line;
            }
            pollfd input{fd, POLLIN, 0};
            // Waits without a time limit, with the given signal mask in force during the wait
            // alone. A signal ends the wait with -1, so the stop check comes before that result is
            // looked at.
            const int ready = ppoll(&input, 1, nullptr, waitSignalMask());
            throwIfStopRequested();
            if (ready <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                pending->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                *ended = true;
            }
        }
    };
}

int runSend(const SendSettings& settings, ReceiverLink& link, const LineSource& nextLine,
            const LineSink& out, const LineSink& err) {
    const auto send = [&](const std::vector<ReceiverCommand>& commands) {
        for (const ReceiverCommand& command : commands) {
            if (!settings.dryRun) {
                link.sendCommand(command);
            }
            // Comes after the sending, so a command whose sending throws is not reported as sent.
            if (settings.dryRun || settings.verbose) {
                out(commandReport(command) + "\n");
            }
        }
    };
    if (!settings.words.empty()) {
        // The whole command line is parsed before the link is opened, so a misuse never touches
        // the port.
        const ParsedCommands parsed = parseCommands(settings.range, settings.words);
        if (!parsed.error.empty()) {
            err("frg9600: " + parsed.error + "\n");
            return 2;
        }
        if (!settings.dryRun) {
            link.openLink(settings.portSpecification);
        }
        send(parsed.commands);
        link.closeLink();
        return 0;
    }
    if (!settings.dryRun) {
        link.openLink(settings.portSpecification);
    }
    int lineNumber = 0;
    while (const std::optional<std::string> line = nextLine()) {
        // Blank and comment lines count too, so the number in a message matches the input.
        ++lineNumber;
        const ParsedCommands parsed = parseCommands(settings.range, wordsOfLine(*line));
        // Commands of earlier lines have already gone out by now; the error stops the rest.
        if (!parsed.error.empty()) {
            link.closeLink();
            err("frg9600: line " + std::to_string(lineNumber) + ": " + parsed.error + "\n");
            return 2;
        }
        send(parsed.commands);
    }
    link.closeLink();
    return 0;
}

namespace {

// Each line goes out as it comes, so that a reader sees every command as it is sent.
LineSink writerTo(std::FILE* stream) {
    return [stream](const std::string& line) {
        std::fputs(line.c_str(), stream);
        std::fflush(stream);
    };
}

}  // namespace

int runSendProgram(const Arguments& arguments, const RunSettings& settings) {
    SendSettings send;
    // Any port other than 2 selects COM1, including 0 for a port not given.
    send.portSpecification = arguments.port == 2 ? "COM2:4800,N,8,2" : "COM1:4800,N,8,2";
    send.range = arguments.range.value_or(FrequencyRange::One);
    send.dryRun = arguments.dryRun;
    send.verbose = arguments.verbose;
    send.words = arguments.commandWords;
    // Declared before the link and so destroyed after it.
    SignalGuard signals;
    SystemClock clock;
    OpenChecks checks;
    checks.system.lockDirectory =
        lockDirectoryOf([](const char* name) { return std::getenv(name); });
    if (arguments.verbose) {
        checks.notice = [](const std::string& why) { writerTo(stderr)("frg9600: " + why + "\n"); };
    }
    ReceiverLink link(clock, termiosDeviceOpener(checks), settings.ports, settings.handshake);
    try {
        return runSend(send, link, linesOf(STDIN_FILENO), writerTo(stdout), writerTo(stderr));
    } catch (const Failure& failure) {
        // The link is closed before the message is written.
        link.closeLink();
        writerTo(stderr)(failureErrorLine(failure) + "\n");
        return 1;
    } catch (const StopRequested& stop) {
        link.closeLink();
        return stop.exitStatus();
    }
}

}  // namespace frg
