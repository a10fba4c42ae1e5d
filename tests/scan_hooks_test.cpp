// The hooks of a busy period (--on-open, --on-close): in memory on the manual clock, then the
// children the system starts.
#include "scanning/scan_hooks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/child_processes.h"
#include "doubles/manual_clock.h"

namespace frg {
namespace {

using Variables = ChildProcesses::Variables;

// Children that start as told and end when the test says.
class FakeProcesses final : public HookProcesses {
  public:
    // Keeps the contract the hooks rely on: a pid above zero, or the error number negated. A
    // refused start is not recorded and uses up no pid.
    pid_t start(const std::string& command, const Variables& variables) override {
        if (refuse != 0) {
            return -refuse;
        }
        started.push_back({command, variables});
        // Pids count up from 100 in order of starting; end() depends on that to find a child by
        // its index.
        const pid_t pid = next++;
        alive.push_back(pid);
        return pid;
    }
    std::vector<ChildProcesses::Ended> reap() override {
        ++reaps;
        std::vector<ChildProcesses::Ended> out;
        // Swapping empties the queue, so an ending is handed out once.
        out.swap(ended);
        return out;
    }
    std::size_t running() const override { return alive.size(); }

    // The child started `index`-th ends with the wait status `status`.
    void end(std::size_t index, int status) {
        const pid_t pid = 100 + static_cast<pid_t>(index);
        // The child stops counting as running at once, before a reap has fetched its status.
        std::erase(alive, pid);
        ended.push_back({pid, status});
    }

    struct Start {
        std::string command;
        Variables variables;
    };
    // Grows and never shrinks, so an index into it stays good after the child has ended.
    std::vector<Start> started;
    std::vector<pid_t> alive;
    std::vector<ChildProcesses::Ended> ended;
    int refuse = 0;
    int reaps = 0;

  private:
    pid_t next = 100;
};

// A wait status keeps the exit code in its second byte and a signal's number in the low bits. Code
// 3 is thus 768, while a bare SIGKILL reads as killed by signal 9.
constexpr int exitStatus(int code) {
    return code << 8;
}

const ScanChannel kRepeater{{145'512'500, "fm-narrow", false, "Repeater input", 2},
                            ReceiverMode::FmNarrow};
const ScanChannel kAir{{118'100'000, "am-wide", false, "", 3}, ReceiverMode::AmWide};

struct HooksInMemory : ::testing::Test {
    ManualClock clock;
    FakeProcesses processes;
    std::vector<std::string> told;
    // Declared last, because it uses the processes, the clock and the list above, which must exist
    // before it and outlive it.
    ScanHooks hooks{processes, clock, "on open", "on close",
                    [this](const std::string& line) { told.push_back(line); }};

