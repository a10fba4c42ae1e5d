/*
 * Starts child programs with fork and exec and measures them from outside: when their output
 * arrives, how they end, and what wall and processor time they take. Terminal programs and serial
 * lines are read through non-blocking pseudo-terminal masters, so bytes are collected when the
 * caller asks for them. The simulator's report lines are instead drained by a background thread
 * into fields guarded by a mutex, which the callers' threads then poll. Waits are loops of short
 * steps against a steady-clock deadline. The figures end up in small statistics helpers that sort
 * and interpolate.
 */
#include "runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace bench {
namespace {

// The pointers lead into the strings of `words`, which must therefore stay alive and unchanged
// until execv. The closing null is how execv finds the end of the list.
std::vector<char*> argvOf(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// Called in the child between fork and exec, so the bench's own environment stays as it was.
// Existing values are overwritten, so an entry for TERM replaces the one set just before.
void setEnvironment(const Environment& environment) {
    for (const auto& [name, value] : environment) {
        setenv(name.c_str(), value.c_str(), 1);
    }
}

// Folds both kinds of ending into one number as a shell does: exit code 3 gives 3, death by signal
// 9 gives 137.
int statusOf(int raw) {
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

double millisecondsOf(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
}

}  // namespace

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

TerminalProcess::TerminalProcess(std::vector<std::string> argv, const Environment& environment) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    std::vector<char*> words = argvOf(argv);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) {
        throw std::runtime_error("forkpty");
    }
    if (pid_ == 0) {
        setenv("TERM", "xterm-256color", 1);
        setEnvironment(environment);
        execv(words[0], words.data());
        // Reached when execv fails. _exit skips the exit handlers and stdio buffers inherited from
        // the parent, which would otherwise run or be flushed twice.
        _exit(127);
    }
    // Lets the read loop in pump() stop once the terminal is drained, and makes a write to a full
    // terminal return to send() instead of blocking.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

TerminalProcess::~TerminalProcess() {
    // A known status means waitExit() has already reaped the child. Its pid may since belong to
    // another process, so it must not be signalled.
    if (!status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(master_);
}

void TerminalProcess::send(std::string_view keys) {
    while (!keys.empty()) {
        const ssize_t n = ::write(master_, keys.data(), keys.size());
        if (n > 0) {
            keys.remove_prefix(static_cast<std::size_t>(n));
        } else {
            pump(milliseconds(1));  // the terminal is full: let the program read on
        }
    }
}

bool TerminalProcess::pump(milliseconds wait) {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(wait.count())) <= 0) {
        return false;
    }
    bool came = false;
    char buffer[16384];
    for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;) {
        output_.append(buffer, static_cast<std::size_t>(n));
        reads_.push_back(Clock::now());
        came = true;
    }
    return came;
}

// Searches everything received since the start, so text that came before the call counts at once.
bool TerminalProcess::waitForOutput(std::string_view text, milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (output_.find(text) == std::string::npos) {
        if (Clock::now() >= end) {
            return false;
        }
        pump(milliseconds(10));
    }
    return true;
}

std::optional<int> TerminalProcess::waitExit(milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!status_ && Clock::now() < end) {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            status_ = statusOf(raw);
            break;
        }
        // Reading on matters here: a program blocked on a full terminal would never get to exit.
        // It also paces the loop.
        pump(milliseconds(5));
    }
    return status_;
}

