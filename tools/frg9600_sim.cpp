// frg9600-sim: a simulated FRG-9600 on a pseudo-terminal of its own or on a serial device. It
// prints one line for every command the program sends, and stays up across any number of
// program runs until it is stopped.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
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
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/version.h"
#include "framer.h"
#include "line_count.h"
#include "link/termios_device.h"
#include "simulator_arguments.h"
#include "squelch.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void onSignal(int) {
    stopRequested = 1;
}

// The endings the simulator can catch. Each ends the serving loop, so that the link goes.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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

// The squelch of a busy list, its changes reported and kept in the state file.
class SquelchOutput {
  public:
    SquelchOutput(sim::Squelch squelch, int stateFd) : squelch_(std::move(squelch)), fd_(stateFd) {
        show(false);
    }
    ~SquelchOutput() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    SquelchOutput(const SquelchOutput&) = delete;
    SquelchOutput& operator=(const SquelchOutput&) = delete;

    void follow(const std::vector<frg::ReceiverCommand>& commands, sim::Clock::time_point now) {
        for (const frg::ReceiverCommand& command : commands) {
            const frg::DecodedCommand decoded = frg::decodeCommand(command);
            if (decoded.kind == frg::DecodedCommand::Kind::Tuning) {
                squelch_.tuned(std::stoll(decoded.digits), now);
            } else {
                squelch_.commandArrived(now);
            }
        }
    }
    // Follows the squelch to `now`, reporting a change once the state file shows it, so that
    // whoever reads the report and then the line sees the line as the report says.
    void follow(sim::Clock::time_point now, Report& report) {
        const bool open = squelch_.isOpen(now);
        if (open == open_) {
            return;
        }
        show(open);
        if (open) {
            char mhz[32];
            std::snprintf(mhz, sizeof mhz, "%.5f", static_cast<double>(squelch_.tuned()) / 1e5);
            report.print(std::string("squelch open ") + mhz + " MHz");
        } else {
            report.print("squelch closed");
        }
    }
    std::optional<sim::Clock::time_point> deadline(sim::Clock::time_point now) const {
        return squelch_.nextChange(now);
    }

  private:
    void show(bool open) {
        open_ = open;
        if (fd_ >= 0 && pwrite(fd_, open ? "1" : "0", 1, 0) != 1) {
            std::perror("frg9600-sim: squelch state");
        }
    }
    sim::Squelch squelch_;
    int fd_;
    bool open_ = false;
};

// Reports every command that arrives at `line` until a stop signal comes (true) or the line
// goes (false, said on standard error).
bool serve(int line, const sigset_t& waitMask, Report& report, SquelchOutput* squelch) {
    sim::CommandFramer framer;
    while (stopRequested == 0) {
        timespec timeout{};
        timespec* until = nullptr;
        std::optional<sim::Clock::time_point> deadline = framer.fragmentDeadline();
        if (const auto change = squelch ? squelch->deadline(sim::Clock::now()) : std::nullopt) {
            deadline = deadline ? std::min(*deadline, *change) : *change;
        }
        if (deadline) {
            const auto left = std::max<long long>(
                0,
                std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - sim::Clock::now())
                    .count());
            timeout.tv_sec = static_cast<time_t>(left / 1000000000);
            timeout.tv_nsec = static_cast<long>(left % 1000000000);
            until = &timeout;
        }
        pollfd fd{line, POLLIN, 0};
        const int ready = ppoll(&fd, 1, until, &waitMask);
        if (ready < 0 && errno != EINTR) {
            std::perror("frg9600-sim: poll");
            return false;
        }
        if (ready > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            std::uint8_t buffer[512];
            const ssize_t n = read(line, buffer, sizeof buffer);
            if (n > 0) {
                const sim::Clock::time_point now = sim::Clock::now();
                report.print(framer.feed(buffer, static_cast<std::size_t>(n), now));
                const std::vector<frg::ReceiverCommand> commands = framer.takeCommands();
                if (squelch) {
                    squelch->follow(commands, now);
                    squelch->follow(now, report);
                }
                continue;
            }
            // A device unplugged or hung up stays ready for ever with nothing to read.
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                std::fprintf(stderr, "frg9600-sim: the line has gone: %s\n",
                             n == 0 ? "hang-up" : std::strerror(errno));
                return false;
            }
        }
        report.print(framer.idle(sim::Clock::now()));
        if (squelch) {
            squelch->follow(sim::Clock::now(), report);
        }
    }
    report.print(framer.idle(sim::Clock::now() + sim::CommandFramer::kFramePause * 2));
    return true;
}

