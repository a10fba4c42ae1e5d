// frg9600-sim: a simulated FRG-9600 on a pseudo-terminal. It prints one line for every command
// the program sends, and stays up across any number of program runs until it is stopped.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "framer.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void onSignal(int) {
    stopRequested = 1;
}

// The endings the simulator can catch. Each ends the serving loop, so that the link goes.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

constexpr const char* kUsage = "usage: frg9600-sim [--link PATH | --help | --version]\n";

struct Arguments {
    enum class Ask { Serve, Help, Version, Misuse } ask = Ask::Serve;
    std::string linkPath;
    std::string problem;  // for Misuse
};

// --help and --version stand alone; --link takes a path that is not empty, once.
Arguments argumentsOf(int argc, char** argv) {
    Arguments a;
    auto misuse = [&a](std::string problem) {
        a.ask = Arguments::Ask::Misuse;
        a.problem = std::move(problem);
        return a;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "--version") {
            if (argc != 2) {
                return misuse(arg + " takes no other argument");
            }
            a.ask = arg == "--version" ? Arguments::Ask::Version : Arguments::Ask::Help;
        } else if (arg == "--link") {
            if (!a.linkPath.empty()) {
                return misuse("--link given twice");
            }
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                return misuse("--link needs a path");
            }
            a.linkPath = argv[++i];
        } else {
            return misuse("unknown argument \"" + arg + "\"");
        }
    }
    return a;
}

// `path` as a symbolic link to the line, for as long as the simulator runs. An old symbolic
// link there is replaced, anything else is left alone. At the end the link goes, unless it has
// been made to point elsewhere meanwhile.
class LineLink {
  public:
    LineLink(std::string path, std::string target)
        : path_(std::move(path)), target_(std::move(target)) {}
    ~LineLink() {
        if (made_ && pointsAtTarget()) {
            unlink(path_.c_str());
        }
    }
    LineLink(const LineLink&) = delete;
    LineLink& operator=(const LineLink&) = delete;

    bool make() {
        struct stat st {};
        if (lstat(path_.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                std::fprintf(stderr, "frg9600-sim: %s exists and is not a symbolic link\n",
                             path_.c_str());
                return false;
            }
            unlink(path_.c_str());
        }
        if (symlink(target_.c_str(), path_.c_str()) != 0) {
            std::fprintf(stderr, "frg9600-sim: cannot link %s: %s\n", path_.c_str(),
                         std::strerror(errno));
            return false;
        }
        made_ = true;
        return true;
    }

  private:
    bool pointsAtTarget() const {
        char buffer[4096];
        const ssize_t n = readlink(path_.c_str(), buffer, sizeof buffer - 1);
        return n > 0 && std::string(buffer, static_cast<std::size_t>(n)) == target_;
    }
    std::string path_;
    std::string target_;
    bool made_ = false;
};

// Standard output for the report lines. Once nobody reads it any more (`frg9600-sim | head
// -1`, a pager quit), printing stops and the line is served on: the simulator stands in for
// the receiver, and a program on the line must not lose it because a log viewer was closed.
class Report {
  public:
    void print(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            print(line);
        }
    }
    void print(const std::string& line) {
        if (!open_) {
            return;
        }
        if (std::fputs((line + "\n").c_str(), stdout) == EOF || std::fflush(stdout) == EOF) {
            open_ = false;
        }
    }

  private:
    bool open_ = true;
};

// Catches the stop signals and holds them back outside the wait, so that none slips in
// between the loop's check and its poll; a reader gone from standard output is no signal.
sigset_t catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : kStopSignals) {
        sigaction(s, &action, nullptr);
        sigaddset(&stops, s);
    }
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t waitMask;
    sigprocmask(SIG_BLOCK, &stops, &waitMask);
    for (int s : kStopSignals) {
        sigdelset(&waitMask, s);
    }
    return waitMask;
}

// Reports every command that arrives at `master` until a stop signal comes.
void serve(int master, const sigset_t& waitMask, Report& report) {
    sim::CommandFramer framer;
    while (stopRequested == 0) {
        timespec timeout{};
        timespec* until = nullptr;
        if (const auto deadline = framer.fragmentDeadline()) {
            const auto left = std::max<long long>(
                0,
                std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - sim::Clock::now())
                    .count());
            timeout.tv_sec = static_cast<time_t>(left / 1000000000);
            timeout.tv_nsec = static_cast<long>(left % 1000000000);
            until = &timeout;
        }
        pollfd fd{master, POLLIN, 0};
        const int ready = ppoll(&fd, 1, until, &waitMask);
        if (ready < 0 && errno != EINTR) {
            std::perror("frg9600-sim: poll");
            return;
        }
        if (ready > 0 && (fd.revents & POLLIN) != 0) {
            std::uint8_t buffer[512];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                report.print(framer.feed(buffer, static_cast<std::size_t>(n), sim::Clock::now()));
                continue;
            }
        }
        report.print(framer.idle(sim::Clock::now()));
    }
    report.print(framer.idle(sim::Clock::now() + sim::CommandFramer::kFramePause * 2));
}

int simulate(const std::string& linkPath) {
    const sigset_t waitMask = catchStopSignals();
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("frg9600-sim: pseudo-terminal");
        return 1;
    }
    const char* name = ptsname(master);
    const std::string device = name != nullptr ? name : "";
    // Holding the far end open keeps the line up between program runs, and raw so that the
    // terminal layer passes every byte as it is.
    const int keepAlive = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keepAlive < 0) {
        std::perror("frg9600-sim: open the line");
        return 1;
    }
    termios raw{};
    tcgetattr(keepAlive, &raw);
    cfmakeraw(&raw);
    tcsetattr(keepAlive, TCSANOW, &raw);

    int status = 0;
    {
        LineLink link(linkPath, device);
        if (!linkPath.empty() && !link.make()) {
            status = 1;
        } else {
            Report report;
            report.print("frg9600-sim: receiver on " + device +
                         (linkPath.empty() ? "" : ", linked from " + linkPath));
            serve(master, waitMask, report);
        }
    }
    close(keepAlive);
    close(master);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments arguments = argumentsOf(argc, argv);
    switch (arguments.ask) {
        case Arguments::Ask::Help:
            std::printf(
                "%sA simulated FRG-9600 receiver on a pseudo-terminal; prints each "
                "command.\n",
                kUsage);
            return 0;
        case Arguments::Ask::Version:
            std::printf("frg9600-sim %s\n", FRG9600_VERSION);
            return 0;
        case Arguments::Ask::Misuse:
            std::fprintf(stderr, "frg9600-sim: %s\n%s", arguments.problem.c_str(), kUsage);
            return 2;
        case Arguments::Ask::Serve:
            break;
    }
    try {
        return simulate(arguments.linkPath);
    } catch (const std::exception& e) {
        // Caught here so that the link is removed on the way.
        std::fprintf(stderr, "frg9600-sim: %s\n", e.what());
        return 1;
    }
}
