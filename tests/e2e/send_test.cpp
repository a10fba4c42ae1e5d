// `frg9600 send` end to end: the real program, no terminal, the far end of a serial line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.h"

namespace frg::e2e {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program with `arguments`, `input` on standard input, and COM1 on the far end.
Finished runSend(const std::vector<std::string>& arguments, const std::string& input,
                 const std::string& com1) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        setenv("FRG9600_COM1", com1.c_str(), 1);
        setenv("FRG9600_COM2", "/nonexistent/frg9600-test-com2", 1);
        std::vector<std::string> args{programPath()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
        ADD_FAILURE() << "write";
    }
    close(in[1]);
    Finished finished;
    for (int fd : {out[0], err[0]}) {
        std::string& text = fd == out[0] ? finished.out : finished.err;
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    finished.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return finished;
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
    const Finished f = runSend({"send", "--port", "1", "mode", "usb"}, "", "/nonexistent/port");
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, "frg9600: /nonexistent/port (COM1): No such file or directory\n");
}

}  // namespace
}  // namespace frg::e2e
