// `frg9600 ports`: the lines it writes, from a made-up system.
#include "ports/ports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "doubles/made_up_system.h"

namespace frg {
namespace {

using testing::MadeUpSystem;

// Each row holds a whole line: device name, then what stands behind it, whether it may be opened,
// who holds it, parted by semicolons. The by-id row has no description, so the device it points
// at, /dev/ttyUSB0, takes that place.
TEST(PortLine, WhatTheUserNeedsToKnowOfEachPort) {
    SurveyedPort adapter{
        "/dev/ttyUSB0", "", "FT232R USB UART (FTDI)", {Access::Kind::Allowed, 0}, "", "", false};
    SurveyedPort byId{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0",
                      "/dev/ttyUSB0",
                      "",
                      {Access::Kind::Allowed, 0},
                      "",
                      "minicom (pid 4242)",
                      false};
    // JoinGroup is the kind that brings the group's name into the line; the Denied row below gives
    // a bare "may not open". The closing true adds "system console" after the holder.
    SurveyedPort uart{"/dev/ttyS0",
                      "",
                      "16550A UART at I/O 0x3F8, IRQ 4",
                      {Access::Kind::JoinGroup, 20},
                      "dialout",
                      "",
                      true};
    SurveyedPort closed{
        "/dev/ttyS1", "",   "16550A UART at I/O 0x2F8, IRQ 3", {Access::Kind::Denied, 0}, "",
        "",           false};
    SurveyedPort missing{"/dev/ttyACM0", "", "Uno (Arduino)", {Access::Kind::NoNode, 0}, "", "",
                         false};
    const struct {
        SurveyedPort port;
        const char* line;
    } rows[] = {
        {adapter, "/dev/ttyUSB0: FT232R USB UART (FTDI); may open; free"},
        {byId,
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0: /dev/ttyUSB0; may open; "
         "in use by minicom (pid 4242)"},
        {uart,
         "/dev/ttyS0: 16550A UART at I/O 0x3F8, IRQ 4; may not open (join the group dialout); "
         "free; system console"},
        {closed, "/dev/ttyS1: 16550A UART at I/O 0x2F8, IRQ 3; may not open; free"},
        {missing, "/dev/ttyACM0: Uno (Arduino); no device node; free"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(portLine(row.port), row.line);
    }
}

// What a stream got, read back.
struct Capture {
    // A temporary file goes when it is closed, so a test leaves nothing behind.
    std::FILE* file = std::tmpfile();
    ~Capture() { std::fclose(file); }
    std::string text() const {
        // Stdio needs a flush or a seek between writing to a stream and reading from it.
        std::fflush(file);
        std::rewind(file);
        std::string all;
        // An int, since a char could not tell the byte 0xFF from EOF.
        for (int c; (c = std::fgetc(file)) != EOF;) {
            all += static_cast<char>(c);
        }
        return all;
    }
};

TEST(PortsCommand, OneLineEachOnStandardOutput) {
    MadeUpSystem system;
    system.write("sys/class/tty/ttyS0/type", "4\n");
    system.write("sys/class/tty/ttyS0/port", "0x3F8\n");
    system.write("sys/class/tty/ttyS0/irq", "4\n");
    // Type 0 marks an entry with no UART behind it, so ttyS1 gets no line in the output below.
    system.write("sys/class/tty/ttyS1/type", "0\n");
    system.write("sys/class/tty/console/active", "ttyS0\n");
    system.write("dev/ttyS0", "", 0666);
    Capture out;
    Capture err;
    // The ids are one off the test's own, which own the file, so it is mode 0666's bits for others
    // that decide "may open".
    EXPECT_EQ(runPorts(system.paths(), User{getuid() + 1, {getgid() + 1}}, out.file, err.file), 0);
    EXPECT_EQ(out.text(),
              "/dev/ttyS0: 16550A UART at I/O 0x3F8, IRQ 4; may open; free; system "
              "console\n");
    EXPECT_EQ(err.text(), "");
}

TEST(PortsCommand, NoPortIsToldOnStandardError) {
    MadeUpSystem system;
    Capture out;
    Capture err;
    // Finding nothing is no failure: the status stays 0, and standard output stays empty for
    // whatever reads it.
    EXPECT_EQ(runPorts(system.paths(), User{1000, {100}}, out.file, err.file), 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "frg9600: no serial ports found\n");
}

TEST(PortsCommand, OutputThatCannotBeWrittenIsStatusOne) {
    MadeUpSystem system;
    system.write("sys/class/tty/ttyS0/type", "4\n");
    // Opening /dev/full works, but writes to it fail with ENOSPC. Stdio holds a short line in its
    // buffer, so the failure shows at the flush, which must come before runPorts returns its
    // status.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    Capture err;
    EXPECT_EQ(runPorts(system.paths(), User{1000, {100}}, full, err.file), 1);
    std::fclose(full);
    EXPECT_EQ(err.text(), "frg9600: write error: No space left on device\n");
}

}  // namespace
}  // namespace frg
