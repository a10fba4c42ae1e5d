// `frg9600 scan` on the system: the link as the scan sees it, the keys and waits on one ppoll,
// the wall-clock stamps, and the program's run from its options to its summary.
#include "scan/scan.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

#include "base/environment.h"
#include "base/failure.h"
#include "base/line_sink.h"
#include "base/message_text.h"
#include "base/signals.h"
#include "cli/options.h"
#include "cli/run_end.h"
#include "cli/system_link.h"
#include "console/terminal_device.h"
#include "link/receiver_link.h"
#include "scan/scan_options.h"
#include "scan/scan_output.h"
#include "scanning/activity_log.h"
#include "scanning/channel_files.h"
#include "scanning/scan_hooks.h"
#include "scanning/scan_on_link.h"
#include "scanning/scan_plan.h"
#include "scanning/scan_record.h"
#include "scanning/scanner.h"

namespace frg {
namespace {

// The keys from the terminal (keyFd, -1 for none) and the scan's waits: one ppoll over the
// keys, the link's receive side and the squelch line's watch, to the scan's deadline or the
// link's pump deadline, whichever comes first, with the stop signals let through. A change the
// watch tells ends the wait.
//
// Ctrl+Z (SIGTSTP) is taken here: the terminal is put back as it was and the job suspended;
// once continued, single keys again.
class PolledInput final : public ScanInput {
  public:
    PolledInput(ReceiverLink& link, Clock& clock, std::optional<SingleKeys>& keys,
                ScanOutput& output, SquelchWatch& watch)
        : link_(link),
          clock_(clock),
          keys_(keys),
          output_(output),
          watch_(watch),
          keyFd_(keys && keys->active() ? STDIN_FILENO : -1) {}

    std::optional<char> waitForKey(Clock::TimePoint deadline) override {
        for (;;) {
            throwIfStopRequested();
            if (takeSuspendRequest()) {
                const bool hadKeys = keys_.has_value();
                keys_.reset();
                output_.clearStatusLine();
                suspendJob();
                if (hadKeys) {
                    keys_.emplace(STDIN_FILENO);
                }
            }
            Clock::TimePoint wake = deadline;
            if (const std::optional<Clock::TimePoint> due = link_.pumpDeadline()) {
                wake = std::min(wake, *due);
            }
            pollfd fds[3] = {{keyFd_, POLLIN, 0},
                             {link_.waitDescriptor(), POLLIN, 0},
                             {watch_.descriptor(), POLLIN, 0}};
            timespec timeout{};
            timespec* limit = nullptr;
            if (wake != Clock::TimePoint::max()) {
                const auto left = std::max(wake - clock_.now(), Clock::TimePoint::duration::zero());
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
                timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
                limit = &timeout;
            }
            const int ready = ppoll(fds, 3, limit, waitSignalMask());
            throwIfStopRequested();
            // A hook has ended: back to the scan, which reaps it.
            if (takeChildExited()) {
                return std::nullopt;
            }
            if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
                link_.onReadable();
            }
            const bool squelchChanged = ready > 0 && (fds[2].revents & POLLIN) != 0;
            if (squelchChanged) {
                watch_.onReadable();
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
            if (squelchChanged || clock_.now() >= deadline) {
                return std::nullopt;
            }
        }
    }

