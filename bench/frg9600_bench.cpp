// Measures the real frg9600 as a user runs it, beside the stand-ins a user would otherwise
// use (bench/), each pair in the same run, and writes the figures to the file it is given
// (docs/performance.md). A measurement, not a test: no figure fails anything.
#include <poll.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "link/commands.h"
#include "link/modes.h"
#include "link/receiver_link.h"
#include "process_stats.h"
#include "runner.h"

namespace {

using namespace bench;
using std::chrono::seconds;

// One command's line time at 4800 baud 8N2: 5 bytes of 11 bits.
const double kCommandMs =
    std::chrono::duration<double, std::milli>(frg::ReceiverLink::lineTime(5)).count();

std::string format(const char* fmt, double a, double b = 0, double c = 0) {
    char text[128];
    std::snprintf(text, sizeof text, fmt, a, b, c);
    return text;
}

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
    Scratch dir;
    std::string line = dir.path() + "/com1";
    std::string count = dir.path() + "/taken";
    Simulator receiver{{"--link", line, "--baud", "4800", "--count-file", count}};
    Environment environment() const {
        return {{"FRG9600_COM1", line},
                {"FRG9600_LOCK_DIR", dir.path()},
                {"LD_PRELOAD", FRG9600_UART_QUEUE},
                {"FRG9600_UART_LINE", line},
                {"FRG9600_UART_COUNT_FILE", count}};
    }
};

// Takes the program on a terminal to the control screen of range 1.
bool toControlScreen(TerminalProcess& run) {
    if (!run.waitForOutput("WHICH COM", seconds(10))) {
        return false;
    }
    run.send("11");
    return run.waitForOutput("{Q} Quit", seconds(10));
}

struct LineRate {
    std::vector<double> sendRatio;  // 1000 commands through send, against the line's time
    std::vector<double> keysRatio;  // 1000 typed-ahead keys
    std::vector<double> stallMs;    // the longest time without a screen update meanwhile
    bool exact = true;
};

