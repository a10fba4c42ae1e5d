// Measures the real frg9600 as a user runs it, beside the stand-ins a user would otherwise
// use (bench/), each pair in the same run, and writes the figures to the file it is given
// (docs/performance.md). A measurement, not a test: no figure fails anything.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "figures.h"
#include "harness.h"
#include "link/commands.h"
#include "link/modes.h"
#include "link/receiver_link.h"
#include "process_stats.h"

namespace {

using namespace bench;
using frg::e2e::Finished;
using frg::e2e::ProgramRun;
using frg::e2e::runToEnd;
using frg::e2e::SerialFarEnd;
using frg::e2e::SimulatorRun;
using frg::e2e::TemporaryDirectory;
using Environment = std::map<std::string, std::string>;
using std::chrono::milliseconds;
using std::chrono::seconds;

// One command's line time at 4800 baud 8N2: 5 bytes of 11 bits.
const double kCommandMs =
    std::chrono::duration<double, std::milli>(frg::ReceiverLink::lineTime(5)).count();

std::string spreadText(const Spread& s, const char* fmt) {
    return format(fmt, s.min) + " / " + format(fmt, s.median) + " / " + format(fmt, s.max);
}

struct Row {
    std::string figure;
    std::string measured;
    std::string goal;
    std::string met;  // "yes", "no" or "-"
};

std::string met(bool yes) {
    return yes ? "yes" : "no";
}

// Keys that cycle through the six modes, so that each label differs from the one before.
std::string modeKeys(std::size_t count) {
    std::string keys;
    for (std::size_t i = 0; i < count; ++i) {
        keys += static_cast<char>(frg::kModes[i % frg::kModes.size()].key - 'A' + 'a');
    }
    return keys;
}

std::string sendLines(std::size_t count) {
    std::string lines;
    for (std::size_t i = 0; i < count; ++i) {
        lines += i % 2 == 0 ? "mode usb\n" : "mode lsb\n";
    }
    return lines;
}

// The line at 4800 baud with its queue counted as a UART's driver counts it.
struct PacedLine {
    TemporaryDirectory dir;
    std::string line = dir.path() + "/com1";
    std::string count = dir.path() + "/taken";
    SimulatorRun receiver{{"--link", line, "--baud", "4800", "--count-file", count}};
    PacedLine() { receiver.waitForOutput("4800 baud"); }
    Environment environment() const {
        return {{"FRG9600_COM1", line},
                {"LD_PRELOAD", FRG9600_UART_QUEUE},
                {"FRG9600_UART_LINE", line},
                {"FRG9600_UART_COUNT_FILE", count}};
    }
};

// Reads a simulator's report while it lives, so that a long run's report never holds the
// simulator up while the bench waits for a program to end. Nothing else may read the report
// meanwhile.
class Drained {
  public:
    explicit Drained(SimulatorRun& simulator)
        : reader_([this, &simulator] {
              while (!done_) {
                  simulator.output();
                  std::this_thread::sleep_for(milliseconds(2));
              }
          }) {}
    ~Drained() {
        done_ = true;
        reader_.join();
    }
    Drained(const Drained&) = delete;
    Drained& operator=(const Drained&) = delete;

