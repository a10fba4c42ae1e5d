// What the benchmarks share beside the end-to-end harness they run on: the spread of repeated
// figures, the simulator's stamps, the machine and its load, and the quick mode.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct frg9600_line_count;

namespace bench {

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to);

// The smallest, the median and the largest of several figures.
struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};
Spread spreadOf(std::vector<double> values);
// The p-quantile (0..1) of the values, interpolated between the two nearest; 0 for none.
double percentile(std::vector<double> values, double p);

// printf's formatting of up to three figures.
std::string format(const char* fmt, double a, double b = 0, double c = 0);

// The time a report line of `frg9600-sim --baud` gives for its command's last byte (the
// system's monotonic clock, which steady_clock reads).
std::optional<Clock::time_point> stampOf(const std::string& reportLine);
// The simulator's report lines for commands (its greeting and squelch lines left out).
std::vector<std::string> commandLines(const std::string& simulatorOutput);

// The log of a program's writes to its line, kept by the preload bench/uart_queue.c in a file of
// the layout the simulator shares with it (tools/line_count.h), with no simulator: when each
// write returned, the instant a UART's driver has the bytes and starts the first on an idle
// line.
class WriteLog {
  public:
    // `preload`: the path of the preload library.
    explicit WriteLog(std::string preload);
    ~WriteLog();
    WriteLog(const WriteLog&) = delete;
    WriteLog& operator=(const WriteLog&) = delete;

    // The environment that makes a program on `line` keep this log.
    std::map<std::string, std::string> environment(const std::string& line) const;
    // Bytes written so far.
    std::uint64_t bytes() const;
    // When the write that brought the bytes to at least `count` returned, in ms after `start`;
    // negative when it is not logged.
    double msUntilBytes(std::uint64_t count, Clock::time_point start) const;

  private:
    // Writes logged so far.
    std::uint64_t writes() const;

    std::string preload_;
    std::string directory_;
    std::string path_;
    const frg9600_line_count* log_ = nullptr;
};

// "AMD EPYC ..., 15 processors, Linux 6.1, g++ 12.2.0".
std::string machine();
// The load average over the last minute now, as /proc/loadavg tells it.
double loadAverage();

// Writes `block` into the file at `path` in place of its part from `begin` through the end of
// `end` (a benchmark's markers), or, where it has no such part, at its end after a blank line.
void putSection(const std::string& path, const std::string& begin, const std::string& end,
                const std::string& block);

// Whether the benchmark runs in its quick mode (its first argument "--quick"): every
// measurement once and short, so that `make test` sees each one run and its programs end as
// they should; no figure means anything then and none is written.
struct Mode {
    bool quick = false;
    std::string output;  // the performance record to write, empty for none
    bool ok = true;      // false: the command line was wrong
};
Mode modeOf(int argc, char** argv, const char* usage);

}  // namespace bench
