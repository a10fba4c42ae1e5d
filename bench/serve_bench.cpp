// Measures `frg9600 serve` as its clients see it, each figure beside a yardstick taken in the
// same run: a trivial echo over the same loopback. Writes its section of docs/performance.md
// (between the serve markers) when given the file, and prints it in any case.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "figures.h"
#include "harness.h"
#include "process_stats.h"
#include "serve_runner.h"

namespace {

using bench::format;
using bench::percentile;
using bench::WriteLog;
using frg::e2e::peakResidentKiB;
using frg::e2e::privateKiB;

using frg::e2e::freePort;
using frg::e2e::ProgramRun;
using frg::e2e::SerialFarEnd;
using frg::e2e::SimulatorRun;
using frg::e2e::TemporaryDirectory;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 64;

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A client socket, connected, retrying while the server starts.
int connectTo(int port) {
    return frg::e2e::connectWithoutDelay(port, std::chrono::seconds(10));
}

// One request, one receive: the round trip in ms, or a negative value without a reply.
double roundTrip(int fd, const std::string& request, std::string* reply = nullptr) {
    const auto start = Clock::now();
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
        return -1;
    }
    if (reply != nullptr) {
        reply->assign(buffer, static_cast<std::size_t>(n));
    }
    return millisSince(start);
}

// The yardstick: a process of its own, as `serve` is, that answers each line with a
// frequency, as `f` does.
class EchoServer {
  public:
    // `line`: also writes five bytes to this serial line for each request, as a relay would.
    explicit EchoServer(const std::string& line = {}) {
        const int listener = frg::e2e::listeningSocket(port_);
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = ::accept(listener, nullptr, nullptr);
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            const int out = line.empty() ? -1 : ::open(line.c_str(), O_WRONLY | O_NOCTTY);
            static constexpr unsigned char kCommand[] = {0x0A, 0x14, 0x59, 0x00, 0x00};
            char buffer[256];
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
                if (out >= 0 && ::write(out, kCommand, sizeof kCommand) < 0) {
                    break;
                }
                ::send(fd, "RPRT 0\n", 7, MSG_NOSIGNAL);
            }
            _exit(0);
        }
        ::close(listener);
    }
    ~EchoServer() {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    int port() const { return port_; }

  private:
    int port_ = 0;
    pid_t pid_ = -1;
};