  private:
    std::atomic<bool> done_{false};
    std::thread reader_;
};

// The commands a simulator has reported so far.
std::vector<std::string> commandsOf(SimulatorRun& simulator) {
    return commandLines(simulator.output());
}

bool waitForCommands(SimulatorRun& simulator, std::size_t count, milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (commandsOf(simulator).size() < count) {
        if (Clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

// The program (or `command` in its place) on a terminal of 80 x 25, its output timed rather
// than emulated.
ProgramRun::Options onTerminal(const Environment& environment,
                               std::vector<std::string> command = {}) {
    ProgramRun::Options options;
    options.term = "xterm-256color";
    options.environment = environment;
    options.command = std::move(command);
    options.emulateScreen = false;
    return options;
}

bool waitForOutput(ProgramRun& run, std::string_view text, milliseconds limit) {
    return run.waitFor([&] { return run.output().find(text) != std::string::npos; }, limit);
}

// Takes the program on a terminal to the control screen of range 1, by its output alone.
bool toTheControlScreen(ProgramRun& run) {
    if (!waitForOutput(run, "WHICH COM", seconds(10))) {
        return false;
    }
    run.send("11");
    return waitForOutput(run, "{Q} Quit", seconds(10));
}

struct LineRate {
    std::vector<double> sendRatio;  // 1000 commands through send, against the line's time
    std::vector<double> keysRatio;  // 1000 typed-ahead keys
    std::vector<double> stallMs;    // the longest time without a screen update meanwhile
    bool exact = true;
};

LineRate measureLineRate(int runs, std::size_t commands) {
    LineRate r;
    const double ideal = static_cast<double>(commands) * kCommandMs;
    for (int run = 0; run < runs; ++run) {
        {
            PacedLine paced;
            const auto start = Clock::now();
            std::optional<Drained> drained(paced.receiver);
            const Finished f =
                runToEnd({frg::e2e::programPath(), "send", "--port", "1", "--range", "1"},
                         sendLines(commands), paced.environment());
            drained.reset();
            r.exact = r.exact && f.status == 0 &&
                      waitForCommands(paced.receiver, commands, seconds(5)) &&
                      commandsOf(paced.receiver).size() == commands;
            const std::vector<std::string> sent = commandsOf(paced.receiver);
            if (const auto last = sent.empty() ? std::nullopt : stampOf(sent.back())) {
                r.sendRatio.push_back(millisecondsBetween(start, *last) / ideal);
            }
        }
        {
            PacedLine paced;
            ProgramRun screen(onTerminal(paced.environment()));
            if (!toTheControlScreen(screen)) {
                r.exact = false;
                continue;
            }
            const std::size_t readsBefore = screen.outputTimes().size();
            const auto start = Clock::now();
            screen.send(modeKeys(commands));
            const auto end = Clock::now() + seconds(30);
            while (commandsOf(paced.receiver).size() < commands && Clock::now() < end) {
                screen.pump(milliseconds(1));
            }
            const std::vector<std::string> sent = commandsOf(paced.receiver);
            r.exact = r.exact && sent.size() == commands;
            const auto last = sent.empty() ? std::nullopt : stampOf(sent.back());
            if (!last) {
                r.exact = false;
                continue;
            }
            r.keysRatio.push_back(millisecondsBetween(start, *last) / ideal);
            // The screen while keys wait for the queue: from the keys until the last command
            // entered the queue, when the command 512 bytes ahead of it left the line. (After
            // that only the clock line has anything to show.)
            const std::size_t queued = frg::ReceiverLink::kQueueBytes / 5;
            const auto lastEntered =
                commands > queued ? stampOf(sent.at(commands - queued - 1)) : std::nullopt;
            double longest = 0;
            Clock::time_point previous = start;
            for (std::size_t i = readsBefore; lastEntered && i < screen.outputTimes().size(); ++i) {
                const Clock::time_point at = screen.outputTimes()[i];
                if (at > *lastEntered) {
                    break;
                }
                longest = std::max(longest, millisecondsBetween(previous, at));
                previous = at;
            }
            r.stallMs.push_back(longest);
            screen.send("q");
            r.exact = r.exact && screen.waitExit(seconds(10)) == 0;
        }
    }
    return r;
}

struct Costs {
    std::vector<double> oneCommandRatio;  // send of one command against stty + printf, wall
    std::vector<double> sendMs;
    std::vector<double> shellMs;
    std::vector<double> cpuRatio;  // 10,000 commands, --no-handshake, against pyserial
    std::vector<double> sendCpuMs;
    std::vector<double> pyserialCpuMs;
    bool ok = true;
};

Costs measureCosts(int oneCommandPairs, int cpuPairs, std::size_t cpuCommands) {
    Costs c;
    TemporaryDirectory dir;
    const std::string line = dir.path() + "/com1";
    SimulatorRun receiver({"--link", line});
    receiver.waitForOutput("receiver on");
    const Environment environment = {{"FRG9600_COM1", line}};
    const std::string program = frg::e2e::programPath();
    std::size_t expected = 0;
    std::optional<Drained> drained(receiver);
    for (int i = 0; i < oneCommandPairs; ++i) {
        const Finished ours = runToEnd(
            {program, "send", "--port", "1", "--range", "1", "mode", "usb"}, {}, environment);
        const Finished shell = runToEnd({"/bin/sh", FRG9600_BENCH_DIR "/stty_printf.sh", line});
        expected += 2;
        c.ok = c.ok && ours.status == 0 && shell.status == 0;
        c.sendMs.push_back(ours.wallMs);
        c.shellMs.push_back(shell.wallMs);
        c.oneCommandRatio.push_back(ours.wallMs / shell.wallMs);
    }
    const std::string lines = sendLines(cpuCommands);
    for (int i = 0; i < cpuPairs; ++i) {
        const Finished ours = runToEnd(
            {program, "--no-handshake", "send", "--port", "1", "--range", "1"}, lines, environment);
        const Finished python = runToEnd({"/usr/bin/python3", FRG9600_BENCH_DIR "/pyserial_send.py",
                                          line, std::to_string(cpuCommands)});
        expected += 2 * cpuCommands;
        c.ok = c.ok && ours.status == 0 && python.status == 0;
        c.sendCpuMs.push_back(ours.cpuMs);
        c.pyserialCpuMs.push_back(python.cpuMs);
        c.cpuRatio.push_back(ours.cpuMs / python.cpuMs);
    }
    drained.reset();
    c.ok = c.ok && waitForCommands(receiver, expected, seconds(20)) &&
           commandsOf(receiver).size() == expected;
    return c;
}

struct KeyToByte {
    std::vector<double> programMs;
    std::vector<double> relayMs;
    // The key to the write that handed over the command's fifth byte: where a UART's driver has
    // the whole command (each logged by the line's preload as it returned).
    std::vector<double> programWrittenMs;
    std::vector<double> relayWrittenMs;
    std::vector<double> writtenRatio;  // per block of samples
    std::vector<double> p50Ratio;      // per block of samples
    double idleCpuPercent = 0;
    double idleBytesPerSecond = 0;
    double startMs = 0;
    long peakKiB = 0;
    long privateKiB = 0;
    // Processor time a key over the timed blocks, in microseconds: the program's own and the
    // relay's, each from /proc/PID/schedstat (a figure the machine's load moves far less than
    // the latency).
    double programCpuUs = 0;
    double relayCpuUs = 0;
    bool ok = true;
};

// Waits until `line` holds `count` bytes, keeping both terminals read.
bool waitForBytes(SerialFarEnd& line, std::size_t count, ProgramRun& a, ProgramRun& b) {
    const auto end = Clock::now() + seconds(5);
    while (line.bytes().size() < count) {
        if (Clock::now() >= end) {
            return false;
        }
        pollfd fds[3] = {{line.fd(), POLLIN, 0}, {a.fd(), POLLIN, 0}, {b.fd(), POLLIN, 0}};
        poll(fds, 3, 50);
        if ((fds[1].revents & POLLIN) != 0) {
            a.pump(milliseconds(0));
        }
        if ((fds[2].revents & POLLIN) != 0) {
            b.pump(milliseconds(0));
        }
    }
    return true;
}

// One key to `to`, then until its five bytes have arrived on `line`; the time it took. Only the
// line is watched while the time runs, so that the screen's update after the command (which a
// receiver does not wait for) does not wake the bench first; both terminals are read after it.
// Where `log` keeps the line's writes, `written` gets the time to the write of the fifth byte.
double keyToFifthByte(ProgramRun& to, const char* key, SerialFarEnd& line, ProgramRun& other,
                      bool& ok, const WriteLog* log = nullptr, double* written = nullptr) {
    const std::size_t have = line.bytes().size();
    const std::uint64_t logged = log != nullptr ? log->bytes() : 0;
    const auto start = Clock::now();
    to.send(key);
    const auto end = start + seconds(5);
    while (line.bytes().size() < have + 5 && Clock::now() < end) {
        pollfd far{line.fd(), POLLIN, 0};
        poll(&far, 1, 50);
    }
    const double ms = millisecondsBetween(start, Clock::now());
    if (log != nullptr && written != nullptr) {
        *written = log->msUntilBytes(logged + 5, start);
    }
    ok = waitForBytes(line, have + 5, to, other) && ok;
    to.pump(milliseconds(0));
    other.pump(milliseconds(0));
    return ms;
}

// The system calls a program on a terminal makes, from `strace -f` started with it (so that
// it needs no right to attach to another process), one line each: `start` runs it to where the
// keys begin, `work` types them. Only the calls from the wake-up for the first key (the last
// wait before its read) to the last key's command on the line are kept. Nothing where strace
// is missing or cannot trace.
std::vector<std::string> traceKeys(std::vector<std::string> command, const Environment& environment,
                                   const char* firstKey,
                                   const std::function<bool(ProgramRun&)>& start,
                                   const std::function<void(ProgramRun&)>& work) {
    TemporaryDirectory dir;
    const std::string file = dir.path() + "/trace";
    command.insert(command.begin(), {"/usr/bin/strace", "-f", "-qq", "-o", file});
    if (access(command[0].c_str(), X_OK) != 0) {
        return {};
    }
    {
        ProgramRun run(onTerminal(environment, command));
        if (!start(run)) {
            return {};
        }
        work(run);
        run.send("q");
        if (run.waitExit(seconds(10)) != 0) {
            return {};
        }
    }
    std::vector<std::string> calls;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.find("--- ") == std::string::npos && line.find("+++ ") == std::string::npos) {
            calls.push_back(line);
        }
    }
    const std::string firstRead = std::string("read(0, \"") + firstKey + "\"";
    const auto first = std::find_if(calls.begin(), calls.end(), [&](const std::string& c) {
        return c.find(firstRead) != std::string::npos;
    });
    const auto quit = std::find_if(first, calls.end(), [](const std::string& c) {
        return c.find("read(0, \"q\"") != std::string::npos;
    });
    // Back to the wait that woke for that key, where the program waits before it reads (the
    // relay's read is its wait).
    auto from = first;
    for (auto back = first; back != calls.begin() && first - back < 8;) {
        --back;
        if (back->find("poll(") != std::string::npos) {
            from = back;
            break;
        }
    }
    auto to = quit;
    while (to != from && (to - 1)->find(", 5)") == std::string::npos) {
        --to;
    }
    return first == calls.end() ? std::vector<std::string>{} : std::vector<std::string>(from, to);
}

// The system calls from each wake-up for a key (a wait ending with the terminal readable, or
// the read of the key for the relay) to its command's write to the line, that write counted.
std::vector<double> wakeUpToWire(const std::vector<std::string>& calls) {
    std::vector<double> counts;
    std::optional<int> since;
    for (const std::string& call : calls) {
        if (since) {
            ++*since;
            // A write of five bytes to another descriptor than the terminal's: the command.
            const std::size_t result = call.rfind('=');
            if (call.find("write(") != std::string::npos &&
                call.find("write(1,") == std::string::npos &&
                call.find(", 5)") != std::string::npos && result != std::string::npos &&
                call.substr(result) == "= 5") {
                counts.push_back(*since);
                since.reset();
            }
            continue;
        }
        if ((call.find("poll(") != std::string::npos &&
             call.find("[{fd=0, revents=POLLIN}") != std::string::npos) ||
            call.find("read(0, ") != std::string::npos) {
            since = 0;
        }
    }
    return counts;
}

struct SystemCalls {
    double programPerKey = -1;  // all of them, over the keys
    double relayPerKey = -1;
    double programToWire = -1;  // median from the wake-up to the wire write
    double relayToWire = -1;
};

KeyToByte measureKeys(int blocks, int samplesPerBlock, milliseconds idle, int tracedKeys,
                      SystemCalls& calls) {
    KeyToByte k;
    SerialFarEnd programLine;
    SerialFarEnd relayLine;
    const WriteLog programLog(FRG9600_UART_QUEUE);
    const WriteLog relayLog(FRG9600_UART_QUEUE);
    Environment programEnvironment = programLog.environment(programLine.path());
    programEnvironment["FRG9600_COM1"] = programLine.path();
    const auto launched = Clock::now();
    ProgramRun program(onTerminal(programEnvironment));
    if (!waitForOutput(program, "WHICH COM", seconds(10))) {
        k.ok = false;
        return k;
    }
    k.startMs = millisecondsBetween(launched, Clock::now());
    program.send("11");
    ProgramRun relay(
        onTerminal(relayLog.environment(relayLine.path()), {FRG9600_KEY_RELAY, relayLine.path()}));
    if (!waitForOutput(program, "{Q} Quit", seconds(10))) {
        k.ok = false;
        return k;
    }
    // The idle control screen.
    program.waitFor([] { return false; }, milliseconds(1000));
    const long long cpuBefore = frg::e2e::cpuNanoseconds(program.pid());
    const std::size_t outputBefore = program.output().size();
    const auto idleStart = Clock::now();
    program.waitFor([] { return false; }, idle);
    const double idleSeconds = millisecondsBetween(idleStart, Clock::now()) / 1000.0;
    k.idleCpuPercent = static_cast<double>(frg::e2e::cpuNanoseconds(program.pid()) - cpuBefore) /
                       1e9 / idleSeconds * 100.0;
    k.idleBytesPerSecond =
        static_cast<double>(program.output().size() - outputBefore) / idleSeconds;

    // Key to fifth byte, the program and the relay in turn, so that both see the same load.
    const long long programCpu = frg::e2e::cpuNanoseconds(program.pid());
    const long long relayCpu = frg::e2e::cpuNanoseconds(relay.pid());
    for (int block = 0; block < blocks; ++block) {
        std::vector<double> ours;
        std::vector<double> relays;
        std::vector<double> oursWritten;
        std::vector<double> relaysWritten;
        for (int i = 0; i < samplesPerBlock; ++i) {
            double written = -1;
            ours.push_back(keyToFifthByte(program, i % 2 == 0 ? "u" : "l", programLine, relay, k.ok,
                                          &programLog, &written));
            oursWritten.push_back(written);
            relays.push_back(
                keyToFifthByte(relay, "x", relayLine, program, k.ok, &relayLog, &written));
            relaysWritten.push_back(written);
        }
        k.p50Ratio.push_back(percentile(ours, 0.5) / percentile(relays, 0.5));
        k.writtenRatio.push_back(percentile(oursWritten, 0.5) / percentile(relaysWritten, 0.5));
        k.programWrittenMs.insert(k.programWrittenMs.end(), oursWritten.begin(), oursWritten.end());
        k.relayWrittenMs.insert(k.relayWrittenMs.end(), relaysWritten.begin(), relaysWritten.end());
        k.programMs.insert(k.programMs.end(), ours.begin(), ours.end());
        k.relayMs.insert(k.relayMs.end(), relays.begin(), relays.end());
    }
    const double keys = std::max(1, blocks * samplesPerBlock);
    k.programCpuUs =
        static_cast<double>(frg::e2e::cpuNanoseconds(program.pid()) - programCpu) / 1e3 / keys;
    k.relayCpuUs =
        static_cast<double>(frg::e2e::cpuNanoseconds(relay.pid()) - relayCpu) / 1e3 / keys;
    // The system calls a key costs, each under strace in a run of its own (no time is taken
    // there), keys a few milliseconds apart as typed, each its own wake-up.
    const auto typeKeys = [tracedKeys](ProgramRun& run, SerialFarEnd& line, bool ours) {
        bool typed = true;
        for (int i = 0; i < tracedKeys; ++i) {
            keyToFifthByte(run, ours ? (i % 2 == 0 ? "u" : "l") : "x", line, run, typed);
            run.waitFor([] { return false; }, milliseconds(5));
        }
    };
    SerialFarEnd tracedLine;
    const std::vector<std::string> programCalls = traceKeys(
        {frg::e2e::programPath()}, {{"FRG9600_COM1", tracedLine.path()}}, "u",
        [](ProgramRun& run) { return toTheControlScreen(run); },
        [&](ProgramRun& run) { typeKeys(run, tracedLine, true); });
    const std::vector<std::string> relayCalls = traceKeys(
        {FRG9600_KEY_RELAY, tracedLine.path()}, {}, "x",
        [](ProgramRun& run) {
            run.pump(milliseconds(200));  // the relay has set its terminal up
            return true;
        },
        [&](ProgramRun& run) { typeKeys(run, tracedLine, false); });
    if (!programCalls.empty() && !relayCalls.empty() && tracedKeys > 0) {
        calls.programPerKey = static_cast<double>(programCalls.size()) / tracedKeys;
        calls.relayPerKey = static_cast<double>(relayCalls.size()) / tracedKeys;
        calls.programToWire = percentile(wakeUpToWire(programCalls), 0.5);
        calls.relayToWire = percentile(wakeUpToWire(relayCalls), 0.5);
    }
    k.peakKiB = frg::e2e::peakResidentKiB(program.pid());
    k.privateKiB = frg::e2e::privateKiB(program.pid());
    program.send("q");
    relay.send("q");
    k.ok = k.ok && program.waitExit(seconds(10)) == 0 && relay.waitExit(seconds(10)) == 0;
    return k;
}

// `--keys`: the key to the fifth byte alone, its figures on standard output and nothing
// written, so that one try of a change to the key's way takes seconds. FRG9600_TEST_PROGRAM
// names another build of the program to measure (an older one, to compare in turn).
int measureKeysAlone() {
    const double loadBefore = loadAverage();
    SystemCalls calls;
    const KeyToByte keys = measureKeys(3, 100, milliseconds(200), 20, calls);
    const Spread ratio = spreadOf(keys.p50Ratio);
    std::printf(
        "key to fifth byte p50 against the relay: %s (min / median / max of %zu blocks)\n"
        "p50 the program / the relay: %.3f / %.3f ms\n"
        "processor time a key: %.0f / %.0f us\n"
        "system calls from the wake-up to the wire write: %.0f (%.0f); a key in all: "
        "%.1f (%.1f)\n"
        "load average %.1f at the start, %.1f at the end\n",
        spreadText(ratio, "%.2f").c_str(), keys.p50Ratio.size(), percentile(keys.programMs, 0.5),
        percentile(keys.relayMs, 0.5), keys.programCpuUs, keys.relayCpuUs, calls.programToWire,
        calls.relayToWire, calls.programPerKey, calls.relayPerKey, loadBefore, loadAverage());
    std::printf("key to the write of the fifth byte p50 against the relay: %s; %.3f / %.3f ms\n",
                spreadText(spreadOf(keys.writtenRatio), "%.2f").c_str(),
                percentile(keys.programWrittenMs, 0.5), percentile(keys.relayWrittenMs, 0.5));
    return keys.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage =
        "frg9600_bench OUTPUT.md | frg9600_bench --quick | frg9600_bench --keys";
    if (argc == 2 && std::string_view(argv[1]) == "--keys") {
        return measureKeysAlone();
    }
    const Mode mode = modeOf(argc, argv, kUsage);
    if (!mode.ok) {
        return 2;
    }
    const double loadBefore = loadAverage();
    const int lineRateRuns = mode.quick ? 1 : 3;
    const std::size_t lineRateCommands = mode.quick ? 20 : 1000;
    std::fprintf(stderr, "frg9600_bench: at the line rate (%d runs of 2 x %.1f s)...\n",
                 lineRateRuns, static_cast<double>(lineRateCommands) * kCommandMs / 1000);
    const LineRate rate = measureLineRate(lineRateRuns, lineRateCommands);
    std::fprintf(stderr, "frg9600_bench: costs beside the stand-ins...\n");
    const Costs costs = mode.quick ? measureCosts(1, 1, 100) : measureCosts(20, 5, 10000);
    std::fprintf(stderr, "frg9600_bench: keys...\n");
    SystemCalls calls;
    const KeyToByte keys = mode.quick ? measureKeys(1, 5, milliseconds(200), 5, calls)
                                      : measureKeys(3, 100, milliseconds(10000), 100, calls);
    const double loadAfter = loadAverage();
    const bool everyRunEnded = rate.exact && costs.ok && keys.ok && calls.programPerKey >= 0;
    if (mode.quick) {
        // Only that each measurement ran, its programs ending as they should.
        std::fprintf(stderr, "frg9600_bench: line rate %s, costs %s, keys %s, system calls %s\n",
                     rate.exact ? "ran" : "FAILED", costs.ok ? "ran" : "FAILED",
                     keys.ok ? "ran" : "FAILED", calls.programPerKey >= 0 ? "counted" : "FAILED");
        return everyRunEnded ? 0 : 1;
    }

    const Spread sendRatio = spreadOf(rate.sendRatio);
    const Spread keysRatio = spreadOf(rate.keysRatio);
    const Spread stall = spreadOf(rate.stallMs);
    const Spread oneCommand = spreadOf(costs.oneCommandRatio);
    const Spread cpu = spreadOf(costs.cpuRatio);
    const Spread keyRatio = spreadOf(keys.p50Ratio);
    const Spread writtenRatio = spreadOf(keys.writtenRatio);
    const auto mib = [](long kib) { return format("%.2f MiB", static_cast<double>(kib) / 1024.0); };
    const std::vector<Row> rows = {
        {"1000 commands through `send` at 4800 baud, against 11.46 ms a command",
         spreadText(sendRatio, "%.4f"), "<= 1.005", met(sendRatio.max <= 1.005)},
        {"1000 typed-ahead mode keys at 4800 baud, against 11.46 ms a command",
         spreadText(keysRatio, "%.4f"), "<= 1.005", met(keysRatio.max <= 1.005)},
        {"Longest screen stall while that backlog drains", spreadText(stall, "%.1f") + " ms",
         "<= 100 ms", met(stall.max <= 100)},
        {"`send` of one command, wall time, against `stty` + `printf`",
         spreadText(oneCommand, "%.2f"), "<= 1.5", met(oneCommand.median <= 1.5)},
        {"10,000 commands with `--no-handshake`, processor time, against pyserial",
         spreadText(cpu, "%.2f"), "<= 1", met(cpu.median <= 1)},
        {"Key to the write of its command's fifth byte p50, against a relay of a few lines of C",
         spreadText(writtenRatio, "%.2f"), "<= 1.2", met(writtenRatio.median <= 1.2)},
        {"Key to the write of its fifth byte p50, the program / the relay",
         format("%.3f / %.3f ms", percentile(keys.programWrittenMs, 0.5),
                percentile(keys.relayWrittenMs, 0.5)),
         "-", "-"},
        {"Key to fifth byte at the pseudo-terminal's far end p50, against the relay",
         spreadText(keyRatio, "%.2f"), "-", "-"},
        {"Key to fifth byte p50 / p99, the program",
         format("%.3f / %.3f ms", percentile(keys.programMs, 0.5),
                percentile(keys.programMs, 0.99)),
         "-", "-"},
        {"Key to fifth byte p50 / p99, the relay",
         format("%.3f / %.3f ms", percentile(keys.relayMs, 0.5), percentile(keys.relayMs, 0.99)),
         "-", "-"},
        {"Processor time a key, against the relay (the program's / the relay's)",
         format("%.2f (%.0f / %.0f us)", keys.programCpuUs / keys.relayCpuUs, keys.programCpuUs,
                keys.relayCpuUs),
         "-", "-"},
        {"System calls from the wake-up to the wire write, a key (the relay's)",
         format("%.0f (%.0f)", calls.programToWire, calls.relayToWire), "<= 8",
         met(calls.programToWire >= 0 && calls.programToWire <= 8)},
        {"System calls a key in all, the screen's update and the clock included (the relay's)",
         format("%.1f (%.1f)", calls.programPerKey, calls.relayPerKey), "-", "-"},
        {"Idle control screen, processor time (10 s)",
         format("%.3f %% of a core", keys.idleCpuPercent), "<= 0.1 %",
         met(keys.idleCpuPercent <= 0.1)},
        {"Idle terminal output", format("%.1f bytes/s", keys.idleBytesPerSecond), "<= 30 bytes/s",
         met(keys.idleBytesPerSecond <= 30)},
        {"Start to the port question", format("%.1f ms", keys.startMs), "<= 20 ms",
         met(keys.startMs <= 20)},
        {"Peak resident memory (the shared libraries' pages included)", mib(keys.peakKiB), "-",
         "-"},
        {"Private memory (USS), the program's own part", mib(keys.privateKiB), "<= 4 MiB",
         met(keys.privateKiB >= 0 && keys.privateKiB <= 4096)},
    };

    std::ostringstream md;
    md << "# Performance\n\n"
          "Written by `make bench` (`bench/frg9600_bench docs/performance.md`, then the serve and "
          "scan\nbenchmarks' sections); the figures below are that run's, not edited by hand. It "
          "is a\nmeasurement, not a test: `make test` runs each benchmark once in its quick mode "
          "(the ctest\n`bench_quick`), which checks only that every measurement ran, and judges "
          "no figure.\n\n"
          "Each ratio is the program's figure over its yardstick's, measured side by side in the "
          "same\nrun, given as minimum / median / maximum over the runs (the goal is judged on "
          "the maximum\nfor the line-rate figures and the stall, on the median for the others).\n\n"
          "| Figure | Measured (min / median / max) | Goal | Met |\n|---|---|---|---|\n";
    for (const Row& r : rows) {
        md << "| " << r.figure << " | " << r.measured << " | " << r.goal << " | " << r.met
           << " |\n";
    }
    md << "\nRuns: " << lineRateRuns << " of each line-rate figure; " << costs.sendMs.size()
       << " alternating pairs of one-command runs (`send` "
       << spreadText(spreadOf(costs.sendMs), "%.1f") << " ms, `stty` + `printf` "
       << spreadText(spreadOf(costs.shellMs), "%.1f") << " ms); " << costs.sendCpuMs.size()
       << " alternating pairs of 10,000 commands (`send` "
       << spreadText(spreadOf(costs.sendCpuMs), "%.1f") << " ms, pyserial "
       << spreadText(spreadOf(costs.pyserialCpuMs), "%.1f") << " ms of processor time); "
       << keys.p50Ratio.size() << " blocks of "
       << keys.programMs.size() / std::max<std::size_t>(1, keys.p50Ratio.size())
       << " keys, the program and the relay in turn; 100 keys each under `strace -f` in runs of "
          "their own.\n"
       << "Every command arrived, exactly as sent: " << (everyRunEnded ? "yes" : "NO") << ".\n\n"
       << "Machine: " << machine() << "; load average "
       << format("%.1f at the start, %.1f at the end", loadBefore, loadAfter)
       << " (a shared machine: the ratios, taken side by side, move less than the times).\n\n";
    md << R"(## What the figures are

1. At the line rate: `frg9600-sim --baud 4800` takes the bytes at the pace of the receiver's
   line (one byte every 11 bit times, 2.29 ms; a command every 11.46 ms) and stamps each
   command when its last byte left. A pseudo-terminal counts nothing in its transmit queue, so
   the preload library `bench/uart_queue.c` logs the program's writes to the line and times
   them as a UART would (each byte begins when the one before has left or when it was written,
   whichever is later), answers the program's queue count (TIOCOUTQ) from that, as a UART's
   driver counts the bytes not yet sent, and the simulator stamps the commands from the same
   log: the 512-byte queue fills and pushes back as on a real port, and neither the
   simulator's scheduling nor the pseudo-terminal's deferred transfer to its far end counts
   as the program's.
   - `send`: 1000 mode commands on standard input, from the start of `frg9600 send` to the
     last command's last byte on the line, over 1000 x 11.46 ms.
   - Typed-ahead keys: 1000 mode keys (cycling through the six modes) written at once to the
     control screen, from the keys to the last command's last byte, over 1000 x 11.46 ms.
   - Stall: the longest time without output to the terminal while keys wait for room, from
     the keys until the last command entered the queue (when the command 512 bytes ahead of
     it left the line). Each label shows as its command enters the queue, so the screen
     changes every 11.46 ms while the backlog drains; the clock line goes on too, and after
     the last label it is all there is to show.
2. One command: `frg9600 send --port 1 mode usb` against `bench/stty_printf.sh` (`stty` to set
   the line, `printf` of the five bytes), each the wall time from start to exit, on the same
   pseudo-terminal (the default simulator, which takes bytes at once), alternately.
3. Processor time: `frg9600 --no-handshake send` of 10,000 mode commands from standard input
   against `bench/pyserial_send.py`, a pyserial loop writing the same 10,000 commands, each
   the user and system time of the whole process (interpreter start-up included, as a user
   pays it), alternately, on the same pseudo-terminal.
4. Key to fifth byte: from writing a key to the terminal until the fifth byte of its command
   has arrived at the far end of the line (a pseudo-terminal read here), for the program's
   control screen and for `bench/key_relay.c`, a relay of a few lines that writes the same five
   bytes for every key; one key to each in turn. While a key is timed only the line is
   watched (the screen's update that follows the command is read after it), as a receiver
   does not wait for the screen either. The goal is judged on the time to the write that
   hands the command's fifth byte to the line's driver, each write logged as it returned by
   `bench/uart_queue.c` (in both the program and the relay, which sets its line raw as the
   program does): a UART's driver starts the bytes in the write, while a pseudo-terminal passes
   them to its far end through a kernel worker that mostly runs on the writer's processor once
   the writer sleeps, so that what the program does after the write (the screen's update)
   delays the far end's read, and a receiver's line would not wait for it. The far end's
   figure is given too. `frg9600_bench --keys` measures this and the system
   calls alone (20 traced keys) and prints them, writing nothing, to try a change in seconds;
   FRG9600_TEST_PROGRAM names another build of the program to measure in the same way.
5. System calls: 100 keys to each, a few milliseconds apart, in runs of their own under
   `strace -f` (no time is taken there): all the calls from the first key's wake-up to the
   last key's command over the keys (the screen's updates and the clock line's ticks
   included), and for each key the calls from the wake-up (the wait that ends with the
   terminal readable; the relay's read) to the write of its command to the line, that write
   counted, the median given.
6. Idle: the program's own processor time (`/proc/PID/schedstat`) and its terminal output over
   10 s on the control screen with no key; start to the port question on the screen; after
   all of the above, the peak resident set (`VmHWM`), most of which is the shared libraries
   (libc, libstdc++, curses) that every program using them shares, and the private memory
   (`Private_Clean` + `Private_Dirty` of `/proc/PID/smaps_rollup`), the program's own part.
)";
    std::ofstream out(mode.output);
    out << md.str();
    std::fputs(md.str().c_str(), stdout);
    return out && everyRunEnded ? 0 : 1;
}
