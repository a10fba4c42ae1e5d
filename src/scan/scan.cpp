#include "scan/scan.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/environment.h"
#include "base/failure.h"
#include "base/message_text.h"
#include "base/signals.h"
#include "cli/mode_words.h"
#include "cli/options.h"
#include "cli/run_end.h"
#include "cli/system_link.h"
#include "console/terminal_device.h"
#include "link/receiver_link.h"
#include "scan/scan_options.h"
#include "scanning/scan_record.h"
#include "scanning/scanner.h"
#include "tuning/channel_list.h"

namespace frg {
namespace {

void say(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// The scan's view of the link: commands handed over without waiting, the line clear from the
// link's own reckoning, the squelch from one modem-status input.
class LinkForScan final : public ScanLink {
  public:
    LinkForScan(ReceiverLink& link, Clock& clock, SquelchLine line, SquelchOpen polarity)
        : link_(link), clock_(clock), line_(line), polarity_(polarity) {}

    void send(const ReceiverCommand& command) override {
        // The scan hands over one channel's commands at a time, far below the queue's bound;
        // should the queue still be full, the wait is writeByte's, with its time-outs.
        while (!link_.hasRoomFor(command.size())) {
            link_.pump();
            clock_.sleepFor(Milliseconds(2));
            throwIfStopRequested();
        }
        link_.handOver(command);
    }

    std::optional<Clock::TimePoint> lineClearAt() override {
        if (!link_.allPassed()) {
            return std::nullopt;
        }
        // Until the line time has passed the link's own reckoning (the write plus the line
        // time) is the best there is: a look at the driver's count just after the write would
        // count a byte in the controller that is not there yet. Once it has passed, one look
        // at the count moves the line clear later where the line was held back (CTS).
        if (clock_.now() >= link_.lineFreeAt()) {
            link_.bytesBehind();
        }
        return link_.lineFreeAt();
    }

    bool squelchOpen() override { return isSquelchOpen(link_.modemInputs(), line_, polarity_); }

  private:
    ReceiverLink& link_;
    Clock& clock_;
    SquelchLine line_;
    SquelchOpen polarity_;
};

// The keys from the terminal (keyFd, -1 for none) and the scan's waits: one ppoll over the
// keys and the link's receive side, to the scan's deadline or the link's pump deadline,
// whichever comes first, with the stop signals let through.
//
// Ctrl+Z (SIGTSTP) is taken here: the terminal is put back as it was and the job suspended;
// once continued, single keys again.
class PolledInput final : public ScanInput {
  public:
    PolledInput(ReceiverLink& link, Clock& clock, std::optional<SingleKeys>& keys)
        : link_(link),
          clock_(clock),
          keys_(keys),
          keyFd_(keys && keys->active() ? STDIN_FILENO : -1) {}

    std::optional<char> waitForKey(Clock::TimePoint deadline) override {
        for (;;) {
            throwIfStopRequested();
            if (takeSuspendRequest()) {
                const bool hadKeys = keys_.has_value();
                keys_.reset();
                if (isatty(STDERR_FILENO) != 0) {
                    say("\r\033[K");  // the status line
                }
                suspendJob();
                if (hadKeys) {
                    keys_.emplace(STDIN_FILENO);
                }
            }
            Clock::TimePoint wake = deadline;
            if (const std::optional<Clock::TimePoint> due = link_.pumpDeadline()) {
                wake = std::min(wake, *due);
            }
            pollfd fds[2] = {{keyFd_, POLLIN, 0}, {link_.waitDescriptor(), POLLIN, 0}};
            timespec timeout{};
            timespec* limit = nullptr;
            if (wake != Clock::TimePoint::max()) {
                const auto left = std::max(wake - clock_.now(), Clock::TimePoint::duration::zero());
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
                timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
                limit = &timeout;
            }
            const int ready = ppoll(fds, 2, limit, waitSignalMask());
            throwIfStopRequested();
            if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
                link_.onReadable();
            }
            if (const std::optional<Clock::TimePoint> due = link_.pumpDeadline();
                due && clock_.now() >= *due) {
                link_.pump();
            }
            if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char key = 0;
                const ssize_t n = ::read(keyFd_, &key, 1);
                if (n == 1) {
                    return key;
                }
                // The terminal has gone: no more keys.
                keyFd_ = -1;
            }
            if (clock_.now() >= deadline) {
                return std::nullopt;
            }
        }
    }

