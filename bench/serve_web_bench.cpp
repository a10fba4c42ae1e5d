// Measures `frg9600 serve --http` as its web pages see it, each figure beside its yardstick
// taken in the same run: a daemon-protocol client's `F` until an open page (a WebSocket client
// speaking the page's messages, not a browser) has the change, against the same `F`'s round
// trip; serve's peak memory with 32 pages open against none; and how long SIGTERM takes to end
// serve with 32 pages open. Writes its section of docs/performance.md (between the serve web
// markers) when given the file, and prints it in any case; with --quick (the ctest bench_quick)
// it runs each measurement briefly, with a few pages, and writes nothing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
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

using frg::e2e::peakResidentKiB;
using frg::e2e::SerialFarEnd;
using Clock = std::chrono::steady_clock;

constexpr int kSamples = 300;
constexpr int kPages = 32;
// Between samples: the line (a command every 11.46 ms) is free again, so that each `F` is
// answered once its own command has been taken.
constexpr std::chrono::milliseconds kSpacing{30};

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

int connectTo(int port) {
    return frg::e2e::connectWithoutDelay(port);
}

// Waits up to `limit` ms for `fd` to read; what came, "" for nothing or the end.
std::string receive(int fd, int limit) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, limit) <= 0) {
        return "";
    }
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

// A page's WebSocket: the handshake, then the server's unmasked text frames as they come.
class PageSocket {
  public:
    explicit PageSocket(int port) : fd_(connectTo(port)) {
        const std::string host = "127.0.0.1:" + std::to_string(port);
        const std::string request = "GET /ws HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" +
                                    host +
                                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                    "Sec-WebSocket-Version: 13\r\n\r\n";
        ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
        while (buffer_.find("\r\n\r\n") == std::string::npos) {
            const std::string more = receive(fd_, 5000);
            if (more.empty()) {
                return;
            }
            buffer_ += more;
        }
        upgraded_ = buffer_.compare(0, 12, "HTTP/1.1 101") == 0;
        buffer_.erase(0, buffer_.find("\r\n\r\n") + 4);
    }
    ~PageSocket() { ::close(fd_); }
    PageSocket(const PageSocket&) = delete;
    PageSocket& operator=(const PageSocket&) = delete;

    bool upgraded() const { return upgraded_; }
    int fd() const { return fd_; }
    // The text messages whole in what has come so far, taken off.
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (;;) {
            if (buffer_.size() < 2) {
                return out;
            }
            std::size_t length = static_cast<unsigned char>(buffer_[1]) & 0x7f;
            std::size_t offset = 2;
            if (length == 126) {
                if (buffer_.size() < 4) {
                    return out;
                }
                length = (static_cast<std::size_t>(static_cast<unsigned char>(buffer_[2])) << 8) |
                         static_cast<unsigned char>(buffer_[3]);
                offset = 4;
            }
            if (buffer_.size() < offset + length) {
                return out;
            }
            if ((buffer_[0] & 0x0f) == 1) {
                out.push_back(buffer_.substr(offset, length));
            }
            buffer_.erase(0, offset + length);
        }
    }
    // Reads what has come; false once the connection has ended.
    bool read() {
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            buffer_.append(buffer, static_cast<std::size_t>(n));
        }
        return n != 0;
    }
    // Waits until a state message holding `text` has come: true, or false after `limit` ms.
    bool waitForState(const std::string& text, int limit) {
        const auto end = Clock::now() + std::chrono::milliseconds(limit);
        for (;;) {
            for (const std::string& m : messages()) {
                if (m.find("\"type\":\"state\"") != std::string::npos &&
                    m.find(text) != std::string::npos) {
                    return true;
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd ready{fd_, POLLIN, 0};
            if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0 || !read()) {
                return false;
            }
        }
    }

  private:
    int fd_;
    std::string buffer_;
    bool upgraded_ = false;
};

