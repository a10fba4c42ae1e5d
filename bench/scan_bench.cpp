// Measures `frg9600 scan` at the receiver's line rate: the simulator takes the bytes at 4800
// baud and stamps each command when its last byte left (--baud), the transmit queue is counted
// as a UART's driver counts it (uart_queue.c), and the squelch comes from the simulator's busy
// list through the tests' stand-in for the modem-status lines (squelch_preload.cpp). Writes its
// figures into the scan section of the performance record given as its argument (and prints
// them); with no argument it only prints.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "figures.h"
#include "harness.h"
#include "process_stats.h"
#include "serve_runner.h"

using namespace frg::e2e;

namespace {

// One command's line time at 4800 baud, 8N2: 5 bytes of 11 bits.
constexpr double kCommandSeconds = 5 * 11 / 4800.0;
constexpr double kSettleSeconds = 0.030;

struct Tune {
    long long tensOfHz;
    double at;  // monotonic seconds, when its last byte left
};

// The tuning commands the simulator stamped, and the stamp of its first command.
struct Heard {
    std::vector<Tune> tunes;
    double first = -1;
};

Heard heardFrom(const std::string& output) {
    Heard heard;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.rfind("  at ");
        if (at == std::string::npos) {
            continue;
        }
        const double stamp = std::stod(line.substr(at + 5));
        if (heard.first < 0) {
            heard.first = stamp;
        }
        const std::size_t tune = line.find("  tune ");
        if (tune != std::string::npos) {
            heard.tunes.push_back({std::llround(std::stod(line.substr(tune + 7)) * 1e5), stamp});
        }
    }
    return heard;
}

// A busy period of the simulator's list, in seconds from its first command.
struct Period {
    double from, to;
};

struct Run {
    Finished finished;
    Heard heard;
    // Wall clock less monotonic clock, in seconds, when the run started.
    double wallLessMonotonic = 0;
};

double monotonicNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double wallNow() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string channelText(long long tensOfHz) {
    char text[64];
    std::snprintf(text, sizeof text, "%lld.%04lld fm-narrow\n", tensOfHz / 100000,
                  tensOfHz % 100000 / 10);
    return text;
}

