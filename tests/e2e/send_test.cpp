// `frg9600 send` end to end: the real program, no terminal, the far end of a serial line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace frg::e2e {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the program with `arguments`, `input` on standard input, and COM1 at `com1`.
Finished runSend(const std::vector<std::string>& arguments, const std::string& input,
                 const std::string& com1) {
    return runWithoutTerminal(arguments, input, {{"FRG9600_COM1", com1}});
}

TEST(Send, CommandWordsReachTheReceiverInOrder) {
    SerialFarEnd far;
    const Finished f = runSend(
        {"send", "--port", "1", "--range", "2", "--verbose", "mode", "usb", "tune", "14.2345"}, "",
        far.path());
    EXPECT_EQ(f.status, 0) << f.err;
    ASSERT_TRUE(far.waitForBytes(10));
    EXPECT_EQ(far.bytes(), (Bytes{0x11, 1, 1, 1, 1, 0x0A, 0x07, 0x42, 0x34, 0x50}));
    EXPECT_EQ(f.out, "11 01 01 01 01  mode USB\n0A 07 42 34 50  tune 74.23450 MHz\n");
}

TEST(Send, LinesFromStandardInputUpToABadOne) {
    SerialFarEnd far;
    const Finished f =
        runSend({"send", "--port", "1", "--range", "1"},
                "# evening\ntune 145.525\n\nmode fm-narrow\ntune 1450\nmode usb\n", far.path());
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(f.err, "frg9600: line 5: tune 1450: above range 1 (0 to 999.999 MHz)\n");
    ASSERT_TRUE(far.waitForBytes(10));
    EXPECT_EQ(far.bytes(), (Bytes{0x0A, 0x14, 0x55, 0x25, 0x00, 0x16, 1, 1, 1, 1}));
}

TEST(Send, ABadWordOpensNothingAndADryRunNeedsNoPort) {
    SerialFarEnd far;
    Finished f = runSend({"send", "--port", "1", "--range", "3", "mode", "usb", "tune", "750"}, "",
                         far.path());
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(f.err, "frg9600: tune 750: below range 3 (800 to 1399.9999 MHz)\n");
    f = runSend({"send", "--dry-run", "--range", "3", "tune", "1296.52"}, "", "/nonexistent");
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.out, "0A 89 65 20 00  tune 896.52000 MHz\n");
    EXPECT_TRUE(far.bytes().empty());
}

TEST(Send, ALinkFailureNamesTheDeviceWithStatusOne) {
    const Finished f =
        runSend({"send", "--port", "1", "--range", "1", "mode", "usb"}, "", "/nonexistent/port");
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, "frg9600: /nonexistent/port (COM1): No such file or directory\n");
}

TEST(Send, UsersWordsComeBackEscapedAndAnyLineIsToldWhole) {
    Finished f = runWithoutTerminal({"send", "--dry-run", "--range", "1", "tune", "\x1b[2J1"});
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(f.err, "frg9600: tune \\x1B[2J1: not a frequency in MHz\n");
    f = runWithoutTerminal({"send", "--dry-run", "--range", "1"}, std::string("mode us\0b\n", 10));
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(f.err,
              "frg9600: line 1: mode us\\x00b: unknown mode (usb, lsb, am-wide, fm-narrow, "
              "am-narrow, fm-wide)\n");
}

// A pipe whose ends close with it.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0) {
            ::close(read);
            read = -1;
        }
    }
    void closeWrite() {
        if (write >= 0) {
            ::close(write);
            write = -1;
        }
    }
    std::string readAll() {
        closeWrite();
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(read, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
};

// Keeps writing `line` into a pipe for as long as its reader reads, as `yes` does.
class Yes {
  public:
    explicit Yes(std::string line) {
        fcntl(pipe_.write, F_SETFL, O_NONBLOCK);
        writer_ = std::thread([this, line = std::move(line)] {
            // The reader's end going away fails the write (EPIPE) in this thread alone.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            std::string block;
            while (block.size() < 4096) {
                block += line;
            }
            // A write that takes part of the block is followed by the rest: every line whole.
            std::size_t from = 0;
            while (!stop_) {
                const ssize_t n = ::write(pipe_.write, block.data() + from, block.size() - from);
                if (n < 0 && errno == EPIPE) {
                    return;
                }
                if (n > 0) {
                    from = (from + static_cast<std::size_t>(n)) % block.size();
                }
                pollfd room{pipe_.write, POLLOUT, 0};
                poll(&room, 1, 10);
            }
        });
    }
    ~Yes() {
        stop_ = true;
        writer_.join();
    }
    int readEnd() const { return pipe_.read; }

  private:
    Pipe pipe_;
    std::atomic<bool> stop_{false};
    std::thread writer_;
};

// Nothing of the stop waits for input to run dry: the program ends by the signal itself, so
// that a shell loop around it stops too.
TEST(Send, StopSignalsEndItWhileItsInputKeepsComing) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        SerialFarEnd far;
        Yes yes("mode usb\n");
        Pipe err;
        StreamsRun run({"send", "--port", "1", "--range", "1"}, {yes.readEnd(), -1, err.write},
                       {{"FRG9600_COM1", far.path()}});
        ASSERT_TRUE(far.waitForBytes(50));
        run.signal(signal);
        EXPECT_EQ(run.waitExit(), 128 + signal);
        EXPECT_EQ(run.endingSignal(), signal);
        EXPECT_EQ(err.readAll(), "");
    }
}