// A yardstick server, a process of its own on `port` and `line`: for `F` to the first byte with
// many clients bench/epoll_relay.c, which writes the five bytes of a command to `line` for
// each `F` of any client; for the lag bench/handover_relay.c, with `environment` added.
class EpollRelay {
  public:
    EpollRelay(int port, const std::string& line, const char* program = FRG9600_EPOLL_RELAY,
               const std::map<std::string, std::string>& environment = {}) {
        pid_ = fork();
        if (pid_ == 0) {
            for (const auto& [name, value] : environment) {
                setenv(name.c_str(), value.c_str(), 1);
            }
            const std::string portText = std::to_string(port);
            execl(program, program, portText.c_str(), line.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~EpollRelay() {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    EpollRelay(const EpollRelay&) = delete;
    EpollRelay& operator=(const EpollRelay&) = delete;

  private:
    pid_t pid_ = -1;
};

std::string row(const std::string& figure, const std::string& measured,
                const std::string& yardstick, const std::string& goal) {
    char text[256];
    std::snprintf(text, sizeof text, "| %-46s | %-24s | %-22s | %-26s |\n", figure.c_str(),
                  measured.c_str(), yardstick.c_str(), goal.c_str());
    return text;
}

struct LatencyFigures {
    std::vector<double> serveF, echoF, wire, echoWire, relayWire, epollWire;
    // `F` to the write of its command, serve's and the epoll server's.
    std::vector<double> written, epollWritten;
    long peakKiB = -1;
    long privateKiB = -1;
    std::optional<int> status;  // serve's, at the SIGTERM that ends it
};

// 64 clients connected: `f` round trips and `F` to the first byte on the wire, sampled
// alternately with the echo so that both see the same load.
bool measureLatency(LatencyFigures& figures, int roundTrips, int wires) {
    SerialFarEnd line;
    const int port = freePort();
    WriteLog serveLog(FRG9600_UART_QUEUE);
    ProgramRun::Options options;
    options.environment = serveLog.environment(line.path());
    options.environment["FRG9600_COM1"] = line.path();
    options.arguments = {"serve",  "--port", "1", "--range", "1", "--listen", std::to_string(port),
                         "--tune", "145.8"};
    ProgramRun serve(options);
    std::vector<int> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(connectTo(port));
        if (clients.back() < 0) {
            return false;
        }
    }
    EchoServer echo;
    const int echoFd = connectTo(echo.port());
    // A second yardstick for the wire: the echo that also writes the five bytes to a line of
    // its own, the least any program in between does.
    SerialFarEnd relayLine;
    EchoServer relay(relayLine.path());
    const int relayFd = connectTo(relay.port());
    // The yardstick with as many clients as serve has: a minimal epoll server, each `F` of any
    // of them five bytes on a line of its own.
    SerialFarEnd epollLine;
    const int epollPort = freePort();
    WriteLog epollLog(FRG9600_UART_QUEUE);
    EpollRelay epollRelay(epollPort, epollLine.path(), FRG9600_EPOLL_RELAY,
                          epollLog.environment(epollLine.path()));
    std::vector<int> epollClients;
    for (int i = 0; i < kClients; ++i) {
        epollClients.push_back(connectTo(epollPort));
        if (epollClients.back() < 0) {
            return false;
        }
    }
    for (int i = 0; i < roundTrips; ++i) {
        const int fd = clients[static_cast<std::size_t>(i % kClients)];
        if (i % 2 == 0) {
            figures.serveF.push_back(roundTrip(fd, "f\n"));
        } else {
            figures.echoF.push_back(roundTrip(echoFd, "f\n"));
        }
    }
    line.waitForBytes(5);
    // One `F` on `fd` until its first byte is at `far`'s end: the time to that (`wire`) and,
    // where the writes are logged, to the write of it (`written`); then its reply and the rest
    // of its command are taken.
    const auto sample = [](int fd, const std::string& request, SerialFarEnd& far,
                           const WriteLog* log, std::vector<double>& wire,
                           std::vector<double>* written) {
        const std::size_t have = far.bytes().size();
        const std::uint64_t logged = log != nullptr ? log->bytes() : 0;
        const auto start = Clock::now();
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        pollfd farEnd{far.fd(), POLLIN, 0};
        poll(&farEnd, 1, 2000);
        wire.push_back(millisSince(start));
        if (log != nullptr && written != nullptr) {
            written->push_back(log->msUntilBytes(logged + 1, start));
        }
        char reply[64];
        ::recv(fd, reply, sizeof reply, 0);
        far.waitForBytes(have + 5);
    };
    for (int i = 0; i < wires; ++i) {
        // Each F waits for the line to be free again (one command time on the line model).
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        if (i % 2 == 1) {
            // The epoll server, through the client of the same number, after the same rest as
            // serve's own sample has; then the echoes.
            sample(epollClients[static_cast<std::size_t>(i % kClients)], "F 145900000\n", epollLine,
                   &epollLog, figures.epollWire, &figures.epollWritten);
            figures.echoWire.push_back(roundTrip(echoFd, "F 145900000\n"));
            sample(relayFd, "F 145900000\n", relayLine, nullptr, figures.relayWire, nullptr);
            continue;
        }
        const std::string request =
            "F " + std::to_string(145'000'000 + (i % 2000) * 100 + (i / 2 % 2) * 50'000) + "\n";
        sample(clients[static_cast<std::size_t>(i % kClients)], request, line, &serveLog,
               figures.wire, &figures.written);
    }
    figures.peakKiB = peakResidentKiB(serve.pid());
    figures.privateKiB = privateKiB(serve.pid());
    ::close(echoFd);
    ::close(relayFd);
    for (const int fd : clients) {
        ::close(fd);
    }
    for (const int fd : epollClients) {
        ::close(fd);
    }
    serve.signal(SIGTERM);
    figures.status = serve.waitExit(std::chrono::seconds(5));
    return true;
}

// Two command times at 4800 baud, 8N2: the one on the line, then the latest request's own.
constexpr double kTwoCommandsMs = 2 * 5 * 11 * 1000 / 4800.0;

// The load's figures of one server, over all of its runs.
struct LoadFigures {
    long sent = 0;
    long answered = 0;
    long commands = 0;
    // Each request's lag, ms.
    std::vector<double> behind;
    // From one command's last byte on the line to the next one's, ms: one command time
    // (11.46 ms) where the line never stands idle between them.
    std::vector<double> spacing;
    std::optional<int> status;

    double worstBehindMs() const {
        return behind.empty() ? -1 : *std::max_element(behind.begin(), behind.end());
    }
    double p99BehindMs() const { return percentile(behind, 0.99); }
    // Of the requests, those later than two command times.
    double lateShare() const {
        return static_cast<double>(std::count_if(behind.begin(), behind.end(),
                                                 [](double ms) { return ms > kTwoCommandsMs; })) /
               static_cast<double>(std::max<std::size_t>(behind.size(), 1));
    }
};

// The load's runs: serve and the stand-in in turn, each this long.
constexpr int kLoadRuns = 2;
constexpr int kLoadSeconds = 5;

// Which server takes the load: the real serve, or the stand-in bench/handover_relay.c.
enum class LoadServer { Serve, StandIn };

// 8 clients sending 1000 `F` a second each for `seconds`, at the 4800-baud line model: how far
// the receiver's last command lags behind the latest request.
bool measureLoad(LoadFigures& figures, int seconds, LoadServer server) {
    TemporaryDirectory directory;
    const std::string com1 = directory.path() + "/com1";
    const std::string taken = directory.path() + "/taken";
    SimulatorRun receiver({"--link", com1, "--baud", "4800", "--count-file", taken});
    if (!receiver.waitForOutput("4800 baud")) {
        return false;
    }
    const int port = freePort();
    // The line's transmit queue counted as a UART's driver counts it, its writes logged.
    const std::map<std::string, std::string> lineModel = {{"LD_PRELOAD", FRG9600_UART_QUEUE},
                                                          {"FRG9600_UART_LINE", com1},
                                                          {"FRG9600_UART_COUNT_FILE", taken}};
    std::optional<ProgramRun> serve;
    std::optional<EpollRelay> standIn;
    if (server == LoadServer::Serve) {
        ProgramRun::Options options;
        options.environment = lineModel;
        options.environment["FRG9600_COM1"] = com1;
        options.arguments = {
            "serve", "--port", "1", "--range", "1", "--listen", std::to_string(port)};
        serve.emplace(options);
    } else {
        standIn.emplace(port, com1, FRG9600_HANDOVER_RELAY, lineModel);
    }
    constexpr int kSenders = 8;
    std::vector<int> fds;
    for (int i = 0; i < kSenders; ++i) {
        fds.push_back(connectTo(port));
        if (fds.back() < 0) {
            return false;
        }
    }
    // Each request: when it was sent (seconds of the monotonic clock, as the simulator stamps)
    // and its frequency in units of 100 Hz above 430 MHz, one of its own.
    std::vector<double> sentAt;
    std::vector<bool> waiting(kSenders, false);
    const auto start = Clock::now();
    const auto period = std::chrono::microseconds(125);  // 8000 a second, 1000 each
    auto next = start;
    int sender = 0;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        const auto now = Clock::now();
        if (now >= next && !waiting[static_cast<std::size_t>(sender)]) {
            const long index = static_cast<long>(sentAt.size());
            const std::string request = "F " + std::to_string(430'000'000 + index * 100) + "\n";
            sentAt.push_back(
                std::chrono::duration<double>(Clock::now().time_since_epoch()).count());
            ::send(fds[static_cast<std::size_t>(sender)], request.data(), request.size(),
                   MSG_NOSIGNAL);
            waiting[static_cast<std::size_t>(sender)] = true;
            sender = (sender + 1) % kSenders;
            next += period;
        }
        std::vector<pollfd> ready;
        for (const int fd : fds) {
            ready.push_back({fd, POLLIN, 0});
        }
        poll(ready.data(), ready.size(), 0);
        for (int i = 0; i < kSenders; ++i) {
            if ((ready[static_cast<std::size_t>(i)].revents & POLLIN) != 0) {
                char buffer[256];
                const ssize_t n =
                    ::recv(fds[static_cast<std::size_t>(i)], buffer, sizeof buffer, 0);
                for (ssize_t k = 0; k < n; ++k) {
                    if (buffer[k] == '\n') {
                        ++figures.answered;
                        waiting[static_cast<std::size_t>(i)] = false;
                    }
                }
            }
        }
        if (waiting[static_cast<std::size_t>(sender)] && now >= next) {
            // That sender still waits for its reply: the next one sends instead.
            sender = (sender + 1) % kSenders;
        }
    }
    // The replies still due, then the line's last commands.
    const auto drainEnd = Clock::now() + std::chrono::seconds(2);
    while (std::count(waiting.begin(), waiting.end(), true) > 0 && Clock::now() < drainEnd) {
        for (int i = 0; i < kSenders; ++i) {
            pollfd p{fds[static_cast<std::size_t>(i)], POLLIN, 0};
            if (waiting[static_cast<std::size_t>(i)] && poll(&p, 1, 10) > 0) {
                char buffer[256];
                if (::recv(fds[static_cast<std::size_t>(i)], buffer, sizeof buffer, 0) > 0) {
                    ++figures.answered;
                    waiting[static_cast<std::size_t>(i)] = false;
                }
            }
        }
    }
    const long sent = static_cast<long>(sentAt.size());
    figures.sent += sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The commands that left the line: the request each carries, and when its last byte left.
    std::vector<std::pair<long, double>> left;
    std::istringstream out(receiver.output());
    for (std::string line; std::getline(out, line);) {
        const std::size_t tune = line.find("tune ");
        const std::size_t at = line.find(" at ");
        if (tune == std::string::npos || at == std::string::npos) {
            continue;
        }
        const double mhz = std::stod(line.substr(tune + 5));
        const long index = std::lround((mhz - 430.0) * 1e4);
        left.emplace_back(index, std::stod(line.substr(at + 4)));
    }
    figures.commands += static_cast<long>(left.size());
    for (std::size_t i = 1; i < left.size(); ++i) {
        figures.spacing.push_back((left[i].second - left[i - 1].second) * 1000.0);
    }
    // For each request: how long until a command of it or of a later request had left.
    std::size_t c = 0;
    for (long i = 0; i < sent; ++i) {
        while (c < left.size() && left[c].first < i) {
            ++c;
        }
        if (c == left.size()) {
            break;
        }
        figures.behind.push_back((left[c].second - sentAt[static_cast<std::size_t>(i)]) * 1000.0);
    }
    for (const int fd : fds) {
        ::close(fd);
    }
    if (serve) {
        serve->signal(SIGTERM);
        figures.status = serve->waitExit(std::chrono::seconds(5));
    }
    return true;
}

// This machine's timer wake-ups, the floor under every hand-over's timing: `wakes` absolute
// waits one command time apart, with the timer slack serve sets (1 us); each one's lateness,
// ms.
std::vector<double> timerLateness(int wakes) {
    prctl(PR_SET_TIMERSLACK, 1000UL);
    std::vector<double> late;
    const auto period = std::chrono::nanoseconds(5 * 11 * 1'000'000'000LL / 4800);
    auto due = Clock::now();
    for (int i = 0; i < wakes; ++i) {
        due += period;
        std::this_thread::sleep_until(due);
        late.push_back(std::chrono::duration<double, std::milli>(Clock::now() - due).count());
    }
    return late;
}

// The load, serve and the stand-in in turn, `runs` times each for `seconds`.
bool measureLoads(LoadFigures& serve, LoadFigures& standIn, int runs, int seconds) {
    for (int run = 0; run < runs; ++run) {
        if (!measureLoad(serve, seconds, LoadServer::Serve) || serve.status != 128 + SIGTERM ||
            !measureLoad(standIn, seconds, LoadServer::StandIn)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// `serve_bench --wire [SAMPLES]`: only `F` to the first byte on the wire beside the epoll
// server (SAMPLES of each, 400 unless given), printed, nothing written: for trying a change
// quickly, an old binary and a new one in turn (FRG9600_TEST_PROGRAM names the one to run).
static int measureWireOnly(int samples) {
    LatencyFigures latency;
    if (samples <= 0 || !measureLatency(latency, 0, 2 * samples) ||
        latency.status != 128 + SIGTERM) {
        std::fprintf(stderr, "serve_bench: the program did not serve\n");
        return 1;
    }
    const auto print = [](const char* what, const std::vector<double>& serve,
                          const std::vector<double>& epoll) {
        const double p50 = percentile(serve, 0.5) / percentile(epoll, 0.5);
        const double p99 = percentile(serve, 0.99) / percentile(epoll, 0.99);
        std::printf(
            "F to %s, p50 / p99: serve %.3f / %.3f ms, epoll server %.3f / %.3f ms: "
            "%.2f / %.2f x\n",
            what, percentile(serve, 0.5), percentile(serve, 0.99), percentile(epoll, 0.5),
            percentile(epoll, 0.99), p50, p99);
    };
    print("the first byte at the far end", latency.wire, latency.epollWire);
    print("its command's write", latency.written, latency.epollWritten);
    std::printf("load average %.1f\n", bench::loadAverage());
    return 0;
}

static constexpr const char* kUsage =
    "serve_bench [OUTPUT.md] | serve_bench --quick | serve_bench --load | serve_bench --wire "
    "[SAMPLES]";

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--load") == 0) {
        // The load alone, printed: for trying a change to serve's hand-over.
        LoadFigures load;
        LoadFigures standIn;
        if (!measureLoads(load, standIn, kLoadRuns, kLoadSeconds)) {
            return 1;
        }
        for (const auto& [name, f] : {std::pair{"serve", &load}, std::pair{"stand-in", &standIn}}) {
            std::printf(
                "%-8s lag p99 %.2f worst %.2f ms, %.2f %% late; spacing p99 %.2f ms; "
                "%ld commands\n",
                name, f->p99BehindMs(), f->worstBehindMs(), 100 * f->lateShare(),
                percentile(f->spacing, 0.99), f->commands);
        }
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--wire") == 0) {
        if (argc > 3) {
            std::fprintf(stderr, "usage: %s\n", kUsage);
            return 2;
        }
        return measureWireOnly(argc == 3 ? std::atoi(argv[2]) : 400);
    }
    const bench::Mode mode = bench::modeOf(argc, argv, kUsage);
    if (!mode.ok) {
        return 2;
    }
    LatencyFigures latency;
    LoadFigures load;
    LoadFigures standIn;
    // serve ends by the SIGTERM that stops it.
    const bool served = mode.quick
                            ? measureLatency(latency, 40, 10) && measureLoads(load, standIn, 1, 1)
                            : measureLatency(latency, 4000, 800) &&
                                  measureLoads(load, standIn, kLoadRuns, kLoadSeconds);
    const std::vector<double> wakes = timerLateness(mode.quick ? 10 : 400);
    const bool ended = latency.status == 128 + SIGTERM && load.status == 128 + SIGTERM;
    if (!served || !ended || load.sent != load.answered) {
        std::fprintf(stderr, "serve_bench: the program did not serve (%s)\n",
                     !served  ? "no service"
                     : !ended ? "it did not end by the SIGTERM"
                              : "requests left unanswered");
        return 1;
    }
    if (mode.quick) {
        std::fprintf(stderr, "serve_bench: latency and load ran\n");
        return 0;
    }
    const double fP50 = percentile(latency.serveF, 0.5);
    const double fP99 = percentile(latency.serveF, 0.99);
    const double eP50 = percentile(latency.echoF, 0.5);
    const double eP99 = percentile(latency.echoF, 0.99);
    const double wP50 = percentile(latency.wire, 0.5);
    const double wP99 = percentile(latency.wire, 0.99);
    const double ewP50 = percentile(latency.echoWire, 0.5);
    const double ewP99 = percentile(latency.echoWire, 0.99);
    std::string section =
        "## `frg9600 serve`\n\n"
        "`bench/serve_bench`, run by `make bench`: the real `frg9600 serve` with 64 clients "
        "connected over the loopback, a pseudo-terminal as COM1 for the latencies and "
        "`frg9600-sim --baud 4800` for the load (with `bench/uart_queue.c` counting the "
        "transmit queue as a UART's driver would); the yardstick is a trivial echo over the same "
        "loopback (a process of its own), sampled alternately in the same run.\n\n";
    section += row("Figure", "Measured", "Echo (yardstick)", "Goal");
    section += "|" + std::string(48, '-') + "|" + std::string(26, '-') + "|" +
               std::string(24, '-') + "|" + std::string(28, '-') + "|\n";
    section += row("`f` round trip, p50 / p99", format("%.3f / %.3f ms", fP50, fP99),
                   format("%.3f / %.3f ms", eP50, eP99),
                   format("<= 1.5 x echo (%.2f / %.2f x)", fP50 / eP50, fP99 / eP99));
    section += row("`F` to the first byte on the wire, p50 / p99",
                   format("%.3f / %.3f ms", wP50, wP99), format("%.3f / %.3f ms", ewP50, ewP99),
                   format("<= 1.5 x echo (%.2f / %.2f x)", wP50 / ewP50, wP99 / ewP99));
    const double rP50 = percentile(latency.relayWire, 0.5);
    const double rP99 = percentile(latency.relayWire, 0.99);
    const double epP50 = percentile(latency.epollWire, 0.5);
    const double epP99 = percentile(latency.epollWire, 0.99);
    section += row("  the same against a minimal C epoll server with 64 clients",
                   format("%.3f / %.3f ms", wP50, wP99), format("%.3f / %.3f ms", epP50, epP99),
                   format("(%.2f / %.2f x)", wP50 / epP50, wP99 / epP99));
    const double oP50 = percentile(latency.written, 0.5);
    const double oP99 = percentile(latency.written, 0.99);
    const double eoP50 = percentile(latency.epollWritten, 0.5);
    const double eoP99 = percentile(latency.epollWritten, 0.99);
    section +=
        row("  `F` to its command's write, the first byte's start on a UART, against "
            "that server",
            format("%.3f / %.3f ms", oP50, oP99), format("%.3f / %.3f ms", eoP50, eoP99),
            format("p50 <= 1.5 x (%.2f / %.2f x)", oP50 / eoP50, oP99 / eoP99));
    section += row("  the same against a relay (echo + 5 bytes to a pty)",
                   format("%.3f / %.3f ms", wP50, wP99), format("%.3f / %.3f ms", rP50, rP99),
                   format("(%.2f / %.2f x the relay)", wP50 / rP50, wP99 / rP99));
    section +=
        row(format("8 clients, 1000 `F`/s each, %.0f x %.0f s: last command behind the "
                   "latest request, worst / p99",
                   static_cast<double>(kLoadRuns), static_cast<double>(kLoadSeconds)),
            format("%.1f / %.1f ms", load.worstBehindMs(), load.p99BehindMs()),
            format("stand-in %.1f / %.1f ms", standIn.worstBehindMs(), standIn.p99BehindMs()),
            format("p99 <= %.1f ms (two command times)", kTwoCommandsMs));
    section +=
        row("  requests later than two command times", format("%.2f %%", 100 * load.lateShare()),
            format("stand-in %.2f %%", 100 * standIn.lateShare()), "-");
    section +=
        row("  from one command to the next on the line, p50 / p99",
            format("%.2f / %.2f ms", percentile(load.spacing, 0.5), percentile(load.spacing, 0.99)),
            format("stand-in %.2f / %.2f ms", percentile(standIn.spacing, 0.5),
                   percentile(standIn.spacing, 0.99)),
            format("%.2f ms: no gap", kTwoCommandsMs / 2));
    section +=
        row("  this machine's timer wake-ups, lateness p50 / p99",
            format("%.3f / %.3f ms", percentile(wakes, 0.5), percentile(wakes, 0.99)), "-", "-");
    section += row("  requests sent / answered / commands on the line",
                   format("%.0f / %.0f / %.0f", static_cast<double>(load.sent),
                          static_cast<double>(load.answered), static_cast<double>(load.commands)),
                   format("stand-in %.0f commands", static_cast<double>(standIn.commands)),
                   "every request answered");
    section +=
        row("Peak resident memory with 64 clients",
            format("%.2f MiB", static_cast<double>(latency.peakKiB) / 1024.0), "-", "< 8 MiB");
    section += row("Private memory (USS) with 64 clients",
                   format("%.2f MiB", static_cast<double>(latency.privateKiB) / 1024.0), "-", "-");
    section +=
        "\nA request's lag is the time from sending it until the last byte has left the line of "
        "the first command carrying it or a later request (the simulator stamps each command "
        "when its last byte left). The line takes a command every 11.46 ms, so most requests "
        "are replaced while they wait: the latest wins. The bound is two command times: the "
        "one on the line, then the latest request's own. A request that comes just after a "
        "command was handed over waits for that command and then its own: the lag is spread "
        "evenly over one command time above one command time and the hand-over's lead (the "
        "lateness that three in four of the loop's last 32 wakes for a hand-over had at least, "
        "plus 0.1 ms, at most one byte time), so that its p99 is 22.81 ms plus the lead; beyond it "
        "goes the time `serve` "
        "takes to wake for a line that has become free, which grows with the machine's load. "
        "The line is timed from the log of serve's writes (`bench/uart_queue.c`), as a UART "
        "takes the bytes, so the simulator's scheduling and the pseudo-terminal's deferred "
        "transfer are not counted as serve's. The stand-in (`bench/handover_relay.c`, a minimal "
        "epoll server run in turn with serve the same way) hands the latest request over with "
        "a fixed 0.1 ms lead timed to the microsecond: what a plain timed wait can do on this "
        "machine, its late wakes (gaps on the line) included; the timer wake-ups are 400 "
        "absolute waits of 11.46 ms with a 1 us timer slack, as serve sets it. The minimal "
        "epoll server "
        "(`bench/epoll_relay.c`) has 64 clients connected too and writes five bytes to a line "
        "of its own for each `F`; each of its samples follows the same 15 ms rest as serve's. "
        "`F` to the wire also pays the pseudo-terminal's "
        "deferred transfer of the first byte (a few tenths of a millisecond), which the echo "
        "does not, and which waits on the writer's processor until the writer sleeps: what a "
        "server does after its write (its reply, its bookkeeping) delays the byte on a "
        "pseudo-terminal, not on a UART, whose driver starts the byte in the write. So the goal "
        "is judged on `F` to the write of its command, serve's and the epoll server's each "
        "logged by `bench/uart_queue.c` as it returned; the figures move from run to run with "
        "the load of the shared machine.\n\n";
    section +=
        "Load average " + format("%.1f", bench::loadAverage()) + " at the end of the run.\n\n";
    std::fputs(section.c_str(), stdout);
    if (!mode.output.empty()) {
        const std::string begin = "<!-- serve bench: begin -->\n";
        const std::string end = "<!-- serve bench: end -->\n";
        bench::putSection(mode.output, begin, end, begin + section + end);
    }
    return 0;
}