LineRate measureLineRate(int runs) {
    LineRate r;
    constexpr std::size_t kCommands = 1000;
    const double ideal = kCommands * kCommandMs;
    for (int run = 0; run < runs; ++run) {
        {
            PacedLine paced;
            const auto start = Clock::now();
            const Finished f = runToEnd({FRG9600_PROGRAM, "send", "--port", "1", "--range", "1"},
                                        paced.environment(), sendLines(kCommands));
            r.exact = r.exact && f.status == 0 &&
                      paced.receiver.waitForCommands(kCommands, seconds(5)) &&
                      paced.receiver.commandCount() == kCommands;
            if (const auto last = stampOf(paced.receiver.lastCommand())) {
                r.sendRatio.push_back(millisecondsBetween(start, *last) / ideal);
            }
        }
        {
            PacedLine paced;
            TerminalProcess screen({FRG9600_PROGRAM}, paced.environment());
            if (!toControlScreen(screen)) {
                r.exact = false;
                continue;
            }
            const std::size_t readsBefore = screen.reads().size();
            const auto start = Clock::now();
            screen.send(modeKeys(kCommands));
            const auto end = Clock::now() + seconds(30);
            while (paced.receiver.commandCount() < kCommands && Clock::now() < end) {
                screen.pump(milliseconds(1));
            }
            r.exact = r.exact && paced.receiver.commandCount() == kCommands;
            const auto last = stampOf(paced.receiver.lastCommand());
            if (!last) {
                r.exact = false;
                continue;
            }
            r.keysRatio.push_back(millisecondsBetween(start, *last) / ideal);
            // The screen while keys wait for the queue: from the keys until the last command
            // entered the queue, when the command 512 bytes ahead of it left the line. (After
            // that only the clock line has anything to show.)
            const std::vector<Clock::time_point> stamps = paced.receiver.stamps();
            const Clock::time_point lastEntered =
                stamps.at(kCommands - frg::ReceiverLink::kQueueBytes / 5 - 1);
            double longest = 0;
            Clock::time_point previous = start;
            for (std::size_t i = readsBefore; i < screen.reads().size(); ++i) {
                const Clock::time_point at = screen.reads()[i];
                if (at > lastEntered) {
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

Costs measureCosts(int oneCommandPairs, int cpuPairs) {
    Costs c;
    Scratch dir;
    const std::string line = dir.path() + "/com1";
    Simulator receiver({"--link", line});
    const Environment environment = {{"FRG9600_COM1", line}, {"FRG9600_LOCK_DIR", dir.path()}};
    std::size_t expected = 0;
    for (int i = 0; i < oneCommandPairs; ++i) {
        const Finished ours = runToEnd(
            {FRG9600_PROGRAM, "send", "--port", "1", "--range", "1", "mode", "usb"}, environment);
        const Finished shell = runToEnd({"/bin/sh", FRG9600_BENCH_DIR "/stty_printf.sh", line}, {});
        expected += 2;
        c.ok = c.ok && ours.status == 0 && shell.status == 0;
        c.sendMs.push_back(ours.wallMs);
        c.shellMs.push_back(shell.wallMs);
        c.oneCommandRatio.push_back(ours.wallMs / shell.wallMs);
    }
    const std::string lines = sendLines(10000);
    for (int i = 0; i < cpuPairs; ++i) {
        const Finished ours =
            runToEnd({FRG9600_PROGRAM, "--no-handshake", "send", "--port", "1", "--range", "1"},
                     environment, lines);
        const Finished python = runToEnd(
            {"/usr/bin/python3", FRG9600_BENCH_DIR "/pyserial_send.py", line, "10000"}, {});
        expected += 20000;
        c.ok = c.ok && ours.status == 0 && python.status == 0;
        c.sendCpuMs.push_back(ours.cpuMs);
        c.pyserialCpuMs.push_back(python.cpuMs);
        c.cpuRatio.push_back(ours.cpuMs / python.cpuMs);
    }
    c.ok = c.ok && receiver.waitForCommands(expected, seconds(20)) &&
           receiver.commandCount() == expected;
    return c;
}

struct KeyToByte {
    std::vector<double> programMs;
    std::vector<double> relayMs;
    std::vector<double> p50Ratio;  // per block of samples
    double idleCpuPercent = 0;
    double idleBytesPerSecond = 0;
    double startMs = 0;
    long peakKiB = 0;
    bool ok = true;
};

// Waits until `line` holds `count` bytes, keeping both terminals read.
bool waitForBytes(Line& line, std::size_t count, TerminalProcess& a, TerminalProcess& b) {
    const auto end = Clock::now() + seconds(5);
    while (line.take() < count) {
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

KeyToByte measureKeys(int blocks, int samplesPerBlock) {
    KeyToByte k;
    Scratch dir;
    Line programLine;
    Line relayLine;
    const auto launched = Clock::now();
    TerminalProcess program({FRG9600_PROGRAM}, {{"FRG9600_COM1", programLine.path()},
                                                {"FRG9600_LOCK_DIR", dir.path()}});
    if (!program.waitForOutput("WHICH COM", seconds(10))) {
        k.ok = false;
        return k;
    }
    k.startMs = millisecondsBetween(launched, Clock::now());
    program.send("11");
    TerminalProcess relay({FRG9600_KEY_RELAY, relayLine.path()}, {});
    if (!program.waitForOutput("{Q} Quit", seconds(10))) {
        k.ok = false;
        return k;
    }
    // The idle control screen.
    program.waitForOutput("never", milliseconds(1000));
    const long long cpuBefore = frg::e2e::cpuNanoseconds(program.pid());
    const std::size_t outputBefore = program.output().size();
    const auto idleStart = Clock::now();
    program.waitForOutput("never", milliseconds(10000));
    const double idleSeconds = millisecondsBetween(idleStart, Clock::now()) / 1000.0;
    k.idleCpuPercent = static_cast<double>(frg::e2e::cpuNanoseconds(program.pid()) - cpuBefore) /
                       1e9 / idleSeconds * 100.0;
    k.idleBytesPerSecond =
        static_cast<double>(program.output().size() - outputBefore) / idleSeconds;

    // Key to fifth byte, the program and the relay in turn, so that both see the same load.
    for (int block = 0; block < blocks; ++block) {
        std::vector<double> ours;
        std::vector<double> relays;
        for (int i = 0; i < samplesPerBlock; ++i) {
            const std::size_t have = programLine.take();
            auto start = Clock::now();
            program.send(i % 2 == 0 ? "u" : "l");
            k.ok = k.ok && waitForBytes(programLine, have + 5, program, relay);
            ours.push_back(millisecondsBetween(start, Clock::now()));
            const std::size_t relayed = relayLine.take();
            start = Clock::now();
            relay.send("x");
            k.ok = k.ok && waitForBytes(relayLine, relayed + 5, program, relay);
            relays.push_back(millisecondsBetween(start, Clock::now()));
        }
        k.p50Ratio.push_back(percentile(ours, 0.5) / percentile(relays, 0.5));
        k.programMs.insert(k.programMs.end(), ours.begin(), ours.end());
        k.relayMs.insert(k.relayMs.end(), relays.begin(), relays.end());
    }
    k.peakKiB = frg::e2e::peakResidentKiB(program.pid());
    program.send("q");
    relay.send("q");
    k.ok = k.ok && program.waitExit(seconds(10)) == 0;
    return k;
}

std::string machine() {
    std::string model = "unknown processor";
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    utsname u{};
    uname(&u);
    return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " processors, Linux " +
           u.release + ", g++ " + __VERSION__;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: frg9600_bench OUTPUT.md\n");
        return 2;
    }
    constexpr int kLineRateRuns = 3;
    std::fprintf(stderr, "frg9600_bench: at the line rate (%d runs of 2 x 11.5 s)...\n",
                 kLineRateRuns);
    const LineRate rate = measureLineRate(kLineRateRuns);
    std::fprintf(stderr, "frg9600_bench: costs beside the stand-ins...\n");
    const Costs costs = measureCosts(20, 5);
    std::fprintf(stderr, "frg9600_bench: keys...\n");
    const KeyToByte keys = measureKeys(3, 100);

    const Spread sendRatio = spreadOf(rate.sendRatio);
    const Spread keysRatio = spreadOf(rate.keysRatio);
    const Spread stall = spreadOf(rate.stallMs);
    const Spread oneCommand = spreadOf(costs.oneCommandRatio);
    const Spread cpu = spreadOf(costs.cpuRatio);
    const Spread keyRatio = spreadOf(keys.p50Ratio);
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
        {"Key to fifth byte p50, against a relay of a few lines of C", spreadText(keyRatio, "%.2f"),
         "<= 1.2", met(keyRatio.median <= 1.2)},
        {"Key to fifth byte p50 / p99, the program",
         format("%.3f / %.3f ms", percentile(keys.programMs, 0.5),
                percentile(keys.programMs, 0.99)),
         "-", "-"},
        {"Key to fifth byte p50 / p99, the relay",
         format("%.3f / %.3f ms", percentile(keys.relayMs, 0.5), percentile(keys.relayMs, 0.99)),
         "-", "-"},
        {"Idle control screen, processor time (10 s)",
         format("%.3f %% of a core", keys.idleCpuPercent), "<= 0.1 %",
         met(keys.idleCpuPercent <= 0.1)},
        {"Idle terminal output", format("%.1f bytes/s", keys.idleBytesPerSecond), "<= 30 bytes/s",
         met(keys.idleBytesPerSecond <= 30)},
        {"Start to the port question", format("%.1f ms", keys.startMs), "<= 20 ms",
         met(keys.startMs <= 20)},
        {"Peak resident memory", format("%.2f MiB", static_cast<double>(keys.peakKiB) / 1024.0),
         "<= 4 MiB", met(keys.peakKiB <= 4096)},
    };

    std::ostringstream md;
    md << "# Performance\n\n"
          "Written by `make bench` (`bench/frg9600_bench docs/performance.md`); the figures below "
          "are\nthat run's, not edited by hand. It is a measurement, not a test: `make test` "
          "builds it so\nthat it cannot rot, but no figure is judged there.\n\n"
          "Each ratio is the program's figure over its yardstick's, measured side by side in the "
          "same\nrun, given as minimum / median / maximum over the runs (the goal is judged on "
          "the maximum\nfor the line-rate figures and the stall, on the median for the others).\n\n"
          "| Figure | Measured (min / median / max) | Goal | Met |\n|---|---|---|---|\n";
    for (const Row& r : rows) {
        md << "| " << r.figure << " | " << r.measured << " | " << r.goal << " | " << r.met
           << " |\n";
    }
    md << "\nRuns: " << kLineRateRuns << " of each line-rate figure; " << costs.sendMs.size()
       << " alternating pairs of one-command runs (`send` "
       << spreadText(spreadOf(costs.sendMs), "%.1f") << " ms, `stty` + `printf` "
       << spreadText(spreadOf(costs.shellMs), "%.1f") << " ms); " << costs.sendCpuMs.size()
       << " alternating pairs of 10,000 commands (`send` "
       << spreadText(spreadOf(costs.sendCpuMs), "%.1f") << " ms, pyserial "
       << spreadText(spreadOf(costs.pyserialCpuMs), "%.1f") << " ms of processor time); "
       << keys.p50Ratio.size() << " blocks of "
       << keys.programMs.size() / std::max<std::size_t>(1, keys.p50Ratio.size())
       << " keys, the program and the relay in turn.\n"
       << "Every command arrived, exactly as sent: "
       << (rate.exact && costs.ok && keys.ok ? "yes" : "NO") << ".\n\n"
       << "Machine: " << machine() << ".\n\n";
    md << R"(## What the figures are

1. At the line rate: `frg9600-sim --baud 4800` takes the bytes at the pace of the receiver's
   line (one byte every 11 bit times, 2.29 ms; a command every 11.46 ms) and stamps each
   command when its last byte left. A pseudo-terminal counts nothing in its transmit queue, so
   the preload library `bench/uart_queue.c` answers the program's queue count (TIOCOUTQ) from
   the simulator's count of bytes taken, as a UART's driver counts the bytes not yet sent: the
   512-byte queue fills and pushes back as on a real port.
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
   bytes for every key; one key to each in turn.
5. Idle: the program's own processor time (`/proc/PID/schedstat`) and its terminal output over
   10 s on the control screen with no key; start to the port question on the screen; the peak
   resident set (`VmHWM`) after all of the above.
)";
    std::ofstream out(argv[1]);
    out << md.str();
    std::fputs(md.str().c_str(), stdout);
    return out && rate.exact && costs.ok && keys.ok ? 0 : 1;
}