// Scans `channels` (tens of Hz) against the busy list with the given scan options.
Run scan(const std::vector<long long>& channels,
         const std::map<long long, std::vector<Period>>& busy,
         const std::vector<std::string>& options) {
    TemporaryDirectory dir;
    std::string list, busyList;
    for (long long c : channels) {
        list += channelText(c);
    }
    for (const auto& [c, periods] : busy) {
        for (const Period& p : periods) {
            char line[96];
            std::snprintf(line, sizeof line, "%.5f %.3f %.3f\n", static_cast<double>(c) / 1e5,
                          p.from, p.to);
            busyList += line;
        }
    }
    std::ofstream(dir.path() + "/channels.txt") << list;
    std::ofstream(dir.path() + "/busy") << busyList;
    const std::string link = dir.path() + "/com1";
    SimulatorRun simulator({"--link", link, "--baud", "4800", "--count-file", dir.path() + "/taken",
                            "--busy", dir.path() + "/busy", "--squelch-state",
                            dir.path() + "/squelch"});
    Run run;
    if (!simulator.waitForOutput("receiver on")) {
        return run;
    }
    std::vector<std::string> arguments = {"scan", "--port", "1", "--range", "1"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(dir.path() + "/channels.txt");
    run.wallLessMonotonic = wallNow() - monotonicNow();
    run.finished =
        runWithoutTerminal(arguments, "",
                           {{"FRG9600_COM1", link},
                            {"LD_PRELOAD", std::string(UART_QUEUE_PRELOAD) + " " + SQUELCH_PRELOAD},
                            {"FRG9600_UART_LINE", link},
                            {"FRG9600_UART_COUNT_FILE", dir.path() + "/taken"},
                            {"FRG9600_TEST_SQUELCH_STATE", dir.path() + "/squelch"}});
    simulator.waitForOutput("\x01", std::chrono::milliseconds(300));  // the last stamps
    run.heard = heardFrom(simulator.output());
    return run;
}

// The activity lines: channel (tens of Hz), when it opened (monotonic seconds, to the second
// as the line gives it), seconds open.
struct Logged {
    long long tensOfHz;
    double opened;
    double seconds;
};

std::vector<Logged> loggedIn(const Run& run) {
    std::vector<Logged> logged;
    std::istringstream lines(run.finished.out);
    for (std::string line; std::getline(lines, line);) {
        std::tm tm{};
        int offsetHours = 0, offsetMinutes = 0;
        char sign = '+';
        if (std::sscanf(line.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d:%2d", &tm.tm_year, &tm.tm_mon,
                        &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &sign, &offsetHours,
                        &offsetMinutes) != 9) {
            continue;
        }
        tm.tm_year -= 1900;
        tm.tm_mon -= 1;
        const double offset = (sign == '-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
        const double wall = static_cast<double>(timegm(&tm)) - offset;
        std::istringstream fields(line);
        std::string when, mhz, mode;
        fields >> when >> mhz >> mode;
        const double seconds = std::stod(line.substr(line.rfind('\t') + 1));
        logged.push_back(
            {std::llround(std::stod(mhz) * 1e5), wall - run.wallLessMonotonic, seconds});
    }
    return logged;
}

using bench::format;

// A scan held on a channel busy all the time: its processor time over `seconds` once it has
// settled there, in % of a core, and whether it ended by the SIGTERM that stops it.
// `environment` adds to the stand-in's (FRG9600_TEST_SQUELCH_WAIT=none: no wait for the line).
// `serve`: the scan is serve --scan's, listening and with no client, else scan's.
struct Held {
    double cpuPercent = -1;
    double loopCpuPercent = -1;  // the plain loop's, beside it
    bool ended = false;
};

Held heldOnABusyChannel(double seconds, const std::map<std::string, std::string>& extra,
                        bool serve = false) {
    TemporaryDirectory dir;
    std::ofstream(dir.path() + "/channels.txt") << channelText(14'500'000);
    std::ofstream(dir.path() + "/busy") << "145.00000\n";
    const std::string link = dir.path() + "/com1";
    SimulatorRun simulator({"--link", link, "--busy", dir.path() + "/busy", "--squelch-state",
                            dir.path() + "/squelch"});
    Held held;
    if (!simulator.waitForOutput("receiver on")) {
        return held;
    }
    std::map<std::string, std::string> environment = {
        {"FRG9600_COM1", link},
        {"FRG9600_LOCK_DIR", dir.path()},
        {"LD_PRELOAD", SQUELCH_PRELOAD},
        {"FRG9600_TEST_SQUELCH_STATE", dir.path() + "/squelch"}};
    environment.insert(extra.begin(), extra.end());
    const int null = ::open("/dev/null", O_RDWR);
    std::vector<std::string> arguments = {"scan", "--port", "1", "--range", "1"};
    if (serve) {
        arguments[0] = "serve";
        arguments.insert(arguments.end(),
                         {"--listen", std::to_string(frg::e2e::freePort()), "--scan"});
    }
    arguments.push_back(dir.path() + "/channels.txt");
    StreamsRun scan(arguments, {null, null, null}, environment);
    ::close(null);
    const auto cpuOver = [seconds](pid_t pid) {
        const long long before = cpuNanoseconds(pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const long long after = cpuNanoseconds(pid);
        return before < 0 || after < 0 ? -1.0
                                       : static_cast<double>(after - before) / 1e9 / seconds * 100;
    };
    if (!simulator.waitForOutput("squelch open", std::chrono::seconds(5))) {
        return held;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // held by now
    held.cpuPercent = cpuOver(scan.pid());
    scan.signal(SIGTERM);
    held.ended = scan.waitExit() == 128 + SIGTERM;
    // The plain loop on the same line, its squelch from the same stand-in, alone in turn.
    const pid_t loop = fork();
    if (loop == 0) {
        for (const auto& [name, value] : environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        execl(SQUELCH_LOOP, SQUELCH_LOOP, link.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held.loopCpuPercent = cpuOver(loop);
    kill(loop, SIGTERM);
    int raw = 0;
    waitpid(loop, &raw, 0);
    held.ended = held.ended && WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM;
    return held;
}

// Reads and drops what comes on `fd` until `done`.
void drain(int fd, const std::atomic<bool>& done) {
    char buffer[4096];
    while (!done) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 50) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0) {
            return;
        }
    }
}

// serve --scan over `channels` on the same line, with a page open on its WebSocket and a
// client polling `f` every 250 ms, until the simulator has heard `tunes` tuning commands: the
// tuning commands it stamped.
std::vector<Tune> serveScan(const std::vector<long long>& channels, std::size_t tunes) {
    TemporaryDirectory dir;
    std::string list;
    for (long long c : channels) {
        list += channelText(c);
    }
    std::ofstream(dir.path() + "/channels.txt") << list;
    std::ofstream(dir.path() + "/busy") << "";
    const std::string link = dir.path() + "/com1";
    SimulatorRun simulator({"--link", link, "--baud", "4800", "--count-file", dir.path() + "/taken",
                            "--busy", dir.path() + "/busy", "--squelch-state",
                            dir.path() + "/squelch"});
    if (!simulator.waitForOutput("receiver on")) {
        return {};
    }
    const auto [tcp, http] = frg::e2e::twoFreePorts();
    const int null = ::open("/dev/null", O_RDWR);
    StreamsRun serve({"serve", "--port", "1", "--range", "1", "--listen", std::to_string(tcp),
                      "--http", std::to_string(http), "--scan", dir.path() + "/channels.txt"},
                     {null, null, null},
                     {{"FRG9600_COM1", link},
                      {"LD_PRELOAD", std::string(UART_QUEUE_PRELOAD) + " " + SQUELCH_PRELOAD},
                      {"FRG9600_UART_LINE", link},
                      {"FRG9600_UART_COUNT_FILE", dir.path() + "/taken"},
                      {"FRG9600_TEST_SQUELCH_STATE", dir.path() + "/squelch"}});
    ::close(null);
    std::atomic<bool> done = false;
    const int page = connectTo(http);
    const std::string upgrade = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(http) +
                                "\r\nOrigin: http://127.0.0.1:" + std::to_string(http) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Sec-WebSocket-Version: 13\r\n\r\n";
    ::send(page, upgrade.data(), upgrade.size(), MSG_NOSIGNAL);
    std::thread pageReader(drain, page, std::cref(done));
    std::thread client([tcp, &done] {
        const int fd = connectTo(tcp);
        char buffer[256];
        while (!done) {
            ::send(fd, "f\n", 2, MSG_NOSIGNAL);
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, 250) > 0) {
                ::recv(fd, buffer, sizeof buffer, 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        ::close(fd);
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (heardFrom(simulator.output()).tunes.size() < tunes &&
           std::chrono::steady_clock::now() < end) {
        simulator.waitForOutput("\x01", std::chrono::milliseconds(200));
    }
    done = true;
    client.join();
    pageReader.join();
    ::close(page);
    serve.signal(SIGTERM);
    serve.waitExit();
    std::vector<Tune> heard = heardFrom(simulator.output()).tunes;
    heard.resize(std::min(heard.size(), tunes));
    return heard;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Mode mode =
        bench::modeOf(argc, argv, "scan_bench [OUTPUT.md] | scan_bench --quick");
    if (!mode.ok) {
        return 2;
    }
    std::vector<std::string> rows;
    bool good = true;
    bool ran = true;  // every run ended as it should
    const auto row = [&](const std::string& figure, const std::string& measured,
                         const std::string& target, bool met) {
        char text[400];
        std::snprintf(text, sizeof text, "| %-46s | %-30s | %-22s |", figure.c_str(),
                      measured.c_str(), (target + (met ? "" : ", NOT MET")).c_str());
        rows.push_back(text);
        std::puts(text);
        good = good && met;
    };

    // 1. The rate over quiet channels, against one command and the settle per channel.
    std::vector<long long> quiet;
    const int quietChannels = mode.quick ? 10 : 100;
    const int quietPasses = mode.quick ? 1 : 3;
    for (int i = 0; i < quietChannels; ++i) {
        quiet.push_back(14'500'000 + i * 1250);
    }
    // Three runs, as the machine's load moves each: the median, and the lowest and highest.
    const double bound = 1.0 / (kCommandSeconds + kSettleSeconds);
    std::vector<double> rates;
    const auto tuned = static_cast<std::size_t>(quietChannels * quietPasses);
    for (int run = 0; run < (mode.quick ? 1 : 3); ++run) {
        const Run quietRun = scan(quiet, {}, {"--passes", std::to_string(quietPasses)});
        const std::vector<Tune>& tunes = quietRun.heard.tunes;
        ran = ran && quietRun.finished.status == 0 && tunes.size() == tuned;
        rates.push_back(tunes.size() == tuned ? static_cast<double>(tunes.size() - 1) /
                                                    (tunes.back().at - tunes.front().at)
                                              : 0);
    }
    rates.resize(3, rates.front());
    std::sort(rates.begin(), rates.end());
    row("Scan rate, 300 quiet channels, 30 ms settle",
        format("%.1f %% of %.2f ch/s", 100 * rates[1] / bound, bound) +
            format(" (%.1f to %.1f %%)", 100 * rates[0] / bound, 100 * rates[2] / bound),
        ">= 95 % of the bound", rates[1] >= 0.95 * bound);

    // 1b. The same channels with a priority channel (outside them, in their mode) looked at
    // every interval: each look costs one channel's time, so the list's rate is the bound less
    // one channel an interval. A look's command is stamped when its last byte left, one
    // command's line time later where the line was still taking the channel's.
    {
        const double interval = mode.quick ? 0.5 : 2.0;
        const Run run = scan(quiet, {},
                             {"--passes", mode.quick ? "6" : "2", "--priority", "146",
                              "--priority-interval", std::to_string(std::lround(interval * 1000))});
        std::vector<double> listTunes, looks;
        for (const Tune& t : run.heard.tunes) {
            (t.tensOfHz == 14'600'000 ? looks : listTunes).push_back(t.at);
        }
        ran = ran && run.finished.status == 0 && listTunes.size() >= 2 && looks.size() >= 2;
        const double rate = listTunes.size() >= 2 ? static_cast<double>(listTunes.size() - 1) /
                                                        (listTunes.back() - listTunes.front())
                                                  : 0;
        double apart = 0;
        for (std::size_t i = 1; i < looks.size(); ++i) {
            apart = std::max(apart, looks[i] - looks[i - 1]);
        }
        const double withLooks = bound * (1 - 1 / bound / interval);
        row(mode.quick ? "Scan rate, a priority channel every 0.5 s"
                       : "Scan rate, a priority channel every 2 s",
            format("%.1f %% of the rate without, looks %.3f s apart at most", 100 * rate / rates[1],
                   apart),
            ">= 95 % of the bound less a channel a look; looks <= interval + a command",
            rate >= 0.95 * withLooks && looks.size() >= 2 &&
                apart <= interval + kCommandSeconds + 0.005);
    }

    // 2. A channel busy when first visited is held from that first sample to the signal's end.
    const std::vector<long long> three = {14'500'000, 14'501'250, 14'502'500};
    const Run held = scan(three, {{14'501'250, {{0, 2.0}}}}, {"--passes", "1", "--resume", "500"});
    double heldUntil = -1;  // after the signal's end, when the next channel was tuned
    for (std::size_t i = 0; i + 1 < held.heard.tunes.size(); ++i) {
        if (held.heard.tunes[i].tensOfHz == 14'501'250) {
            heldUntil = held.heard.tunes[i + 1].at - (held.heard.first + 2.0);
        }
    }
    const std::vector<Logged> heldLog = loggedIn(held);
    ran = ran && held.finished.status == 0;
    const bool heldRight = heldLog.size() == 1 && heldUntil >= 0.5 && heldUntil < 0.6;
    row("Busy at the first sample: held",
        heldLog.size() == 1
            ? format("open %.1f s, on %.0f ms after its end", heldLog[0].seconds, heldUntil * 1000)
            : format("%.0f activity lines", static_cast<double>(heldLog.size())),
        "held, then the 500 ms resume", heldRight);

    // 3. A long run against a random busy list: nothing missed that the scan came by while it
    // lasted, nothing logged that was not there.
    std::mt19937 random(22);
    std::vector<long long> many;
    std::map<long long, std::vector<Period>> busy;
    for (int i = 0; i < (mode.quick ? 8 : 40); ++i) {
        const long long c = 14'400'000 + i * 2500;
        many.push_back(c);
        double t = std::uniform_real_distribution<double>(0, 10)(random);
        while (t < 55) {
            const double length = std::uniform_real_distribution<double>(0.1, 3.0)(random);
            busy[c].push_back({t, t + length});
            t += length + std::uniform_real_distribution<double>(3.0, 25.0)(random);
        }
    }
    const auto started = std::chrono::steady_clock::now();
    const Run longRun = scan(many, busy, {"--passes", mode.quick ? "1" : "15", "--resume", "300"});
    ran = ran && longRun.finished.status == 0;
    const double runSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::vector<Logged> logged = loggedIn(longRun);
    const double t0 = longRun.heard.first;
    const double window = 2 * (kSettleSeconds + kCommandSeconds);
    // A logged period matches a true one on its channel when they overlap; the line's time is
    // to the second, so it may read up to 1 s early.
    const auto overlaps = [&](const Logged& l, const Period& p) {
        return l.opened <= t0 + p.to && l.opened + 1 + l.seconds >= t0 + p.from;
    };
    int due = 0, missed = 0, invented = 0;
    for (const auto& [c, periods] : busy) {
        for (const Period& p : periods) {
            bool cameBy = false;
            for (const Tune& tune : longRun.heard.tunes) {
                cameBy = cameBy || (tune.tensOfHz == c && tune.at >= t0 + p.from &&
                                    tune.at + window <= t0 + p.to);
            }
            if (!cameBy) {
                continue;
            }
            ++due;
            bool found = false;
            for (const Logged& l : logged) {
                found = found || (l.tensOfHz == c && overlaps(l, p));
            }
            missed += found ? 0 : 1;
        }
    }
    for (const Logged& l : logged) {
        bool real = false;
        for (const Period& p : busy[l.tensOfHz]) {
            real = real || overlaps(l, p);
        }
        invented += real ? 0 : 1;
    }
    row(format("Long run, %.0f s, 40 channels, busy list", runSeconds),
        format("%.0f due, %.0f missed, %.0f invented", due, missed, invented),
        "0 missed, 0 invented", due > 0 && missed == 0 && invented == 0);

    // 4. Held on a busy channel: the processor time, where the device waits for the squelch
    // line's change and where it does not (the scan samples it every 5 ms), beside a plain loop
    // that samples it as often.
    const double heldSeconds = mode.quick ? 0.5 : 10;
    const Held waiting = heldOnABusyChannel(heldSeconds, {});
    const Held polling = heldOnABusyChannel(heldSeconds, {{"FRG9600_TEST_SQUELCH_WAIT", "none"}});
    ran = ran && waiting.ended && polling.ended;
    row(format("Held on a busy channel, %g s, the line's change waited for", heldSeconds),
        format("%.3f %% of a core, %.3f x a plain loop", waiting.cpuPercent,
               waiting.cpuPercent / waiting.loopCpuPercent),
        "<= 0.1 % of a core", waiting.cpuPercent >= 0 && waiting.cpuPercent <= 0.1);
    row("  the same, sampled every 5 ms (no wait)",
        format("%.3f %% of a core, %.2f x a plain loop", polling.cpuPercent,
               polling.cpuPercent / polling.loopCpuPercent),
        "-", true);
    const Held serveWaiting = heldOnABusyChannel(heldSeconds, {}, true);
    const Held servePolling =
        heldOnABusyChannel(heldSeconds, {{"FRG9600_TEST_SQUELCH_WAIT", "none"}}, true);
    ran = ran && serveWaiting.ended && servePolling.ended;
    row("  serve --scan held there, the change waited for",
        format("%.3f %% of a core, %.3f x a plain loop", serveWaiting.cpuPercent,
               serveWaiting.cpuPercent / serveWaiting.loopCpuPercent),
        "<= 0.1 % of a core", serveWaiting.cpuPercent >= 0 && serveWaiting.cpuPercent <= 0.1);
    row("  serve --scan, sampled every 5 ms (no wait)",
        format("%.3f %% of a core, %.2f x a plain loop", servePolling.cpuPercent,
               servePolling.cpuPercent / servePolling.loopCpuPercent),
        "-", true);
    // 5. The same rate from serve --scan, beside a page and a polling client.
    std::vector<double> serveRates;
    for (int run = 0; run < (mode.quick ? 1 : 3); ++run) {
        const std::vector<Tune> tunes = serveScan(quiet, tuned);
        ran = ran && tunes.size() == tuned;
        serveRates.push_back(tunes.size() == tuned ? static_cast<double>(tunes.size() - 1) /
                                                         (tunes.back().at - tunes.front().at)
                                                   : 0);
    }
    serveRates.resize(3, serveRates.front());
    std::sort(serveRates.begin(), serveRates.end());
    row("serve --scan, a page open, f polled every 250 ms",
        format("%.1f %% of %.2f ch/s", 100 * serveRates[1] / bound, bound) +
            format(" (%.1f to %.1f %%)", 100 * serveRates[0] / bound, 100 * serveRates[2] / bound),
        ">= 95 % of the bound", serveRates[1] >= 0.95 * bound);

    if (mode.quick) {
        std::fprintf(stderr, "scan_bench: %s\n", ran ? "every run ran" : "a run FAILED");
        return ran ? 0 : 1;
    }
    std::string section =
        "<!-- scan: written by scan_bench (make bench) -->\n"
        "## Scanning\n\n"
        "`frg9600 scan` at the receiver's line rate: `frg9600-sim --baud 4800` takes the bytes "
        "at the line's pace and\nstamps each command when its last byte left, "
        "`bench/uart_queue.c` counts the transmit queue as a UART's\ndriver would, and the "
        "squelch comes from the simulator's busy list through the tests' stand-in for the\n"
        "modem-status lines. The bound is one command's line time (11.46 ms) and the 30 ms "
        "settle per channel.\n`serve --scan` is measured the same way on the same 300 quiet "
        "channels, with a "
        "page open on its WebSocket and\na client polling `f` every 250 ms.\nThe long run lasts "
        "about a minute rather than ten: the line "
        "model and the busy list are the same at any\nlength, and a minute already holds about "
        "a hundred busy periods, a few dozen of them due. \"Due\" counts\nthe busy periods "
        "that lasted at least twice (settle + one command) from a tune to their channel; "
        "a\nlogged one matches a true one on its channel when they overlap, within the second "
        "the log's time is\ngiven to. Held: one channel busy all the time, the scan's own "
        "processor time\n"
        "(`/proc/PID/schedstat`) while it stays there; the wait for the line's change comes from "
        "the\nstand-in, as a UART's or a USB adapter's driver answers `TIOCMIWAIT`; without it "
        "(a pseudo-terminal,\nsome drivers) the scan samples the line every 5 ms, as "
        "`bench/squelch_loop.c` does.\n`serve --scan` is held there alike, listening, with no "
        "client. Priority: the same quiet list with\n`--priority` on a "
        "channel outside it, each look one channel's time; the looks' commands are stamped\n"
        "when their last byte left.\n\n";
    char header[300];
    std::snprintf(header, sizeof header, "| %-46s | %-30s | %-22s |\n|%s|%s|%s|\n", "Figure",
                  "Measured", "Target", std::string(48, '-').c_str(), std::string(32, '-').c_str(),
                  std::string(24, '-').c_str());
    section += header;
    for (const std::string& r : rows) {
        section += r + "\n";
    }
    section +=
        "\nLoad average " + format("%.1f", bench::loadAverage()) + " at the end of the run.\n";
    section += "<!-- /scan -->\n";
    if (!mode.output.empty()) {
        bench::putSection(mode.output, "<!-- scan:", "<!-- /scan -->\n", section);
    }
    return good && ran ? 0 : 1;
}
