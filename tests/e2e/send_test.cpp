// `frg9600 send` end to end: the real program, no terminal, the far end of a serial line.
#include <gtest/gtest.h>

#include <string>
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
    const Finished f = runSend({"send", "--port", "1", "--range", "1", "mode", "usb"}, "", "/nonexistent/port");
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, "frg9600: /nonexistent/port (COM1): No such file or directory\n");
}

}  // namespace
}  // namespace frg::e2e