timespec timespecOf(sim::Clock::duration d) {
    const auto ns =
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// The count of bytes taken from the line, kept in a file that a program's process maps too,
// with the log of that program's writes to the line (line_count.h).
class TakenCount {
  public:
    explicit TakenCount(const std::string& path) {
        if (path.empty()) {
            return;
        }
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ftruncate(fd, sizeof(frg9600_line_count)) != 0) {
            throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
        }
        void* shared =
            mmap(nullptr, sizeof(frg9600_line_count), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (shared == MAP_FAILED) {
            throw std::runtime_error("cannot map " + path + ": " + std::strerror(errno));
        }
        shared_ = static_cast<frg9600_line_count*>(shared);
    }
    ~TakenCount() {
        if (shared_ != nullptr) {
            munmap(shared_, sizeof(frg9600_line_count));
        }
    }
    TakenCount(const TakenCount&) = delete;
    TakenCount& operator=(const TakenCount&) = delete;
    // Bytes taken so far: the index of the next byte to be taken.
    std::uint64_t taken() const { return taken_; }
    void add(std::size_t bytes) {
        taken_ += bytes;
        if (shared_ != nullptr) {
            __atomic_store_n(&shared_->taken, taken_, __ATOMIC_RELEASE);
        }
    }
    // When the byte `index` (counted from the first byte taken) was written, where the
    // program's writes are logged and that one is still in the log.
    std::optional<sim::Clock::time_point> writtenAt(std::uint64_t index) const {
        if (shared_ == nullptr) {
            return std::nullopt;
        }
        const std::uint64_t writes = __atomic_load_n(&shared_->writes, __ATOMIC_ACQUIRE);
        const std::uint64_t kept = std::min<std::uint64_t>(writes, FRG9600_WRITE_LOG);
        std::optional<sim::Clock::time_point> at;
        // The newest write whose bytes end after `index`, back to the first that ends at or
        // before it: the last one seen is the write that holds the byte.
        for (std::uint64_t k = 1; k <= kept; ++k) {
            const frg9600_line_write& w = shared_->log[(writes - k) % FRG9600_WRITE_LOG];
            if (w.end <= index) {
                return at;
            }
            at = sim::Clock::time_point(std::chrono::nanoseconds(w.at_ns));
        }
        return kept < writes ? std::nullopt : at;
    }

  private:
    frg9600_line_count* shared_ = nullptr;
    std::uint64_t taken_ = 0;
};

// The seconds of the system's monotonic clock, to the microsecond.
std::string stampOf(sim::Clock::time_point at) {
    char text[40];
    const long long us =
        std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
    std::snprintf(text, sizeof text, "  at %lld.%06lld", us / 1000000, us % 1000000);
    return text;
}

// As serve, but the line takes one byte every 11 bit times at `baud`, as a UART sends them:
// a byte is taken from the pseudo-terminal when the line is free for it (counted in `taken`)
// and leaves one byte time later; bytes that wait go back to back. Each report line ends with
// when its command's last byte left.
bool servePaced(int line, const sigset_t& waitMask, Report& report, int baud, TakenCount& taken,
                SquelchOutput* squelch) {
    const auto byteTime = std::chrono::duration_cast<sim::Clock::duration>(
        std::chrono::duration<double>(11.0 / baud));
    sim::CommandFramer framer;
    // When the byte on the line has left; the lines it completes are printed then.
    sim::Clock::time_point lineFreeAt = sim::Clock::now();
    // When the last byte taken left the line, idle or not since.
    sim::Clock::time_point lastByteEnd = lineFreeAt;
    // Each report line with when its command's last byte leaves.
    std::vector<std::pair<std::string, sim::Clock::time_point>> leaving;
    while (stopRequested == 0) {
        const sim::Clock::time_point now = sim::Clock::now();
        const auto change = squelch ? squelch->deadline(now) : std::nullopt;
        if (squelch) {
            squelch->follow(now, report);
        }
        if (now < lineFreeAt) {
            const timespec left =
                timespecOf((change ? std::min(lineFreeAt, *change) : lineFreeAt) - now);
            ppoll(nullptr, 0, &left, &waitMask);
            continue;
        }
        for (const auto& [l, at] : leaving) {
            report.print(l + stampOf(at));
        }
        leaving.clear();
        // A byte that waits already goes out back to back; one that comes later, when it comes.
        pollfd fd{line, POLLIN, 0};
        timespec zero{};
        int ready = ppoll(&fd, 1, &zero, &waitMask);
        sim::Clock::time_point start = lineFreeAt;
        if (ready == 0) {
            timespec until{};
            auto deadline = framer.fragmentDeadline();
            if (change) {
                deadline = deadline ? std::min(*deadline, *change) : *change;
            }
            if (deadline) {
                until = timespecOf(*deadline - sim::Clock::now());
            }
            ready = ppoll(&fd, 1, deadline ? &until : nullptr, &waitMask);
            start = sim::Clock::now();
        }
        if (ready < 0 && errno != EINTR) {
            std::perror("frg9600-sim: poll");
            return false;
        }
        if (ready > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            // Behind the line's pace (the simulator was not scheduled): the bytes due by now.
            const auto late = sim::Clock::now() - start;
            const std::size_t due =
                std::min<std::size_t>(64, 1 + static_cast<std::size_t>(late / byteTime));
            std::uint8_t buffer[64];
            const ssize_t n = read(line, buffer, due);
            if (n > 0) {
                const std::uint64_t first = taken.taken();
                taken.add(static_cast<std::size_t>(n));
                for (ssize_t i = 0; i < n; ++i) {
                    // Where the program's writes are logged, a byte begins as on a UART's
                    // line: once the one before has left, or when it was written if that was
                    // later, however late the simulator or the pseudo-terminal passed it on.
                    if (const auto written =
                            taken.writtenAt(first + static_cast<std::uint64_t>(i))) {
                        start = std::max(lastByteEnd, *written);
                    }
                    start += byteTime;
                    lastByteEnd = start;
                    for (std::string& l : framer.feed(&buffer[i], 1, start)) {
                        leaving.emplace_back(std::move(l), start);
                    }
                    // The receiver retunes once the command's last byte has left.
                    const std::vector<frg::ReceiverCommand> commands = framer.takeCommands();
                    if (squelch) {
                        squelch->follow(commands, start);
                    }
                }
                lineFreeAt = start;
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                std::fprintf(stderr, "frg9600-sim: the line has gone: %s\n",
                             n == 0 ? "hang-up" : std::strerror(errno));
                return false;
            }
        }
        // Nothing came: the line has been idle until now.
        lineFreeAt = sim::Clock::now();
        for (const std::string& l : framer.idle(lineFreeAt)) {
            report.print(l);
        }
    }
    for (const auto& [l, at] : leaving) {
        report.print(l + stampOf(at));
    }
    report.print(framer.idle(sim::Clock::now() + sim::CommandFramer::kFramePause * 2));
    return true;
}

int simulate(const std::string& linkPath, int baud, const std::string& countFile,
             SquelchOutput* squelch) {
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
            TakenCount taken(countFile);
            report.print("frg9600-sim: receiver on " + device +
                         (linkPath.empty() ? "" : ", linked from " + linkPath) +
                         (baud != 0 ? ", " + std::to_string(baud) + " baud" : ""));
            const bool served = baud != 0
                                    ? servePaced(master, waitMask, report, baud, taken, squelch)
                                    : serve(master, waitMask, report, squelch);
            status = served ? 0 : 1;
        }
    }
    close(keepAlive);
    close(master);
    return status;
}

