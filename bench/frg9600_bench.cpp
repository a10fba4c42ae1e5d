// Measures the real frg9600 as a user runs it: on a pseudo-terminal of 80 x 25, with the far
// end of the serial line held here. Prints each figure beside its target.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "link/commands.h"

namespace {

using frg::e2e::ProgramRun;
using frg::e2e::SerialFarEnd;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time the process has used, in nanoseconds.
long long cpuNanoseconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    if (in >> ns) {
        return ns;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i)
        fields >> skip;
    long long utime = 0, stime = 0;
    fields >> utime >> stime;
    return (utime + stime) * 1'000'000'000LL / sysconf(_SC_CLK_TCK);
}

long peakResidentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Keeps the terminal drained while waiting for the line to hold `count` bytes.
bool waitForLine(ProgramRun& run, SerialFarEnd& line, std::size_t count,
                 std::chrono::milliseconds limit, double* firstAt = nullptr,
                 std::size_t firstCount = 0, Clock::time_point start = {}) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        const std::size_t have = line.bytes().size();
        if (firstAt != nullptr && *firstAt < 0 && have >= firstCount) {
            *firstAt = millisSince(start);
        }
        if (have >= count) {
            return true;
        }
        pollfd fds[2] = {{line.fd(), POLLIN, 0}, {run.fd(), POLLIN, 0}};
        poll(fds, 2, 50);
        if ((fds[1].revents & POLLIN) != 0) {
            run.pump(std::chrono::milliseconds(0));
        }
    }
    return false;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void row(const char* figure, const std::string& measured, const char* target, const char* limit) {
    std::printf("| %-44s | %-22s | %-14s | %-26s |\n", figure, measured.c_str(), target, limit);
}

std::string format(const char* fmt, double a, double b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, fmt, a, b);
    return text;
}

void append(Bytes& out, const frg::ReceiverCommand& command) {
    out.insert(out.end(), command.begin(), command.end());
}

}  // namespace

int main() {
    SerialFarEnd line;
    ProgramRun::Options options;
    options.environment["FRG9600_COM1"] = line.path();

    const auto launched = Clock::now();
    ProgramRun run(options);
    if (!run.waitForText(10, 26, "WHICH COM: PORT")) {
        std::fprintf(stderr, "the port question never appeared\n");
        return 1;
    }
    const double startMs = millisSince(launched);
    run.send("11");
    if (!run.waitForText(22, 10, "{Q} Quit")) {
        std::fprintf(stderr, "the control screen never appeared\n");
        return 1;
    }

    // 1, 2: the idle control screen.
    run.waitFor([] { return false; }, std::chrono::milliseconds(1000));
    const long long cpuBefore = cpuNanoseconds(run.pid());
    const std::size_t outputBefore = run.outputBytes();
    const auto idleStart = Clock::now();
    run.waitFor([] { return false; }, std::chrono::milliseconds(10000));
    const double idleSeconds = millisSince(idleStart) / 1000.0;
    const double idleCpuPercent =
        static_cast<double>(cpuNanoseconds(run.pid()) - cpuBefore) / 1e9 / idleSeconds * 100.0;
    const double idleBytesPerSecond =
        static_cast<double>(run.outputBytes() - outputBefore) / idleSeconds;

    // 3: key to first and fifth byte.
    Bytes expected;
    std::vector<double> firstByte;
    std::vector<double> fifthByte;
    for (int i = 0; i < 500; ++i) {
        const std::size_t have = line.bytes().size();
        const bool usb = i % 2 == 0;
        append(expected, frg::modeCommand(usb ? frg::ReceiverMode::Usb : frg::ReceiverMode::Lsb));
        double first = -1;
        const auto start = Clock::now();
        run.send(usb ? "u" : "l");
        if (!waitForLine(run, line, have + 5, std::chrono::seconds(5), &first, have + 1, start)) {
            std::fprintf(stderr, "a mode command never arrived\n");
            return 1;
        }
        firstByte.push_back(first);
        fifthByte.push_back(millisSince(start));
    }

    // 4: 1000 mode keys typed ahead.
    std::string keys;
    for (std::size_t i = 0; i < 1000; ++i) {
        const frg::ModeFacts& mode = frg::kModes[i % frg::kModes.size()];
        keys += static_cast<char>(mode.key - 'A' + 'a');
        append(expected, frg::modeCommand(mode.mode));
    }
    auto start = Clock::now();
    run.send(keys);
    const bool modesArrived = waitForLine(run, line, expected.size(), std::chrono::seconds(30));
    const double modeBurstMs = millisSince(start);
    const bool modesExact = modesArrived && line.bytes() == expected;

    // 5: 200 whole frequency entries typed ahead (range 1).
    keys.clear();
    for (int i = 0; i < 200; ++i) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%06d", (i * 4973 + 1) % 1000000);
        keys += std::string("e") + digits;
        append(expected, frg::tuningCommand(std::string(digits) + "00"));
    }
    start = Clock::now();
    run.send(keys);
    const bool entriesArrived = waitForLine(run, line, expected.size(), std::chrono::seconds(30));
    const double entryBurstMs = millisSince(start);
    const bool entriesExact = entriesArrived && line.bytes() == expected;

    const long peakKiB = peakResidentKiB(run.pid());
    run.send("q");
    const std::optional<int> status = run.waitExit(std::chrono::seconds(10));

    std::printf("| %-44s | %-22s | %-14s | %-26s |\n", "Figure", "Measured", "Target",
                "Physical limit");
    std::printf("|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(24, '-').c_str(),
                std::string(16, '-').c_str(), std::string(28, '-').c_str());
    row("Idle control screen, processor time (10 s)", format("%.3f %% of a core", idleCpuPercent),
        "<= 0.1 %", "0 % (nothing to do)");
    row("Idle terminal output", format("%.1f bytes/s", idleBytesPerSecond), "<= 30 bytes/s",
        "about 1 changed digit/s");
    row("Key to first byte, median / p99",
        format("%.3f / %.3f ms", percentile(firstByte, 0.5), percentile(firstByte, 0.99)), "-",
        "2.29 ms at 4800 baud");
    row("Key to fifth byte, median / p99",
        format("%.3f / %.3f ms", percentile(fifthByte, 0.5), percentile(fifthByte, 0.99)),
        "p99 <= 1 ms", "11.46 ms at 4800 baud");
    row("1000 typed-ahead mode keys, all bytes in",
        format("%.1f ms", modeBurstMs) + (modesExact ? ", exact" : ", WRONG"), "<= 500 ms",
        "11.46 s at 4800 baud");
    row("200 typed-ahead entries, all bytes in",
        format("%.1f ms", entryBurstMs) + (entriesExact ? ", exact" : ", WRONG"), "<= 1000 ms",
        "2.29 s at 4800 baud");
    row("Start to the port question", format("%.1f ms", startMs), "<= 20 ms", "-");
    row("Peak resident memory", format("%.2f MiB", static_cast<double>(peakKiB) / 1024.0),
        "<= 4 MiB", "-");
    std::printf("\nExit status after q: %d\n", status.value_or(-1));
    return modesExact && entriesExact && status == 0 ? 0 : 1;
}
