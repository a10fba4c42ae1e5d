/*
 * Turns raw benchmark material into figures: it reduces samples to quantiles, picks commands and
 * their times out of simulator text, describes the machine and splices result sections into a
 * report. Apart from WriteLog, these are functions that keep no state between calls. WriteLog owns
 * a temporary file, mapped read-only here, whose path environment() hands to the measured program.
 * That program has to start with this environment while the WriteLog lives; counts and times are
 * then read straight from the shared mapping.
 */
#include "figures.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "line_count.h"

namespace bench {

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

Spread spreadOf(std::vector<double> values) {
    if (values.empty()) {
        // front() and back() need at least one value, so an empty input gives the all-zero spread.
        return {};
    }
    std::sort(values.begin(), values.end());
    return {values.front(), percentile(values, 0.5), values.back()};
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // The rank is a fractional index into the sorted values: for {1, 2, 4, 8} and p = 0.5 it is
    // 1.5, halfway between 2 and 4, which gives 3.
    const double rank = p * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(rank));
    // At p = 1 the rank is already the last index; the clamp keeps the upper neighbour inside the
    // vector.
    const std::size_t above = std::min(below + 1, values.size() - 1);
    const double share = rank - static_cast<double>(below);
    return values[below] * (1 - share) + values[above] * share;
}

std::string format(const char* fmt, double a, double b, double c) {
    char text[160];
    // Figures that fmt does not use are ignored, and text beyond 159 characters is cut off.
    std::snprintf(text, sizeof text, fmt, a, b, c);
    return text;
}

std::optional<Clock::time_point> stampOf(const std::string& reportLine) {
    const std::size_t at = reportLine.rfind("  at ");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const double seconds = std::stod(reportLine.substr(at + 5));
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

std::vector<std::string> commandLines(const std::string& simulatorOutput) {
    std::vector<std::string> lines;
    bool greeted = false;
    std::size_t from = 0;
    // Only lines closed by a newline count, so a report caught in mid-line is left out until a
    // later call sees it whole.
    for (std::size_t end; (end = simulatorOutput.find('\n', from)) != std::string::npos;
         from = end + 1) {
        const std::string line = simulatorOutput.substr(from, end - from);
        if (!greeted) {
            greeted = true;  // "frg9600-sim: receiver on ..."
        } else if (line.find("squelch") == std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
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

double loadAverage() {
    std::ifstream loadavg("/proc/loadavg");
    // Stays negative when the file cannot be opened.
    double load = -1;
    loadavg >> load;
    return load;
}

void putSection(const std::string& path, const std::string& begin, const std::string& end,
                const std::string& block) {
    std::ifstream in(path);
    std::stringstream whole;
    whole << in.rdbuf();
    std::string text = whole.str();
    const std::size_t from = text.find(begin);
    const std::size_t to = text.find(end);
    if (from != std::string::npos && to != std::string::npos && to > from) {
        // Both markers are replaced too, so the block must carry them itself for the next run to
        // find its section.
        text.replace(from, to + end.size() - from, block);
    } else if (text.empty() || text.ends_with("\n\n")) {
        text += block;
    } else {
        text += (text.ends_with("\n") ? "\n" : "\n\n") + block;
    }
    // Opening for output truncates the file, so its whole text has to be in memory by now.
    std::ofstream(path) << text;
}

Mode modeOf(int argc, char** argv, const char* usage) {
    Mode mode;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            mode.quick = true;
        } else if (mode.output.empty() && argv[i][0] != '-') {
            mode.output = argv[i];
        } else {
            mode.ok = false;
        }
    }
    if (!mode.ok || (mode.quick && !mode.output.empty())) {
        std::fprintf(stderr, "usage: %s\n", usage);
        mode.ok = false;
    }
    return mode;
}

}  // namespace bench

namespace bench {

WriteLog::WriteLog(std::string preload) : preload_(std::move(preload)) {
    char pattern[] = "/tmp/frg9600-writes-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return;
    }
    directory_ = pattern;
    // Set only once the directory exists: the destructor takes a non-empty path as the sign that
    // there is something to remove.
    path_ = directory_ + "/writes";
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    // The new file is extended with zero bytes, so the count starts at 0 before any program has
    // logged a write.
    if (ftruncate(fd, sizeof(frg9600_line_count)) == 0) {
        void* map = mmap(nullptr, sizeof(frg9600_line_count), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            log_ = static_cast<const frg9600_line_count*>(map);
        }
    }
    ::close(fd);
}

WriteLog::~WriteLog() {
    if (log_ != nullptr) {
        munmap(const_cast<frg9600_line_count*>(log_), sizeof(frg9600_line_count));
    }
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        ::rmdir(directory_.c_str());
    }
}

std::map<std::string, std::string> WriteLog::environment(const std::string& line) const {
    return {{"LD_PRELOAD", preload_},
            {"FRG9600_UART_LINE", line},
            {"FRG9600_UART_COUNT_FILE", path_},
            {"FRG9600_UART_LOG_ONLY", "1"}};
}

std::uint64_t WriteLog::writes() const {
    // The acquire load keeps the later reads of log entries from moving ahead of the count.
    return log_ == nullptr ? 0 : __atomic_load_n(&log_->writes, __ATOMIC_ACQUIRE);
}

std::uint64_t WriteLog::bytes() const {
    const std::uint64_t n = writes();
    // The log is a ring: write number n sits at index (n - 1) modulo its size, and its end is the
    // running byte total.
    return n == 0 ? 0 : log_->log[(n - 1) % FRG9600_WRITE_LOG].end;
}

namespace {
// The far end may see the bytes before the writer has logged its write: a few microseconds.
template <typename Done>
void waitFor(const Done& done) {
    // The limit keeps a write that is never logged from hanging the benchmark.
    const auto end = Clock::now() + std::chrono::milliseconds(100);
    while (!done() && Clock::now() < end) {
        std::this_thread::yield();
    }
}

double msBetween(std::int64_t atNs, Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::nanoseconds(atNs) -
                                                     start.time_since_epoch())
        .count();
}
}  // namespace

double WriteLog::msUntilBytes(std::uint64_t count, Clock::time_point start) const {
    waitFor([&] { return bytes() >= count; });
    const std::uint64_t n = writes();
    const std::uint64_t kept = std::min<std::uint64_t>(n, FRG9600_WRITE_LOG);
    std::optional<std::int64_t> at;
    // Walks from the newest write back and keeps the earliest that still reaches the count: with
    // ends 5, 10 and 15 and a count of 10, it passes 15, keeps 10 and stops at 5. With nothing
    // logged the loop does not run, so a null log_ is not touched.
    for (std::uint64_t k = 1; k <= kept; ++k) {
        const frg9600_line_write& w = log_->log[(n - k) % FRG9600_WRITE_LOG];
        if (w.end < count) {
            break;
        }
        at = w.at_ns;
    }
    return at ? msBetween(*at, start) : -1;
}

}  // namespace bench