  private:
    ReceiverLink& link_;
    Clock& clock_;
    std::optional<SingleKeys>& keys_;
    int keyFd_;
};

// ISO 8601 local time with the offset, of an instant of the steady clock.
Timestamp wallClockTimestamp(const Clock& clock) {
    return [&clock](Clock::TimePoint at) {
        const auto wall =
            std::chrono::system_clock::now() -
            std::chrono::duration_cast<std::chrono::system_clock::duration>(clock.now() - at);
        const std::time_t seconds = std::chrono::system_clock::to_time_t(wall);
        std::tm local{};
        localtime_r(&seconds, &local);
        char time[32];
        char offset[8];
        std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S", &local);
        std::strftime(offset, sizeof offset, "%z", &local);
        // strftime's "+0100" as ISO 8601's extended "+01:00".
        char text[48];
        std::snprintf(text, sizeof text, "%s%.3s:%.2s", time, offset, offset + 3);
        return std::string(text);
    };
}

std::vector<std::string> allModeWords() {
    std::vector<std::string> words;
    for (const ModeFacts& facts : kModes) {
        words.push_back(wordOfMode(facts));
    }
    return words;
}

// The channels of the scan, or the status to end with at once (2) after telling why.
struct Channels {
    std::vector<Channel> list;
    std::optional<Search> search;
    int status = 0;
};

Channels channelsOf(const Arguments& arguments, const ScanOptions& scan, Charset charset) {
    Channels result;
    if (scan.search) {
        if (!modeOfWord(scan.mode)) {
            say("frg9600: --mode " + escapedForMessage(scan.mode, charset) + ": unknown mode (" +
                modeWords() + ")\n");
            result.status = 2;
            return result;
        }
        CheckedSearch checked = checkSearch(*arguments.range, scan.searchFrom, scan.searchTo,
                                            scan.searchStep, scan.mode);
        if (!checked.error.empty()) {
            say("frg9600: " + checked.error + "\n");
            result.status = 2;
            return result;
        }
        result.search = checked.search;
        return result;
    }
    const std::string listName = escapedForMessage(scan.listPath, charset);
    const int fd = ::open(scan.listPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        say("frg9600: " + listName + ": " + std::strerror(errno) + "\n");
        result.status = 2;
        return result;
    }
    // In pieces, never whole: the reader stops at its bounds, whatever the file holds.
    ChannelListReader reader(*arguments.range, allModeWords(), charset);
    char piece[65536];
    int readError = 0;
    while (!reader.full()) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            readError = n < 0 ? errno : 0;
            break;
        }
        reader.read(std::string_view(piece, static_cast<std::size_t>(n)));
    }
    ::close(fd);
    if (readError != 0) {
        say("frg9600: " + listName + ": " + std::strerror(readError) + "\n");
        result.status = 2;
        return result;
    }
    const ChannelList list = reader.finish();
    for (const std::string& line : list.report()) {
        say("frg9600: " + listName + ": " + line + "\n");
    }
    if (list.hasErrors) {
        result.status = 2;
        return result;
    }
    result.list = std::move(list.channels);
    return result;
}

// The plan of a scan over `channels`, which it refers to and must outlive it.
ScanPlan planOf(FrequencyRange range, const ScanOptions& scan, const Channels& channels) {
    ScanPlan plan;
    plan.range = range;
    plan.squelch = scan.squelchLine != SquelchLine::None;
    plan.timing.settle = scan.settle;
    plan.timing.resume = scan.resume;
    plan.timing.dwell = scan.dwell;
    plan.passes = scan.passes;
    if (channels.search) {
        const Search search = *channels.search;
        const ReceiverMode mode = *modeOfWord(search.mode);
        plan.channelCount = search.size();
        plan.channelAt = [search, mode](std::size_t i) { return ScanChannel{search[i], mode}; };
    } else {
        plan.channelCount = channels.list.size();
        plan.channelAt = [&channels](std::size_t i) {
            const Channel& c = channels.list[i];
            return ScanChannel{c, *modeOfWord(c.mode)};
        };
        for (const Channel& c : channels.list) {
            plan.lockedOut.push_back(c.lockedOut);
        }
    }
    return plan;
}

}  // namespace

