// `frg9600 send`: its words read into commands, lines read from standard input, the commands
// sent on the link, and the program's run.
#include "send/send.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/environment.h"
#include "base/failure.h"
#include "base/message_text.h"
#include "base/signals.h"
#include "cli/mode_words.h"
#include "cli/option_messages.h"
#include "cli/options.h"
#include "cli/run_end.h"
#include "cli/system_link.h"
#include "link/modes.h"
#include "link/receiver_link.h"
#include "tuning/frequency_text.h"
#include "tuning/ranges.h"

namespace frg {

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
            return fail(escapedForMessage(verb) + ": unknown command (mode or tune)");
        }
        if (i + 1 == words.size()) {
            return fail(verb + (verb == "mode" ? ": needs a mode (" + modeWords() + ")"
                                               : ": needs a frequency in MHz"));
        }
        const std::string& argument = words[++i];
        const std::string said = verb + " " + escapedForMessage(argument);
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
        translateForConverter(rangeConfig(range), *typed.digits);
        parsed.commands.push_back(tuningCommand(typed.digits->tuningDigits()));
    }
    return parsed;
}

std::vector<std::string> wordsOfLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line.substr(0, line.find('#'))) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            if (!word.empty()) {
                words.push_back(std::move(word));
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

LineSource linesOf(int fd, WaitChore* chore) {
    struct Reading {
        std::string pending;      // read; handed out up to `start`
        std::size_t start = 0;    // where the next line begins
        std::size_t scanned = 0;  // from `start` up to here `pending` holds no line end
        bool skipping = false;    // dropping the rest of a line handed out cut
        bool ended = false;
        bool choreHungUp = false;

        // The text from `start` up to `end`, then on from `next`.
        std::string take(std::size_t end, std::size_t next) {
            std::string line = pending.substr(start, end - start);
            start = next;
            scanned = next;
            return line;
        }
    };
    auto reading = std::make_shared<Reading>();
    return [fd, chore, reading]() -> std::optional<std::string> {
        Reading& r = *reading;
        for (;;) {
            if (const std::size_t end = r.pending.find('\n', r.scanned); end != std::string::npos) {
                std::string line = r.take(end, end + 1);
                if (r.skipping) {
                    r.skipping = false;
                    continue;
                }
                return line;
            }
            r.scanned = r.pending.size();
            // What has been handed out goes before the next read: each byte moves once.
            r.pending.erase(0, r.start);
            r.scanned -= r.start;
            r.start = 0;
            if (r.skipping) {
                r.pending.clear();
                r.scanned = 0;
            } else if (r.pending.size() > kLongestLine) {
                std::string line = r.take(kLongestLine + 1, r.pending.size());
                r.skipping = true;
                return line;
            }
            if (r.ended) {
                if (r.pending.empty() || r.skipping) {
                    return std::nullopt;
                }
                return r.take(r.pending.size(), r.pending.size());
            }
            throwIfStopRequested();
            const int choreFd = chore != nullptr && !r.choreHungUp ? chore->waitDescriptor() : -1;
            pollfd watched[2] = {{fd, POLLIN, 0}, {choreFd, POLLIN, 0}};
            const int ready = ppoll(watched, 2, nullptr, waitSignalMask());
            throwIfStopRequested();
            if (ready <= 0) {
                continue;
            }
            if ((watched[1].revents & POLLIN) != 0) {
                chore->onReadable();
            }
            if ((watched[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                // It stays "ready" for good; the link finds out at its next write.
                r.choreHungUp = true;
            }
            if (watched[0].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                r.pending.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                r.ended = true;
            } else if (errno != EINTR && errno != EAGAIN) {
                const int error = errno;
                // A terminal that hung up fails its reads: that is SIGHUP's to tell.
                throwIfStopRequested();
                throw Failure(message::kDeviceIoError, "standard input", {}, error);
            }
        }
    };
}

int runSend(const SendSettings& settings, ReceiverLink& link, const LineSource& nextLine,
            const LineSink& standardOutput, const LineSink& standardError) {
    const auto send = [&](const std::vector<ReceiverCommand>& commands) {
        for (const ReceiverCommand& command : commands) {
            // A stop that came while the line was read: nothing more goes out.
            throwIfStopRequested();
            if (!settings.dryRun) {
                link.sendCommand(command);
            }
            if (settings.dryRun || settings.verbose) {
                standardOutput(commandReport(command) + "\n");
            }
        }
    };
    if (!settings.words.empty()) {
        const ParsedCommands parsed = parseCommands(settings.range, settings.words);
        if (!parsed.error.empty()) {
            standardError("frg9600: " + parsed.error + "\n");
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
        ++lineNumber;
        const ParsedCommands parsed =
            line->size() > kLongestLine
                ? ParsedCommands{{}, "longer than " + std::to_string(kLongestLine) + " characters"}
                : parseCommands(settings.range, wordsOfLine(*line));
        if (!parsed.error.empty()) {
            link.closeLink();
            standardError("frg9600: line " + std::to_string(lineNumber) + ": " + parsed.error +
                          "\n");
            return 2;
        }
        send(parsed.commands);
    }
    link.closeLink();
    return 0;
}

namespace {

// Writes all of `text` to `fd`, waiting for room as a wait does: a stop signal ends it even
// while nobody reads the other end. Throws Failure where the text cannot be written, for a pipe
// without a reader too (its SIGPIPE is then no stop request).
void writeAll(int fd, std::string_view text, const char* stream) {
    while (!text.empty()) {
        throwIfStopRequested();
        pollfd room{fd, POLLOUT, 0};
        if (ppoll(&room, 1, nullptr, waitSignalMask()) < 0) {
            continue;
        }
        throwIfStopRequested();
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n >= 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (errno != EINTR && errno != EAGAIN) {
            const int error = errno;
            if (error == EPIPE) {
                dropBrokenPipe();
            }
            throw Failure(message::kDeviceIoError, stream, {}, error);
        }
    }
}

}  // namespace

SendArguments parseSendArguments(const CommandLine& line) {
    SendArguments result;
    result.arguments = line.shared;
    enum : int { kDryRun = kFirstOwnOption, kVerbose };
    OptionReader reader(optionRows(true, {{"dry-run", no_argument, nullptr, kDryRun},
                                          {"verbose", no_argument, nullptr, kVerbose}}));
    const bool read = reader.read(line.words, result.arguments, [&](int c, std::string_view) {
        (c == kDryRun ? result.dryRun : result.verbose) = true;
        return std::string();
    });
    if (!read) {
        return result;
    }
    result.words = reader.rest();
    if (result.arguments.port == 0 && !result.dryRun) {
        result.arguments = misuse("send needs '--port 1' or '--port 2' (or '--dry-run')");
    } else if (!result.arguments.range) {
        // No default: a forgotten range would tune the receiver to the wrong frequency unnoticed.
        result.arguments = misuse("send needs '--range 1', '--range 2' or '--range 3'");
    }
    return result;
}

int runSendProgram(const CommandLine& commandLine) {
    const SendArguments arguments = parseSendArguments(commandLine);
    if (arguments.arguments.action != Action::Run) {
        return answerWithoutRunning(arguments.arguments, stdout, stderr);
    }
    const RunSettings settings = runSettingsOf(arguments.arguments, systemEnvironment);
    if (!settings.error.empty()) {
        std::fputs(settings.error.c_str(), stderr);
        return 2;
    }
    SendSettings send;
    send.portSpecification = portSpecification(arguments.arguments.port == 2 ? 2 : 1);
    send.range = *arguments.arguments.range;
    send.dryRun = arguments.dryRun;
    send.verbose = arguments.verbose;
    send.words = arguments.words;
    SignalGuard signals;
    SystemClock clock;
    // Each line goes out as it comes, so that a reader sees every command as it is sent.
    const LineSink standardOutput = [](const std::string& line) {
        writeAll(STDOUT_FILENO, line, "standard output");
    };
    // Where even the error cannot be written there is nobody left to tell.
    const LineSink standardError = [](const std::string& line) {
        try {
            writeAll(STDERR_FILENO, line, "standard error");
        } catch (const Failure&) {
        } catch (const StopRequested&) {
            // Recorded still: the program ends by that signal once the link is closed.
        }
    };
    ReceiverLink link(clock, systemDeviceOpener(arguments.verbose ? standardError : LineSink()),
                      settings.ports, settings.handshake);
    return runClosingOnEnd(link, standardError, [&] {
        return runSend(send, link, linesOf(STDIN_FILENO, &link), standardOutput, standardError);
    });
}

}  // namespace frg