// Nothing makes it wait here, neither the line nor its output: every descriptor it watches is
// always ready, and a stop signal still ends it.
TEST(Send, StopSignalsEndItWhileItsInputAndOutputAreAlwaysReady) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        Yes yes("mode usb\n");
        StreamsRun run({"send", "--dry-run", "--range", "1"}, {yes.readEnd(), null, -1});
        // Time to take its first lines; a signal before its handlers are set ends it as well.
        std::this_thread::sleep_for(milliseconds(200));
        run.signal(signal);
        // Within a second, as promised; it used to go on until its input paused.
        EXPECT_EQ(run.waitExit(milliseconds(1000)), 128 + signal);
        EXPECT_EQ(run.endingSignal(), signal);
    }
    ::close(null);
}

// --verbose writes through the same writer, at the pace of the line.
TEST(Send, StopSignalsEndItWhileNobodyReadsItsOutput) {
    Yes yes("mode usb\n");
    Pipe out;  // never read
    StreamsRun run({"send", "--dry-run", "--range", "1"}, {yes.readEnd(), out.write, -1});
    // Until the pipe is full and the program waits on it: what it holds stops growing.
    for (int queued = 0, before = -1; queued == 0 || queued != before;) {
        before = queued;
        std::this_thread::sleep_for(milliseconds(100));
        ASSERT_EQ(ioctl(out.read, FIONREAD, &queued), 0);
    }
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitExit(), 128 + SIGTERM);
    EXPECT_EQ(run.endingSignal(), SIGTERM);
}

TEST(Send, OutputThatCannotBeWrittenIsAFailure) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    Pipe closed;
    closed.closeRead();
    struct Case {
        const char* what;
        int out;
        const char* reason;
    };
    for (const Case& c : {Case{"full disk", full, "No space left on device"},
                          Case{"closed pipe", closed.write, "Broken pipe"}}) {
        SCOPED_TRACE(c.what);
        Pipe err;
        StreamsRun run({"send", "--dry-run", "--range", "1", "mode", "usb"},
                       {-1, c.out, err.write});
        EXPECT_EQ(run.waitExit(), 1);
        EXPECT_EQ(run.endingSignal(), 0);
        EXPECT_EQ(err.readAll(), std::string("frg9600: standard output: ") + c.reason + "\n");
    }
    ::close(full);
}

TEST(Send, AReadErrorOnStandardInputIsReported) {
    const int directory = ::open("/", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    SerialFarEnd far;
    Pipe err;
    StreamsRun run({"send", "--port", "1", "--range", "1"}, {directory, -1, err.write},
                   {{"FRG9600_COM1", far.path()}});
    EXPECT_EQ(run.waitExit(), 1);
    EXPECT_EQ(err.readAll(), "frg9600: standard input: Is a directory\n");
    ::close(directory);
}

// As a scheduler or a daemon may start it: the port must not take the missing stream's number
// (and be refused as the program's own terminal, or read as input).
TEST(Send, StartedWithoutAStandardStreamTheLinkWorks) {
    for (int missing = 0; missing < 3; ++missing) {
        SCOPED_TRACE(missing);
        SerialFarEnd far;
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        std::array<int, 3> streams{null, null, null};
        streams[static_cast<std::size_t>(missing)] = -1;
        StreamsRun run({"send", "--port", "1", "--range", "1", "mode", "usb"}, streams,
                       {{"FRG9600_COM1", far.path()}});
        EXPECT_EQ(run.waitExit(), 0);
        ASSERT_TRUE(far.waitForBytes(5));
        EXPECT_EQ(far.bytes(), (Bytes{0x11, 1, 1, 1, 1}));
        ::close(null);
    }
}

// A line longer than any line of commands is refused as such, whatever its length.
TEST(Send, ALongLineIsRefusedAsSuch) {
    TemporaryDirectory dir;
    const std::string path = dir.path() + "/commands";
    std::ofstream(path) << "mode usb\n" << std::string(10'000'000, '1') << "\nmode lsb\n";
    const int input = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    SerialFarEnd far;
    Pipe err;
    StreamsRun run({"send", "--port", "1", "--range", "1"}, {input, -1, err.write},
                   {{"FRG9600_COM1", far.path()}});
    EXPECT_EQ(run.waitExit(), 2);
    EXPECT_EQ(err.readAll(), "frg9600: line 2: longer than 4096 characters\n");
    ASSERT_TRUE(far.waitForBytes(5));
    EXPECT_EQ(far.bytes(), (Bytes{0x11, 1, 1, 1, 1}));
    ::close(input);
}

// Waiting for its next line, send reads what the receiver sends and drops it: the line takes
// far more than a terminal's input buffer holds.
TEST(Send, WhileItWaitsForALineWhatTheReceiverSendsIsDropped) {
    SerialFarEnd far;
    Pipe in;  // kept open, never written
    StreamsRun run({"send", "--port", "1", "--range", "1"}, {in.read, -1, -1},
                   {{"FRG9600_COM1", far.path()}});
    EXPECT_GE(far.talk(256 * 1024), 256u * 1024);
    in.closeWrite();
    EXPECT_EQ(run.waitExit(), 0);
}

}  // namespace
}  // namespace frg::e2e
