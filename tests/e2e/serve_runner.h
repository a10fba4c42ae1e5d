#pragma once

// `frg9600 serve` run for real, and its clients: the end-to-end tests' and the benchmarks' one
// runner of serve, client of its daemon protocol and finder of free loopback ports.
#include <sys/resource.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace frg::e2e {

// A TCP port of the loopback that this process holds until it ends: it stays bound with
// SO_REUSEADDR and does not listen, so the system gives it to no other bind to a free port and
// to no connection as its own port, while a server that sets SO_REUSEADDR (serve and its web
// library do) can still bind it and listen there.
int freePort();
// Two such ports (never the same, as each is held).
std::pair<int, int> twoFreePorts();
// A socket bound to a free loopback port and listening, as systemd hands one over; `port` is
// set to its port.
int listeningSocket(int& port);
// A socket connected to the loopback at `port`, retrying while the program is still starting;
// -1 when nothing listens there within `limit`. `receiveBuffer`: SO_RCVBUF, when not 0.
int connectTo(int port, int receiveBuffer = 0, milliseconds limit = kPatience);
// As connectTo, with TCP_NODELAY: a benchmark's client, whose every request goes out at once.
int connectWithoutDelay(int port, milliseconds limit = kPatience);

// The real `frg9600 serve` in the background, its standard error read through a pipe, on range 1
// unless the arguments name another.
class ServeRun {
  public:
    // `handOver`: a descriptor given to the program as systemd gives a socket (fd 3,
    // LISTEN_FDS=1, LISTEN_PID its own).
    // `openFiles`: the program's limit of open descriptors, when not 0.
    // `environment`: variables set for it besides those of the port and the locks.
    ServeRun(const std::vector<std::string>& arguments, const std::string& com1, int handOver = -1,
             rlim_t openFiles = 0, const std::map<std::string, std::string>& environment = {});
    ~ServeRun();
    ServeRun(const ServeRun&) = delete;
    ServeRun& operator=(const ServeRun&) = delete;

    void signal(int signal);
    pid_t pid() const { return pid_; }
    // Whether it has not ended yet.
    bool running();
    // Processor time used so far, in seconds.
    double cpuSeconds() const;
    // What it has written to standard error so far.
    const std::string& err();
    bool waitForErr(const std::string& text, milliseconds limit = kPatience);
    // Waits for it to end; its exit status, or 128 + n when signal n ended it.
    std::optional<int> waitExit(milliseconds limit = kPatience);

  private:
    pid_t pid_ = -1;
    int err_ = -1;
    std::string errText_;
    std::optional<int> status_;
};

// `frg9600 serve --http` on two free ports of its own (`--port 1 --listen PORT --http PORT`
// before `arguments`), ready once its page answers.
class WebServeRun : public ServeRun {
  public:
    WebServeRun(const std::vector<std::string>& arguments, const std::string& com1)
        : WebServeRun(arguments, com1, twoFreePorts()) {}

    int listenPort() const { return listenPort_; }
    int httpPort() const { return httpPort_; }
    // The page's host as a browser that opened it names it: 127.0.0.1:PORT.
    std::string host() const { return "127.0.0.1:" + std::to_string(httpPort_); }

  private:
    WebServeRun(const std::vector<std::string>& arguments, const std::string& com1,
                std::pair<int, int> ports);
    int listenPort_;
    int httpPort_;
};

// One client of the daemon protocol on the loopback. Each exchange reads the reply with a
// single receive, as a well-known tracker does: a reply that does not come whole in one piece
// fails the test.
class Client {
  public:
    // Connects, retrying while the program is still starting; throws when it cannot.
    explicit Client(int port, int receiveBuffer = 0);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void send(const std::string& text);
    // One receive, waiting up to `limit`: what it got, "<end>" when the program closed the
    // connection, "<reset>" when it reset it, "<nothing>" when nothing came.
    std::string receive(milliseconds limit = kPatience);
    // Receives until `size` bytes have come, in as many pieces as they come in: what came, and
    // after it receive()'s "<end>", "<reset>" or "<nothing>" where that came first.
    std::string receiveAtLeast(std::size_t size);
    // `line` and its line end sent, then one receive.
    std::string exchange(const std::string& line);
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

// A client's one exchange on a connection of its own: the reply, empty when none came.
std::string protocolExchange(int port, const std::string& line);

// The commands the far end has received, five bytes each, in hexadecimal.
std::vector<std::string> commandsAt(SerialFarEnd& far);

}  // namespace frg::e2e
