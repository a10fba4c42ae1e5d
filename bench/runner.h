// The benchmark's own small runner: programs on pseudo-terminals or without a terminal, serial
// lines held here, the simulator, and the spread of repeated figures. Unlike the end-to-end
// harness it keeps no screen: it only needs what arrives, and when.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Environment = std::map<std::string, std::string>;

double millisecondsBetween(Clock::time_point from, Clock::time_point to);

// A program on a pseudo-terminal of 80 x 25 of its own (TERM=xterm-256color). Every read of its
// output is timed. Killed, if it still runs, when this goes.
class TerminalProcess {
  public:
    TerminalProcess(std::vector<std::string> argv, const Environment& environment);
    ~TerminalProcess();
    TerminalProcess(const TerminalProcess&) = delete;
    TerminalProcess& operator=(const TerminalProcess&) = delete;

    void send(std::string_view keys);
    // Reads what the terminal has, waiting up to `wait` for it; answers whether anything came.
    bool pump(milliseconds wait);
    bool waitForOutput(std::string_view text, milliseconds limit);
    const std::string& output() const { return output_; }
    // When each read of the output came.
    const std::vector<Clock::time_point>& reads() const { return reads_; }
    int fd() const { return master_; }
    pid_t pid() const { return pid_; }
    // Its exit status (128 + n after signal n), reading its output meanwhile.
    std::optional<int> waitExit(milliseconds limit);

  private:
    int master_ = -1;
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string output_;
    std::vector<Clock::time_point> reads_;
};

// What a run without a terminal took: its status, its wall and processor time (its own and its
// children's, user and system), in milliseconds.
struct Finished {
    int status = -1;
    double wallMs = 0;
    double cpuMs = 0;
};
// Runs `argv` to its end with `input` on standard input and its output discarded.
Finished runToEnd(std::vector<std::string> argv, const Environment& environment,
                  const std::string& input = {});

// A serial line of its own: a pseudo-terminal, raw, whose far end is read here.
class Line {
  public:
    Line();
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    const std::string& path() const { return path_; }
    int fd() const { return master_; }
    // Reads what has arrived; answers how many bytes have arrived in all.
    std::size_t take();

  private:
    int master_ = -1;
    int holdSlave_ = -1;
    std::string path_;
    std::size_t arrived_ = 0;
};

// frg9600-sim with `arguments`, its report lines read through a pipe by a thread of its own,
// so that the simulator never waits on its output; stopped when this goes.
class Simulator {
  public:
    explicit Simulator(const std::vector<std::string>& arguments);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;
    // How many commands it has reported so far (its greeting left out), and the last one.
    std::size_t commandCount() const;
    std::string lastCommand() const;
    // With --baud: when each command's last byte left, in order.
    std::vector<Clock::time_point> stamps() const;
    // Waits until it has reported `count` commands in all.
    bool waitForCommands(std::size_t count, milliseconds limit) const;

  private:
    void read();
    int output_ = -1;
    pid_t pid_ = -1;
    mutable std::mutex mutex_;
    std::size_t count_ = 0;
    std::string last_;
    std::vector<Clock::time_point> stamps_;
    bool greeted_ = false;
    std::thread reader_;
};

// The time a report line of `frg9600-sim --baud` gives for its command's last byte.
std::optional<Clock::time_point> stampOf(const std::string& reportLine);

// The smallest, the median and the largest of several figures.
struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};
Spread spreadOf(std::vector<double> values);
double percentile(std::vector<double> values, double p);

// A directory of its own under /tmp, removed with what is in it at the end.
class Scratch {
  public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace bench