  private:
    ReceiverLink& link_;
    Clock& clock_;
    std::optional<SingleKeys>& keys_;
    ScanOutput& output_;
    SquelchWatch& watch_;
    int keyFd_;
};

// The scan on the link from its opening to its summary, once every check before the link has
// passed: the status to end with.
int scanOnLink(const ScanArguments& parsed, const RunSettings& settings, const ScanPlan& plan,
               const RunSource& source, const ScanFiles& files, Charset charset,
               ScanOutput& output) {
    const ScanOptions& scan = parsed.scan;
    // Ctrl+Z suspends the scan with the terminal put back (PolledInput).
    SignalGuard signals(SignalGuard::OnSuspend::Request);
    SystemClock clock;
    ReceiverLink link(clock, systemDeviceOpener(), settings.ports, settings.handshake);
    const Timestamp timestamp = wallClockTimestamp(clock);
    ScanRecord record(clock, timestamp, output.activitySink(), output.statusSink(), charset);
    // What the scan tells goes to the log first, then to the files and the hooks.
    ScanObservers observers;
    observers.add(record);
    const ScanExtras& extras = scan.extras;
    const auto note = [&output](const std::string& line) { output.note(line); };
    std::optional<LockoutFile> lockouts;
    if (!extras.lockoutsPath.empty()) {
        observers.add(lockouts.emplace(extras.lockoutsPath, files.lockouts, note, charset));
    }
    std::optional<StoreFile> store;
    if (!extras.storePath.empty()) {
        observers.add(store.emplace(extras.storePath, files.stored, timestamp, note, charset));
    }
    SystemHookProcesses processes;
    std::optional<ScanHooks> hooks;
    if (!extras.onOpen.empty() || !extras.onClose.empty()) {
        observers.add(hooks.emplace(processes, clock, extras.onOpen, extras.onClose, note));
    }
    bool running = false;  // the run's start is in the log
    try {
        link.openLink(portSpecification(parsed.arguments.port));
        if (plan.squelch && !link.modemInputs().hasLines) {
            link.closeLink();
            output.tell("frg9600: " +
                        escapedForMessage(
                            parsed.arguments.port == 2 ? settings.ports.com2 : settings.ports.com1,
                            charset) +
                        " has no modem-status lines to carry the squelch; use '--squelch-line "
                        "none' to sweep without it\n");
            return 1;
        }
        // Keys only from a terminal that also shows the status line.
        std::optional<SingleKeys> keys;
        if (output.statusShown() && isatty(STDIN_FILENO) != 0) {
            keys.emplace(STDIN_FILENO);
        }
        std::function<void(std::string)> verbose;
        if (scan.verbose) {
            verbose = [&output](const std::string& line) { output.note(line); };
        }
        std::optional<SquelchWatch> watch;
        if (plan.squelch) {
            watch.emplace(link.watchModemInput(modemLineOf(scan.squelchLine)), scan.squelchLine,
                          verbose);
        } else {
            watch.emplace(nullptr, scan.squelchLine, nullptr);
        }
        LinkForScan scanLink(link, clock, scan.squelchLine, scan.squelchOpen, &*watch);
        PolledInput input(link, clock, keys, output, *watch);
        record.runStarted(plan, source);
        running = true;
        const ScanEnd end = runScan(plan, scanLink, input, clock, observers);
        keys.reset();
        record.runEnded();
        if (end == ScanEnd::AllLockedOut) {
            output.tell("frg9600: every channel is locked out\n");
        }
        link.closeLink();
        output.tell(record.summary());
        return 0;
    } catch (const ActivityNotWritten& failure) {
        link.closeLink();
        output.tell(record.summary());
        output.tell(failureErrorLine(failure) + "\n");
        return 1;
    } catch (const Failure& failure) {
        link.closeLink();
        // The run ends here, unless the log itself is what failed.
        try {
            if (running) {
                record.runEnded();
            }
        } catch (const Failure&) {
        }
        output.tell(failureErrorLine(failure) + "\n");
        return 1;
    } catch (const StopRequested& stop) {
        try {
            if (running) {
                record.runEnded();
            }
        } catch (const ActivityNotWritten& failure) {
            link.closeLink();
            output.tell(record.summary());
            output.tell(failureErrorLine(failure) + "\n");
            return 1;
        }
        link.closeLink();
        output.tell(record.summary());
        return stop.exitStatus();
    }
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
        toStandardError(settings.error);
        return 2;
    }
    if (const std::string error = squelchLineError(scan.squelchLine, settings.handshake);
        !error.empty()) {
        toStandardError("frg9600: " + error + "\nTry 'frg9600 --help'.\n");
        return 2;
    }
    const Charset charset = charsetOf(systemEnvironment);
    const ScanChannels channels = scanChannelsOf(*arguments.range, scan, charset, toStandardError);
    if (channels.status != 0) {
        return channels.status;
    }
    ScanPlan plan = scanPlanOf(*arguments.range, scan, channels);
    const ScanFiles files = addScanExtras(plan, *arguments.range, scan, charset, toStandardError);
    if (files.status != 0) {
        return files.status;
    }

    ActivityLog log;
    if (!log.open(scan.logPath, charset, toStandardError)) {
        return 1;
    }
    ScanOutput output(log.stream(), stderr, isatty(STDERR_FILENO) != 0, log.name(), [] {
        const std::optional<WindowSize> size = windowSizeOf(STDERR_FILENO);
        return size ? size->cols : 0;
    });
    return scanOnLink(parsed, settings, plan,
                      RunSource{scan.squelchLine, scan.listPath, channels.search}, files, charset,
                      output);
}

}  // namespace frg