    // Counts from the clock's zero point and leaves the manual clock where it is: a period's
    // length comes from the times passed in.
    Clock::TimePoint at(long long ms) const { return Clock::TimePoint{} + Milliseconds(ms); }
};

// A close repeats its opening's variables and adds the seconds, cut to tenths: 12'345 ms gives
// "12.3" and 40 ms gives "0.0". Frequencies in Hz become MHz with four decimals. A channel without
// a name still sets the variable, to an empty text, so that a command does not see an older value.
TEST_F(HooksInMemory, EachPeriodOpensAndClosesWithItsChannelInTheEnvironment) {
    hooks.opened(kRepeater, at(0));
    hooks.closed(kRepeater, at(0), at(12'345));
    hooks.opened(kAir, at(20'000));
    hooks.closed(kAir, at(20'000), at(20'040));
    ASSERT_EQ(processes.started.size(), 4u);
    EXPECT_EQ(processes.started[0].command, "on open");
    EXPECT_EQ(processes.started[0].variables, (Variables{{"FRG9600_MHZ", "145.5125"},
                                                         {"FRG9600_MODE", "fm-narrow"},
                                                         {"FRG9600_NAME", "Repeater input"},
                                                         {"FRG9600_PERIOD", "1"}}));
    EXPECT_EQ(processes.started[1].command, "on close");
    EXPECT_EQ(processes.started[1].variables, (Variables{{"FRG9600_MHZ", "145.5125"},
                                                         {"FRG9600_MODE", "fm-narrow"},
                                                         {"FRG9600_NAME", "Repeater input"},
                                                         {"FRG9600_PERIOD", "1"},
                                                         {"FRG9600_SECONDS", "12.3"}}));
    EXPECT_EQ(processes.started[3].variables, (Variables{{"FRG9600_MHZ", "118.1000"},
                                                         {"FRG9600_MODE", "am-wide"},
                                                         {"FRG9600_NAME", ""},
                                                         {"FRG9600_PERIOD", "2"},
                                                         {"FRG9600_SECONDS", "0.0"}}));
    EXPECT_TRUE(told.empty());
}

TEST_F(HooksInMemory, OnlyTheOptionsGivenRun) {
    // The opening starts no child here but still counts as a period, so the close carries number
    // 1.
    ScanHooks closeOnly(processes, clock, "", "on close", [](const std::string&) {});
    closeOnly.opened(kAir, at(0));
    closeOnly.closed(kAir, at(0), at(1000));
    ASSERT_EQ(processes.started.size(), 1u);
    EXPECT_EQ(processes.started[0].command, "on close");
    EXPECT_EQ(processes.started[0].variables[3],
              (std::pair<std::string, std::string>{"FRG9600_PERIOD", "1"}));
}

TEST_F(HooksInMemory, AFailingHookIsToldOnceWithItsStatusForEachOption) {
    for (int i = 0; i < 3; ++i) {
        hooks.opened(kAir, at(i * 1000));
        hooks.closed(kAir, at(i * 1000), at(i * 1000 + 500));
    }
    // Every one fails: the open with 3, the close killed.
    for (std::size_t i = 0; i < 6; ++i) {
        // Openings and closings alternate in the order of starting, so even indexes are openings
        // and odd ones closings.
        processes.end(i, i % 2 == 0 ? exitStatus(3) : SIGKILL);
        hooks.tick(clock.now());
    }
    EXPECT_EQ(told, (std::vector<std::string>{
                        "frg9600: the --on-open command exited with status 3 (told once)\n",
                        "frg9600: the --on-close command was ended by signal 9 (Killed) (told "
                        "once)\n",
                    }));
    // A clean exit is no news.
    told.clear();
    // Has a memory of its own for what was told, but shares the fake processes. Six children are
    // already recorded there, so its child has index 6.
    ScanHooks fresh(processes, clock, "on open", "",
                    [this](const std::string& l) { told.push_back(l); });
    fresh.opened(kAir, at(0));
    processes.end(6, exitStatus(0));
    fresh.tick(clock.now());
    EXPECT_TRUE(told.empty());
}

TEST_F(HooksInMemory, ACommandThatCannotStartIsToldOnce) {
    processes.refuse = EAGAIN;
    // The start returns -EAGAIN. The second refusal adds no line, though it comes from another
    // opening.
    hooks.opened(kAir, at(0));
    hooks.opened(kAir, at(10));
    EXPECT_EQ(told,
              (std::vector<std::string>{"frg9600: the --on-open command cannot be started: " +
                                        std::string(std::strerror(EAGAIN)) + " (told once)\n"}));
}

TEST_F(HooksInMemory, AtMostEightAtOnceTheRestSkippedAndThatToldOnceAMinute) {
    // Hooks that never end.
    for (int i = 0; i < 4; ++i) {
        hooks.opened(kRepeater, clock.now());
        hooks.closed(kRepeater, clock.now(), clock.now() + Milliseconds(100));
    }
    EXPECT_EQ(processes.running(), 8u);
    EXPECT_TRUE(told.empty());
    // The ninth command is skipped and told at 0 s. The two at 30 s fall within the minute and are
    // just counted. The one at 60 s is told again, with those two as "2 more".
    hooks.opened(kAir, clock.now());
    clock.advance(Milliseconds(30'000));
    hooks.closed(kAir, clock.now(), clock.now());
    hooks.opened(kAir, clock.now());
    EXPECT_EQ(processes.started.size(), 8u);
    EXPECT_EQ(told, (std::vector<std::string>{
                        "frg9600: 8 commands still running: --on-open for 118.1000 MHz skipped "
                        "(told at most once a minute)\n"}));
    clock.advance(Milliseconds(30'000));
    hooks.closed(kAir, clock.now(), clock.now());
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1],
              "frg9600: 8 commands still running: --on-close for 118.1000 MHz skipped, and 2 more "
              "since this was last told (told at most once a minute)\n");
    // One ends: the next runs.
    processes.end(0, exitStatus(0));
    // Skipped openings count as periods too: four on the repeater and two on the air channel came
    // before, so this is the seventh.
    hooks.opened(kRepeater, clock.now());
    EXPECT_EQ(processes.started.size(), 9u);
    EXPECT_EQ(processes.started.back().variables[3],
              (std::pair<std::string, std::string>{"FRG9600_PERIOD", "7"}));
}

TEST_F(HooksInMemory, TicksReapOnlyWhileHooksRun) {
    hooks.tick(clock.now());
    EXPECT_EQ(processes.reaps, 0);
    hooks.opened(kAir, at(0));
    // Read after the opening, which may reap on its own account; the tick alone must add one.
    const int before = processes.reaps;
    hooks.tick(clock.now());
    EXPECT_EQ(processes.reaps, before + 1);
}

// The system's children, for real.
struct RealChildren : ::testing::Test {
    std::string dir = [] {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X's.
        char name[] = "/tmp/frg9600-hooks-XXXXXX";
        return std::string(mkdtemp(name));
    }();
    ChildProcesses children;
    std::vector<pid_t> toEnd;

    // ChildProcesses does not end its children, so the test kills what it left running. The
    // waitpid then clears the dead child, which would otherwise stay as a zombie.
    ~RealChildren() override {
        for (const pid_t pid : toEnd) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    // Reaps until `pid` has ended, for at most 10 s: its wait status.
    std::optional<int> endOf(pid_t pid) { return endOf(pid, children); }
    std::optional<int> endOf(pid_t pid, ChildProcesses& of) {
        // A thousand tries 10 ms apart. Endings of other children met on the way are dropped, so
        // wait for one pid at a time.
        for (int i = 0; i < 1000; ++i) {
            for (const ChildProcesses::Ended& e : of.reap()) {
                if (e.pid == pid) {
                    return e.status;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    // A file that is missing reads as empty text, so a command that never wrote it fails the
    // comparison.
    std::string contents(const std::string& name) const {
        std::ifstream in(dir + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(RealChildren, TheCommandRunsThroughTheShellWithItsVariablesAndNothingElseOfOurs) {
    // A descriptor the program forgot to make close-on-exec, where the shell puts none of its
    // own.
    const int opened = ::open("/dev/zero", O_RDONLY);
    // 0, 1 and 2 are the standard streams; a lower number would mean one of them was closed.
    ASSERT_GE(opened, 3);
    // dup2 leaves the copy without close-on-exec, so 47 would pass into the child unless the start
    // closes it.
    const int leaky = ::dup2(opened, 47);
    ::close(opened);
    ASSERT_EQ(leaky, 47);
    // The hook's own value must win over one of the same name that the program already has.
    setenv("FRG9600_NAME", "from before", 1);
    // $$ stays the shell's pid even inside $(...), so readlink looks at the shell's descriptors
    // and not at those of the substitution. The grep stands after a semicolon and runs even if a
    // step before it fails. The odd exit code 4 shows that the shell ran to the end.
    const std::string command = "cd '" + dir +
                                "' && printf '%s|%s|%s\\n' \"$FRG9600_MHZ\" \"$FRG9600_NAME\" "
                                "\"$HOME\" > env && fds=$(for n in 0 1 2 " +
                                std::to_string(leaky) +
                                "; do readlink /proc/$$/fd/$n || echo none; done) && "
                                "echo \"$fds\" > fds; "
                                "grep SigBlk /proc/self/status > mask; exit 4";
    // The signals the program blocks outside its waits.
    sigset_t blocked;
    sigset_t before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGCHLD);
    // A child inherits the signal mask through fork and exec, so the signals are blocked just
    // around the start and the old mask is put back right after.
    sigprocmask(SIG_BLOCK, &blocked, &before);
    // The name holds quotes, a command substitution and backquotes. If it were pasted into the
    // command's text the shell would act on it; as a variable it arrives unchanged.
    const pid_t pid = children.start(
        command, {{"FRG9600_MHZ", "145.5125"}, {"FRG9600_NAME", "it's \"$(rm -rf /)\" `x`"}});
    sigprocmask(SIG_SETMASK, &before, nullptr);
    ::close(leaky);
    unsetenv("FRG9600_NAME");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(children.running(), 1u);
    const std::optional<int> status = endOf(pid);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 4);
    EXPECT_EQ(children.running(), 0u);
    // The variables reach it as they are, never as text of the command; the program's own
    // environment too.
    EXPECT_EQ(contents("env"),
              std::string("145.5125|it's \"$(rm -rf /)\" `x`|") + std::getenv("HOME") + "\n");
    // The three standard streams lead to /dev/null, and "none" for 47 says that it was closed.
    EXPECT_EQ(contents("fds"), "/dev/null\n/dev/null\n/dev/null\nnone\n");
    EXPECT_EQ(contents("mask"), "SigBlk:\t0000000000000000\n");
}

// The shell clears its own signal mask as it starts (dash does), so what its commands show says
// nothing of the spawn's: a program that keeps the mask it was started with shows that.
TEST_F(RealChildren, TheChildStartsWithNoSignalBlocked) {
    const std::string python = "/usr/bin/python3";
    if (::access(python.c_str(), X_OK) != 0) {
        GTEST_SKIP() << python << " is missing";
    }
    // Runs the command text with Python in place of the shell, which is why the command below is a
    // Python program.
    ChildProcesses keeping(python);
    sigset_t blocked;
    sigset_t before;
    sigemptyset(&blocked);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) {
        sigaddset(&blocked, signal);
    }
    sigprocmask(SIG_BLOCK, &blocked, &before);
    const pid_t pid =
        keeping.start("open('" + dir +
                          "/mask', 'w').write(''.join(line for line in open('/proc/self/status') "
                          "if line.startswith('SigBlk')))",
                      {});
    sigprocmask(SIG_SETMASK, &before, nullptr);
    ASSERT_GT(pid, 0);
    // Must ask the object that started the child: the fixture's own `children` does not know this
    // pid.
    const std::optional<int> status = endOf(pid, keeping);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(contents("mask"), "SigBlk:\t0000000000000000\n");
}

TEST_F(RealChildren, NeverWaitedForAndLeftAloneAtTheEnd) {
    pid_t pid = 0;
    {
        ChildProcesses own;
        // With exec the sleep takes over the shell's process, so this pid is the sleep itself and
        // killing it leaves nothing behind.
        pid = own.start("exec sleep 600", {});
        ASSERT_GT(pid, 0);
        toEnd.push_back(pid);
        // Comes back at once with nothing, since a reap does not wait for a child that still runs.
        EXPECT_TRUE(own.reap().empty());
        EXPECT_EQ(own.running(), 1u);
    }
    // Still running once its owner has gone.
    EXPECT_EQ(kill(pid, 0), 0);
    // Signal 0 also reaches a zombie, so the check above is not enough. A return of 0 here says
    // that the child exists and has not ended.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);
}

}  // namespace
}  // namespace frg