// `frg9600 serve --http` on the far end's line.
class Serve {
  public:
    Serve(const std::string& com1, int listenPort, int httpPort) {
        pid_ = fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            setenv("FRG9600_COM1", com1.c_str(), 1);
            setenv("FRG9600_LOCK_DIR", frg::e2e::lockDirectory().c_str(), 1);
            const std::string program = frg::e2e::programPath();
            const std::string listen = std::to_string(listenPort);
            const std::string http = std::to_string(httpPort);
            execl(program.c_str(), program.c_str(), "serve", "--port", "1", "--range", "1",
                  "--listen", listen.c_str(), "--http", http.c_str(), "--tune", "145",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Serve() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Serve(const Serve&) = delete;
    Serve& operator=(const Serve&) = delete;

    pid_t pid() const { return pid_; }
    // SIGTERM, then the wait for its end: the time it took in ms.
    double terminate() {
        const auto start = Clock::now();
        ::kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return millisSince(start);
    }

  private:
    pid_t pid_ = -1;
};

struct Run {
    std::vector<double> roundTrip;  // F until its RPRT
    std::vector<double> toPage;     // F until a page has the change
    long peakKiB = 0;
    double stopMs = 0;
    bool ok = true;
};

// `pages` open, `samples` F requests of a client, each timed to its reply and, with pages, to
// the first page's state.
Run measure(int pages, int samples) {
    Run run;
    SerialFarEnd far;
    const auto [listenPort, httpPort] = frg::e2e::twoFreePorts();
    Serve serve(far.path(), listenPort, httpPort);
    std::vector<std::unique_ptr<PageSocket>> open;
    for (int i = 0; i < pages; ++i) {
        open.push_back(std::make_unique<PageSocket>(httpPort));
        if (!open.back()->upgraded() || !open.back()->waitForState("\"frequency\"", 5000)) {
            run.ok = false;
            return run;
        }
    }
    const int client = connectTo(listenPort);
    for (int i = 0; i < samples; ++i) {
        far.bytes();  // the line's bytes drained
        const std::int64_t hz = 145'000'000 + (i + 1) * 100;
        const std::string request = "F " + std::to_string(hz) + "\n";
        // The state shows the frequency in MHz: 145.0001 and so on.
        char mhz[32];
        std::snprintf(mhz, sizeof mhz, "\"frequency\":\"%lld.%04lld\"",
                      static_cast<long long>(hz / 1'000'000),
                      static_cast<long long>(hz % 1'000'000 / 100));
        std::string shown = mhz;
        while (shown[shown.size() - 2] == '0') {
            shown.erase(shown.size() - 2, 1);
        }
        const auto start = Clock::now();
        ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
        std::optional<double> reply;
        std::optional<double> page;
        while (!reply || (pages > 0 && !page)) {
            std::vector<pollfd> ready{{client, POLLIN, 0}};
            if (pages > 0 && !page) {
                ready.push_back({open.front()->fd(), POLLIN, 0});
            }
            if (poll(ready.data(), ready.size(), 5000) <= 0) {
                run.ok = false;
                break;
            }
            if ((ready[0].revents & POLLIN) != 0 && !reply) {
                if (receive(client, 0).find("RPRT 0") != std::string::npos) {
                    reply = millisSince(start);
                }
            }
            if (ready.size() > 1 && (ready[1].revents & POLLIN) != 0) {
                open.front()->read();
                for (const std::string& m : open.front()->messages()) {
                    if (m.find(shown) != std::string::npos) {
                        page = millisSince(start);
                    }
                }
            }
        }
        if (!run.ok) {
            break;
        }
        run.roundTrip.push_back(*reply);
        if (page) {
            run.toPage.push_back(*page);
        }
        // The other pages read what they were sent, as browsers do.
        for (std::size_t p = 1; p < open.size(); ++p) {
            open[p]->read();
            open[p]->messages();
        }
        std::this_thread::sleep_for(kSpacing);
    }
    ::close(client);
    run.peakKiB = peakResidentKiB(serve.pid());
    run.stopMs = serve.terminate();
    return run;
}

std::string format(const char* pattern, double a, double b = 0) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

std::string row(const std::string& what, const std::string& value, const std::string& yardstick,
                const std::string& goal) {
    return "| " + what + " | " + value + " | " + yardstick + " | " + goal + " |\n";
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Mode mode =
        bench::modeOf(argc, argv, "serve_web_bench [OUTPUT.md] | serve_web_bench --quick");
    if (!mode.ok) {
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Quick: only that each measurement runs and serve ends as it should.
    const int samples = mode.quick ? 10 : kSamples;
    const Run none = measure(0, samples);
    const Run pages = measure(mode.quick ? 4 : kPages, samples);
    if (!none.ok || !pages.ok || pages.toPage.empty()) {
        std::fprintf(stderr, "serve_web_bench: a run did not complete\n");
        return 1;
    }
    const double pageP50 = percentile(pages.toPage, 0.5);
    const double pageP99 = percentile(pages.toPage, 0.99);
    const double tripP50 = percentile(pages.roundTrip, 0.5);
    const double tripP99 = percentile(pages.roundTrip, 0.99);
    const double extraMiB = static_cast<double>(pages.peakKiB - none.peakKiB) / 1024.0;
    std::string section = "## `frg9600 serve --http`\n\n";
    section +=
        "`bench/serve_web_bench`, run by `make bench`: the real `frg9600 serve --http` on a "
        "pseudo-terminal as COM1, with " +
        std::to_string(kPages) +
        " pages open (WebSocket clients speaking the page's messages, not browsers) and one "
        "daemon-protocol client sending " +
        std::to_string(kSamples) +
        " `F` requests 30 ms apart (the line free again each time); each `F` is timed to the "
        "first page's state showing it and, as the yardstick, to its own reply; the memory "
        "beside a run with no page.\n\n";
    section += "| Measure | serve --http | Yardstick | Goal |\n|---|---|---|---|\n";
    section += row("`F` to the change on an open page, p50 / p99",
                   format("%.3f / %.3f ms", pageP50, pageP99),
                   format("`F` round trip %.3f / %.3f ms", tripP50, tripP99) +
                       format(" (no page open: %.3f / %.3f ms)", percentile(none.roundTrip, 0.5),
                              percentile(none.roundTrip, 0.99)),
                   format("p50 at most 2x (%.2fx)", pageP50 / tripP50));
    section += row("Peak memory (VmHWM) with " + std::to_string(kPages) + " pages open",
                   format("%.1f MiB", static_cast<double>(pages.peakKiB) / 1024.0),
                   format("no page %.1f MiB", static_cast<double>(none.peakKiB) / 1024.0),
                   format("within 4 MiB (%+.1f MiB)", extraMiB));
    section += row("SIGTERM to the end of serve with " + std::to_string(kPages) + " pages open",
                   format("%.1f ms", pages.stopMs), format("no page %.1f ms", none.stopMs),
                   "within 100 ms");
    section += "\n";
    if (mode.quick) {
        std::fprintf(stderr, "serve_web_bench: every measurement ran\n");
        return 0;
    }
    std::fputs(section.c_str(), stdout);
    if (!mode.output.empty()) {
        const std::string begin = "<!-- serve web bench: begin -->\n";
        const std::string end = "<!-- serve web bench: end -->\n";
        bench::putSection(mode.output, begin, end, begin + section + end);
    }
    return 0;
}