// Serves the serial device at `path` as the receiver's end of a cable: opened and locked as
// the program opens its port (its UUCP lock file too), 4800 baud 8N2 raw, DTR and RTS raised
// (across a null-modem cable they are the program's DSR and CTS). The device's settings come
// back at the end.
int simulateOnDevice(const std::string& path, SquelchOutput* squelch) {
    const sigset_t waitMask = catchStopSignals();
    try {
        frg::OpenChecks checks;
        checks.system.lockDirectory =
            frg::lockDirectoryOf([](const char* name) { return std::getenv(name); });
        std::unique_ptr<frg::SerialDevice> device = frg::openTermiosDevice(path, checks);
        device->configureLine(frg::Handshake::None);
        device->setOutputs(true, true);
        device->discardInput();
        Report report;
        report.print("frg9600-sim: receiver on " + path + " at 4800 baud 8N2");
        return serve(device->receiveDescriptor(), waitMask, report, squelch) ? 0 : 1;
    } catch (const frg::Failure& failure) {
        const std::string reason = failure.reason();
        std::fprintf(stderr, "frg9600-sim: cannot serve %s: %s%s%s\n", path.c_str(), failure.what(),
                     reason != failure.what() ? ": " : "",
                     reason != failure.what() ? reason.c_str() : "");
        return 1;
    }
}

