/*
 * Starts the real program with fork and exec, collects its standard error and exit status, and
 * talks to it over loopback TCP. A test takes a held port, names it in the arguments and then
 * connects with retries, because the child may not be listening yet. ServeRun keeps the child's
 * pid, the read end of its error pipe and, once the child is reaped, its status; waitForErr and
 * waitExit poll these against a deadline. Client wraps one socket and reports an end, a reset or
 * silence as marker strings that tests compare like replies.
 */
#include "serve_runner.h"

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
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "link/commands.h"

namespace frg::e2e {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// A socket bound to a port of the loopback the system chose; `port` is set to it. `reuse`:
// SO_REUSEADDR, which lets a server that sets it too bind the same port and listen there. Closed
// on exec either way: no program a test starts is to hold it unless handed it.
int boundToAFreePort(int& port, bool reuse = false) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (reuse) {
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in address = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    // bind leaves the 0 in `address`, so the chosen port has to be read back from the socket.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

int freePort() {
    // Held, not closed: a port closed again is free for any other process's bind to a free port
    // or connection to take before the program binds it (tests run side by side).
    static std::vector<int> held;
    int port = 0;
    held.push_back(boundToAFreePort(port, true));
    return port;
}

std::pair<int, int> twoFreePorts() {
    return {freePort(), freePort()};
}

// The caller closes the descriptor. Being close-on-exec, it reaches a ServeRun child only when
// passed as `handOver`.
int listeningSocket(int& port) {
    const int fd = boundToAFreePort(port);
    ::listen(fd, 16);
    return fd;
}

int connectTo(int port, int receiveBuffer, milliseconds limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
        // Each try needs a new socket: after a failed connect the old one's state is unspecified.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Set before connect, because the TCP handshake settles the window scale from the buffer
        // size.
        if (receiveBuffer > 0) {
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        const sockaddr_in address = loopback(port);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return fd;
        }
        ::close(fd);
        // Checked after the try, so even a limit of 0 makes one attempt.
        if (Clock::now() > end) {
            return -1;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
}

int connectWithoutDelay(int port, milliseconds limit) {
    const int fd = connectTo(port, 0, limit);
    if (fd >= 0) {
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

ServeRun::ServeRun(const std::vector<std::string>& arguments, const std::string& com1, int handOver,
                   rlim_t openFiles, const std::map<std::string, std::string>& environment) {
    int err[2];
    if (pipe(err) != 0) {
        throw std::runtime_error("pipe");
    }
    std::vector<std::string> words{programPath(), "serve"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // Range 1 unless the test is about another.
    if (std::find(arguments.begin(), arguments.end(), "--range") == arguments.end()) {
        // Only the separate word counts: {"--port", "1"} runs as `serve --port 1 --range 1`.
        words.insert(words.end(), {"--range", "1"});
    }
    const std::string locks = lockDirectory();
    pid_ = fork();
    if (pid_ == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // Comes after standard error is in place: descriptor 3 may be an end of the pipe, which
        // dup2 would overwrite.
        if (handOver >= 0) {
            // dup2 clears close-on-exec on the copy, but does nothing where it is already 3.
            if (handOver == 3) {
                fcntl(3, F_SETFD, 0);
            } else {
                dup2(handOver, 3);
            }
            setenv("LISTEN_FDS", "1", 1);
            // exec keeps the process id, so the child's getpid() is the one serve compares with
            // its own.
            setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
        }
        setenv("FRG9600_COM1", com1.c_str(), 1);
        setenv("FRG9600_COM2", "/nonexistent/frg9600-test-com2", 1);
        setenv("FRG9600_LOCK_DIR", locks.c_str(), 1);
        // Applied last and overwriting, so a test can replace any variable set above, FRG9600_COM1
        // included.
        for (const auto& [name, value] : environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        if (openFiles > 0) {
            // Soft and hard limit alike, so an unprivileged program cannot raise it again. With
            // 12, new descriptors are numbered 0 to 11.
            const rlimit limit{openFiles, openFiles};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        std::vector<char*> argv;
        for (std::string& w : words) {
            argv.push_back(w.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process; waitExit() then gives 127.
        _exit(127);
    }
    ::close(err[1]);
    err_ = err[0];
    // err() reads until nothing is left; a blocking read would stall there until the child wrote
    // more or ended.
    fcntl(err_, F_SETFL, O_NONBLOCK);
}

ServeRun::~ServeRun() {
    // Once reaped, the pid may belong to another process, so it is killed only while no status is
    // stored. The wait then reaps it.
    if (!status_) {
        ::kill(pid_, SIGKILL);
        waitExit(kPatience);
    }
    ::close(err_);
}

void ServeRun::signal(int signal) {
    ::kill(pid_, signal);
}

// A child can be reaped only once, so the status is stored and later calls skip waitpid. Death by
// SIGTERM (15) gives 143, the same as an exit with code 143.
bool ServeRun::running() {
    int raw = 0;
    if (!status_ && waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    return !status_;
}

double ServeRun::cpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The program name stands in parentheses and may hold spaces or ')', so fields are counted
    // from the last ')'. Skipping 11, fields 3 to 13, leads to user and system time, 14 and 15, in
    // clock ticks: 150 + 50 at 100 ticks a second is 2.0 s. Call this before the child is reaped,
    // while its /proc entry exists.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) {
        fields >> skip;
    }
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The reference is to the growing text itself: copy it to compare with a later state.
const std::string& ServeRun::err() {
    char buffer[4096];
    for (ssize_t n; (n = ::read(err_, buffer, sizeof buffer)) > 0;) {
        errText_.append(buffer, static_cast<std::size_t>(n));
    }
    return errText_;
}

bool ServeRun::waitForErr(const std::string& text, milliseconds limit) {
    const auto end = Clock::now() + limit;
    // Searches everything written since the start, so text that came before the call counts, as
    // does text split between two reads.
    while (err().find(text) == std::string::npos) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

std::optional<int> ServeRun::waitExit(milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (running()) {
        if (Clock::now() > end) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    // Collects what the child wrote just before it ended. After a timeout the child is left
    // running.
    err();
    return status_;
}

namespace {

std::vector<std::string> webArguments(const std::vector<std::string>& arguments,
                                      std::pair<int, int> ports) {
    std::vector<std::string> words{"--port",   "1",
                                   "--listen", std::to_string(ports.first),
                                   "--http",   std::to_string(ports.second)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

}  // namespace

// The base class starts the process before the port members are set, so the ports come in as a
// parameter.
WebServeRun::WebServeRun(const std::vector<std::string>& arguments, const std::string& com1,
                         std::pair<int, int> ports)
    : ServeRun(webArguments(arguments, ports), com1),
      listenPort_(ports.first),
      httpPort_(ports.second) {
    // Ready once the page answers.
    const int fd = connectTo(httpPort_);
    // On a timeout this constructor returns without throwing, unlike Client's.
    if (fd >= 0) {
        ::close(fd);
    }
}

Client::Client(int port, int receiveBuffer) : fd_(connectTo(port, receiveBuffer)) {
    if (fd_ < 0) {
        throw std::runtime_error("cannot connect");
    }
}

Client::~Client() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// MSG_NOSIGNAL keeps a closed connection from killing the test with SIGPIPE; the loss shows at the
// next receive().
void Client::send(const std::string& text) {
    ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
}

std::string Client::receive(milliseconds limit) {
    pollfd ready{fd_, POLLIN, 0};
    // poll also wakes for a hang-up or an error, which recv then tells apart as 0 or negative.
    if (poll(&ready, 1, static_cast<int>(limit.count())) <= 0) {
        return "<nothing>";
    }
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n == 0) {
        return "<end>";
    }
    if (n < 0) {
        return "<reset>";
    }
    return {buffer, static_cast<std::size_t>(n)};
}

std::string Client::receiveAtLeast(std::size_t size) {
    std::string got;
    while (got.size() < size) {
        const std::string piece = receive();
        got += piece;
        // receive() never returns an empty string, so front() is valid. A leading '<' is taken for
        // a marker, so this suits only replies that do not start with one.
        if (piece.front() == '<') {
            break;
        }
    }
    return got;
}

// Read all earlier replies first, or the receive returns one of those instead.
std::string Client::exchange(const std::string& line) {
    send(line + "\n");
    return receive();
}

// Unlike Client, it gives an empty string alike for a timeout, an end and a reset.
std::string protocolExchange(int port, const std::string& line) {
    const int fd = connectTo(port);
    const std::string text = line + "\n";
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    pollfd ready{fd, POLLIN, 0};
    std::string reply;
    if (poll(&ready, 1, static_cast<int>(kPatience.count())) > 0) {
        char buffer[1024];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            reply.assign(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return reply;
}

std::vector<std::string> commandsAt(SerialFarEnd& far) {
    const std::vector<std::uint8_t>& bytes = far.bytes();
    std::vector<std::string> commands;
    // Commands are cut from the first byte received, and an incomplete last one is left out: 12
    // bytes give two commands, from 0 and 5.
    for (std::size_t i = 0; i + 5 <= bytes.size(); i += 5) {
        commands.push_back(hexBytes(bytes.data() + i, 5));
    }
    return commands;
}

}  // namespace frg::e2e
