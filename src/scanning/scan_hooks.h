// The user's commands at each busy period's start and end (--on-open, --on-close).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/child_processes.h"
#include "scanning/scanner.h"

namespace frg {

// What the hooks need of the system: children started and reaped (ChildProcesses).
class HookProcesses {
  public:
    virtual ~HookProcesses() = default;
    // The child's id, or the system's error (errno) as a negative number.
    virtual pid_t start(const std::string& command, const ChildProcesses::Variables& variables) = 0;
    virtual std::vector<ChildProcesses::Ended> reap() = 0;
    virtual std::size_t running() const = 0;
};

class SystemHookProcesses final : public HookProcesses {
  public:
    pid_t start(const std::string& command, const ChildProcesses::Variables& variables) override {
        return children_.start(command, variables);
    }
    std::vector<ChildProcesses::Ended> reap() override { return children_.reap(); }
    std::size_t running() const override { return children_.running(); }

  private:
    ChildProcesses children_;
};

// Runs `onOpen` as a busy period opens and `onClose` as it closes (either may be empty: none),
// with FRG9600_MHZ (four decimals), FRG9600_MODE (the mode word), FRG9600_NAME (as the list
// names the channel), FRG9600_PERIOD (1 for the run's first period, the same at its open and
// its close) and, at the close, FRG9600_SECONDS (seconds open, one decimal, as in the log) in
// its environment, never in its text. It never waits for them: they are reaped after the
// scan's waits (tick). At most kMostHooks run at once; one more is skipped, and that is told
// at most once a minute. A command that cannot be started, or that exits with a status other
// than 0 or is ended by a signal, is told once for each of the two options, with the status.
// Every period the scan closes (also at its end) runs `onClose`.
class ScanHooks final : public ScanObserver {
  public:
    static constexpr std::size_t kMostHooks = 8;
    using Tell = std::function<void(const std::string& line)>;

    ScanHooks(HookProcesses& processes, Clock& clock, std::string onOpen, std::string onClose,
              Tell tell);

    void opened(const ScanChannel& channel, Clock::TimePoint at) override;
    void closed(const ScanChannel& channel, Clock::TimePoint opened,
                Clock::TimePoint closed) override;
    void tick(Clock::TimePoint now) override;

    // Reaps the hooks that have ended and tells a failure among them.
    void reap();

  private:
    enum Which { kOpen, kClose };
    void run(Which which, const ScanChannel& channel, ChildProcesses::Variables variables);

    HookProcesses& processes_;
    Clock& clock_;
    std::string commands_[2];
    Tell tell_;
    int periods_ = 0;
    std::map<pid_t, Which> running_;
    bool failureTold_[2] = {false, false};
    std::optional<Clock::TimePoint> skipTold_;
    std::size_t skipped_ = 0;  // since the last time that was told
};

}  // namespace frg