Finished runToEnd(std::vector<std::string> argv, const Environment& environment,
                  const std::string& input) {
    int in[2];
    if (pipe(in) != 0) {
        throw std::runtime_error("pipe");
    }
    std::vector<char*> words = argvOf(argv);
    // Taken before the fork, so the wall time includes creating the process and loading the
    // program.
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        close(in[0]);
        // If the child kept this copy of the write end, it would never see the end of its own
        // input.
        close(in[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setEnvironment(environment);
        execv(words[0], words.data());
        _exit(127);
    }
    close(in[0]);
    // The input fits in the pipe or is taken as it is written; the program reads it all. A
    // program that ends early (a usage error) closes the pipe: its status tells, not a SIGPIPE
    // of the bench's own, which is held back here and dropped.
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    std::string_view rest = input;
    while (!rest.empty()) {
        const ssize_t n = ::write(in[1], rest.data(), rest.size());
        if (n <= 0) {
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Gives the child its end of input. This has to come before wait4, or a program reading to the
    // end would wait forever.
    close(in[1]);
    const timespec now{0, 0};
    // A zero timeout makes this a poll that consumes a pending SIGPIPE. It must run before the old
    // mask returns, which would deliver the signal.
    while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    int raw = 0;
    rusage usage{};
    wait4(pid, &raw, 0, &usage);
    Finished f;
    f.wallMs = millisecondsBetween(start, Clock::now());
    f.status = statusOf(raw);
    f.cpuMs = millisecondsOf(usage.ru_utime) + millisecondsOf(usage.ru_stime);
    return f;
}

Line::Line() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        throw std::runtime_error("pseudo-terminal");
    }
    path_ = ptsname(master_);
    // Kept open for the object's lifetime, so that the master does not see a hang-up when a
    // program under test closes its end.
    holdSlave_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(holdSlave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(holdSlave_, TCSANOW, &raw);
}

Line::~Line() {
    close(holdSlave_);
    close(master_);
}

std::size_t Line::take() {
    char buffer[4096];
    for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;) {
        arrived_ += static_cast<std::size_t>(n);
    }
    return arrived_;
}

Simulator::Simulator(const std::vector<std::string>& arguments) {
    int out[2];
    if (pipe(out) != 0) {
        throw std::runtime_error("pipe");
    }
    std::vector<std::string> argv = {FRG9600_SIMULATOR};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> words = argvOf(argv);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execv(words[0], words.data());
        _exit(127);
    }
    // With the parent's copy gone, the pipe ends when the simulator does; the destructor's join
    // relies on that.
    close(out[1]);
    output_ = out[0];
    reader_ = std::thread([this] { read(); });
    const auto end = Clock::now() + std::chrono::seconds(5);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (greeted_) {
                break;
            }
        }
        if (Clock::now() >= end) {
            throw std::runtime_error("the simulator did not start");
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
}

Simulator::~Simulator() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    reader_.join();  // the pipe has reached its end
    close(output_);
}

// Runs on the reader thread. `pending` carries an unfinished line over to the next read: after
// "ab\ncd", "ab" is handled and "cd" waits. The lock is taken after the blocking read, so callers
// are not held up while the simulator is silent.
void Simulator::read() {
    std::string pending;
    char buffer[16384];
    for (ssize_t n; (n = ::read(output_, buffer, sizeof buffer)) > 0;) {
        pending.append(buffer, static_cast<std::size_t>(n));
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            if (!greeted_) {
                greeted_ = true;
            } else {
                ++count_;
                last_ = pending.substr(0, end);
                // Lines without a time still count as commands, so `stamps_` can be shorter than
                // `count_`.
                if (const auto stamp = stampOf(last_)) {
                    stamps_.push_back(*stamp);
                }
            }
            pending.erase(0, end + 1);
        }
    }
}

std::size_t Simulator::commandCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

std::string Simulator::lastCommand() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
}

std::vector<Clock::time_point> Simulator::stamps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stamps_;
}

// `count` is a total since the start: to wait for one more command, pass commandCount() + 1.
bool Simulator::waitForCommands(std::size_t count, milliseconds limit) const {
    const auto end = Clock::now() + limit;
    while (commandCount() < count) {
        if (Clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

std::optional<Clock::time_point> stampOf(const std::string& reportLine) {
    const std::size_t at = reportLine.rfind("  at ");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    // The marker is five characters long, so the number starts right after it: "x  at 12.5" gives
    // 12.5 seconds.
    const double seconds = std::stod(reportLine.substr(at + 5));
    // The simulator stamps on the system's monotonic clock, which steady_clock reads.
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

Spread spreadOf(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    return {values.front(), percentile(values, 0.5), values.back()};
}

// Interpolates linearly between the two nearest ranks, with `p` from 0 to 1. For 10, 20, 40 and p
// = 0.9 the rank is 1.8, so the result is 20 * 0.2 + 40 * 0.8 = 36.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const double rank = p * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(rank));
    // Capped so that p = 1, whose rank is the last index, does not read past the end.
    const std::size_t above = std::min(below + 1, values.size() - 1);
    const double share = rank - static_cast<double>(below);
    return values[below] * (1 - share) + values[above] * share;
}

Scratch::Scratch() {
    // A writable array, because mkdtemp replaces the X's in place with the name it chose.
    char name[] = "/tmp/frg9600-bench-XXXXXX";
    if (mkdtemp(name) == nullptr) {
        throw std::runtime_error("mkdtemp");
    }
    path_ = name;
}

Scratch::~Scratch() {
    // Passing an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace bench