// Prints the help or version text: 0, or 1 with the reason on standard error when it did not
// all reach standard output (a full disk, a closed pipe).
int printed(const std::string& text) {
    errno = 0;
    bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
    int error = errno;
    written = written && std::ferror(stdout) == 0;
    if (std::fclose(stdout) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written) {
        return 0;
    }
    std::fprintf(stderr, "frg9600-sim: write error%s%s\n", error != 0 ? ": " : "",
                 error != 0 ? std::strerror(error) : "");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const sim::SimulatorArguments arguments = sim::simulatorArgumentsOf(argc, argv);
    switch (arguments.ask) {
        case sim::SimulatorArguments::Ask::Help:
            return printed(sim::simulatorUsageText());
        case sim::SimulatorArguments::Ask::Version:
            return printed(frg::versionNotice("frg9600-sim"));
        case sim::SimulatorArguments::Ask::Misuse:
            std::fputs(arguments.error.c_str(), stderr);
            return 2;
        case sim::SimulatorArguments::Ask::Serve:
            break;
    }
    std::unique_ptr<SquelchOutput> squelch;
    if (!arguments.busyPath.empty()) {
        std::string text;
        if (std::FILE* file = std::fopen(arguments.busyPath.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
                text.append(buffer, n);
            }
            std::fclose(file);
        } else {
            std::fprintf(stderr, "frg9600-sim: %s: %s\n", arguments.busyPath.c_str(),
                         std::strerror(errno));
            return 1;
        }
        auto [list, error] = sim::Squelch::read(text);
        if (!list) {
            std::fprintf(stderr, "frg9600-sim: %s: %s\n", arguments.busyPath.c_str(),
                         error.c_str());
            return 2;
        }
        int stateFd = -1;
        if (!arguments.squelchStatePath.empty()) {
            stateFd = open(arguments.squelchStatePath.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (stateFd < 0) {
                std::fprintf(stderr, "frg9600-sim: %s: %s\n", arguments.squelchStatePath.c_str(),
                             std::strerror(errno));
                return 1;
            }
        }
        squelch = std::make_unique<SquelchOutput>(std::move(*list), stateFd);
    }
    try {
        if (!arguments.devicePath.empty()) {
            return simulateOnDevice(arguments.devicePath, squelch.get());
        }
        return simulate(arguments.linkPath, arguments.baud, arguments.countFile, squelch.get());
    } catch (const std::exception& e) {
        // Caught here so that the link is removed on the way.
        std::fprintf(stderr, "frg9600-sim: %s\n", e.what());
        return 1;
    }
}
