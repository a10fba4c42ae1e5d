/*
 * Starts a shell of bookkeeping around the user's two commands: opened and closed build the
 * environment and hand it to run, which starts a child and notes in running_ which option it
 * belongs to. reap looks ended children up there to tell a failure under the right option. It is
 * called from tick and before each start, so nothing here waits for a child. The failure flags and
 * the skip count are shared across periods to keep the messages few.
 */
#include "scanning/scan_hooks.h"

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "scanning/log_records.h"

namespace frg {
namespace {

constexpr Milliseconds kSkipTellInterval{60'000};
constexpr const char* kOption[] = {"--on-open", "--on-close"};

ChildProcesses::Variables channelVariables(const ScanChannel& channel, int period) {
    return {{"FRG9600_MHZ", fourDecimals(channel.channel.hz)},
            {"FRG9600_MODE", channel.channel.mode},
            {"FRG9600_NAME", channel.channel.name},
            {"FRG9600_PERIOD", std::to_string(period)}};
}

// "exited with status 3", "was ended by signal 9 (Killed)"; "" for a clean exit.
std::string failureOf(int status) {
    // WEXITSTATUS and WTERMSIG mean something only once WIFEXITED or WIFSIGNALED has said how the
    // child ended, hence the order of the tests.
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status) == 0
                   ? ""
                   : "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return "";
}

}  // namespace

ScanHooks::ScanHooks(HookProcesses& processes, Clock& clock, std::string onOpen,
                     std::string onClose, Tell tell)
    : processes_(processes),
      clock_(clock),
      commands_{std::move(onOpen), std::move(onClose)},
      tell_(std::move(tell)) {}

void ScanHooks::opened(const ScanChannel& channel, Clock::TimePoint) {
    // Counted even when there is no open command, so that the close command still gets the right
    // period number.
    ++periods_;
    run(kOpen, channel, channelVariables(channel, periods_));
}

void ScanHooks::closed(const ScanChannel& channel, Clock::TimePoint opened,
                       Clock::TimePoint closed) {
    // periods_ is not changed here: the close carries the number of the latest open, which relies
    // on one period closing before the next opens.
    ChildProcesses::Variables variables = channelVariables(channel, periods_);
    char seconds[32];
    // Converted to seconds as a double first, so the fraction survives: 2340 ms becomes "2.3".
    std::snprintf(
        seconds, sizeof seconds, "%.1f",
        std::chrono::duration_cast<std::chrono::duration<double>>(closed - opened).count());
    variables.emplace_back("FRG9600_SECONDS", seconds);
    run(kClose, channel, std::move(variables));
}

void ScanHooks::tick(Clock::TimePoint) {
    if (!running_.empty()) {
        reap();
    }
}

void ScanHooks::reap() {
    for (const ChildProcesses::Ended& ended : processes_.reap()) {
        const auto it = running_.find(ended.pid);
        if (it == running_.end()) {
            continue;
        }
        // Copied before the erase, which makes the iterator invalid.
        const Which which = it->second;
        running_.erase(it);
        // The flag is shared with a failed start in run, so each option gets one failure message
        // in all, whichever kind comes first.
        if (const std::string failure = failureOf(ended.status);
            !failure.empty() && !failureTold_[which]) {
            failureTold_[which] = true;
            tell_(std::string("frg9600: the ") + kOption[which] + " command " + failure +
                  " (told once)\n");
        }
    }
}

void ScanHooks::run(Which which, const ScanChannel& channel, ChildProcesses::Variables variables) {
    if (commands_[which].empty()) {
        return;
    }
    // Children that have ended are collected first, so that they don't count against the limit
    // below.
    reap();
    if (processes_.running() >= kMostHooks) {
        ++skipped_;
        const Clock::TimePoint now = clock_.now();
        // Skips at 0 s, 10 s and 70 s: the first is told at once and resets the count, the second
        // is only counted, and the third finds skipped_ at 2 and tells its own plus "1 more".
        if (!skipTold_ || now - *skipTold_ >= kSkipTellInterval) {
            tell_("frg9600: " + std::to_string(processes_.running()) + " commands still running: " +
                  kOption[which] + " for " + fourDecimals(channel.channel.hz) + " MHz skipped" +
                  (skipped_ > 1
                       ? ", and " + std::to_string(skipped_ - 1) + " more since this was last told"
                       : "") +
                  " (told at most once a minute)\n");
            skipTold_ = now;
            skipped_ = 0;
        }
        return;
    }
    const pid_t pid = processes_.start(commands_[which], variables);
    // A negative result is the negated errno, so -pid is what strerror needs; no child exists and
    // nothing goes into running_.
    if (pid < 0) {
        if (!failureTold_[which]) {
            failureTold_[which] = true;
            tell_(std::string("frg9600: the ") + kOption[which] +
                  " command cannot be started: " + std::strerror(-pid) + " (told once)\n");
        }
        return;
    }
    running_[pid] = which;
}

}  // namespace frg