int runScanProgram(const CommandLine& commandLine) {
    const ScanArguments parsed = parseScanArguments(commandLine);
    const Arguments& arguments = parsed.arguments;
    const ScanOptions& scan = parsed.scan;
    if (arguments.action != Action::Run) {
        return answerWithoutRunning(arguments, stdout, stderr);
    }
    const RunSettings settings = runSettingsOf(arguments, systemEnvironment);
    if (!settings.error.empty()) {
        say(settings.error);
        return 2;
    }
    if (const std::string error = squelchLineError(scan.squelchLine, settings.handshake);
        !error.empty()) {
        say("frg9600: " + error + "\nTry 'frg9600 --help'.\n");
        return 2;
    }
    const Charset charset = charsetOf(systemEnvironment);
    const Channels channels = channelsOf(arguments, scan, charset);
    if (channels.status != 0) {
        return channels.status;
    }

    const ScanPlan plan = planOf(*arguments.range, scan, channels);

    std::FILE* activity = stdout;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(nullptr, std::fclose);
    if (!scan.logPath.empty()) {
        log.reset(std::fopen(scan.logPath.c_str(), "a"));
        if (!log) {
            say("frg9600: " + escapedForMessage(scan.logPath, charset) + ": " +
                std::strerror(errno) + "\n");
            return 1;
        }
        activity = log.get();
    }

    // Ctrl+Z suspends the scan with the terminal put back (PolledInput).
    SignalGuard signals(SignalGuard::OnSuspend::Request);
    SystemClock clock;
    ReceiverLink link(clock, systemDeviceOpener(), settings.ports, settings.handshake);
    const bool statusShown = isatty(STDERR_FILENO) != 0;
    std::string statusLine;
    const auto writeActivity = [&](const std::string& line) {
        if (!statusLine.empty()) {
            say("\r\033[K");
        }
        std::fputs(line.c_str(), activity);
        std::fflush(activity);
        if (!statusLine.empty()) {
            say(statusLine);
        }
    };
    ScanRecord::Sink status;
    if (statusShown) {
        status = [&](const std::string& line) {
            statusLine = line;
            say("\r\033[K" + line);
        };
    }
    ScanRecord record(clock, wallClockTimestamp(clock), writeActivity, status, charset);
    const auto finish = [&](int exitStatus) {
        link.closeLink();
        if (!statusLine.empty()) {
            say("\r\033[K");
        }
        say(record.summary());
        return exitStatus;
    };
    try {
        link.openLink(portSpecification(arguments.port));
        if (plan.squelch && !link.modemInputs().hasLines) {
            link.closeLink();
            say("frg9600: " +
                escapedForMessage(arguments.port == 2 ? settings.ports.com2 : settings.ports.com1,
                                  charset) +
                " has no modem-status lines to carry the squelch; use '--squelch-line none' "
                "to sweep without it\n");
            return 1;
        }
        // Keys only from a terminal that also shows the status line.
        std::optional<SingleKeys> keys;
        if (statusShown && isatty(STDIN_FILENO) != 0) {
            keys.emplace(STDIN_FILENO);
        }
        LinkForScan scanLink(link, clock, scan.squelchLine, scan.squelchOpen);
        PolledInput input(link, clock, keys);
        const ScanEnd end = runScan(plan, scanLink, input, clock, record);
        keys.reset();
        if (end == ScanEnd::AllLockedOut) {
            say((statusLine.empty() ? "" : "\r\033[K") +
                std::string("frg9600: every channel is locked out\n"));
            statusLine.clear();
        }
        return finish(0);
    } catch (const Failure& failure) {
        link.closeLink();
        if (!statusLine.empty()) {
            say("\r\033[K");
        }
        say(failureErrorLine(failure) + "\n");
        return 1;
    } catch (const StopRequested& stop) {
        return finish(stop.exitStatus());
    }
}

}  // namespace frg
