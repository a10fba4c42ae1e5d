/*
 * These tests pin down how the simulator's command line is read: which words mean serving, help or
 * version, which are refused, and the exact text of a refusal. Each table row goes through
 * parse(), which puts a program name in front and hands the words to simulatorArgumentsOf(); the
 * fields the table is about are then compared. An option that was not given leaves an empty
 * string, or 0 for the baud rate. A failed row does not stop the loop, and the trace names its
 * words.
 */
#include "simulator_arguments.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace sim {
namespace {

// Takes the words as typed after the program's name. Argument zero is by convention that name, so
// without the insertion the first word would take its place; {"--help"} is passed on as two
// arguments.
SimulatorArguments parse(std::vector<const char*> words) {
    words.insert(words.begin(), "frg9600-sim");
    return simulatorArgumentsOf(static_cast<int>(words.size()), words.data());
}

using Ask = SimulatorArguments::Ask;

// As frg9600's: the help does not wrap in a terminal of 80 columns.
TEST(SimulatorArguments, EveryLineOfTheHelpFitsEightyColumns) {
    std::istringstream text(simulatorUsageText());
    int number = 0;
    for (std::string line; std::getline(text, line);) {
        ++number;
        EXPECT_LE(line.size(), 80u) << "line " << number << ": " << line;
    }
}

TEST(SimulatorArguments, TakesPathsAsTheProgramTakesItsOptions) {
    struct Case {
        std::vector<const char*> words;
        Ask ask;
        const char* link;
        const char* device;
    };
    // A long option may be cut short as long as it fits one option: "--li" is read as "--link" and
    // "--d" as "--device".
    const Case cases[] = {
        {{}, Ask::Serve, "", ""},
        {{"--link", "/tmp/com1"}, Ask::Serve, "/tmp/com1", ""},
        {{"--link=/tmp/com1"}, Ask::Serve, "/tmp/com1", ""},
        {{"--li", "/tmp/com1"}, Ask::Serve, "/tmp/com1", ""},
        {{"--device", "/dev/ttyUSB1"}, Ask::Serve, "", "/dev/ttyUSB1"},
        {{"--device=/dev/ttyUSB1"}, Ask::Serve, "", "/dev/ttyUSB1"},
        {{"--d=/dev/ttyUSB1"}, Ask::Serve, "", "/dev/ttyUSB1"},
        // A path that looks like an option is still the option's argument.
        {{"--link", "--help"}, Ask::Serve, "--help", ""},
        {{"--help"}, Ask::Help, "", ""},
        {{"-h"}, Ask::Help, "", ""},
        {{"--he"}, Ask::Help, "", ""},
        {{"--version"}, Ask::Version, "", ""},
        {{"--v"}, Ask::Version, "", ""},
        // Help and version answer as soon as they are read.
        {{"--help", "--link", "/tmp/a"}, Ask::Help, "", ""},
        {{"--version", "extra"}, Ask::Version, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const SimulatorArguments a = parse(c.words);
        EXPECT_EQ(a.ask, c.ask) << a.error;
        EXPECT_EQ(a.linkPath, c.link);
        EXPECT_EQ(a.devicePath, c.device);
    }
}

TEST(SimulatorArguments, RefusesMisuseWithGnuMessages) {
    struct Case {
        std::vector<const char*> words;
        const char* line;
    };
    // "48OO" ends in two letters O, so reading the digits up to the first bad character is not
    // enough. 99999999999 does not fit a 32-bit int and must still be refused with the text as
    // typed. An empty argument counts as given but is no path, whichever way it is written.
    const Case cases[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"--bogus=1"}, "unrecognized option '--bogus=1'"},
        {{"-x"}, "invalid option -- 'x'"},
        {{"--link"}, "option '--link' requires an argument"},
        {{"--device"}, "option '--device' requires an argument"},
        {{"--help=yes"}, "option '--help' doesn't allow an argument"},
        {{"--link", ""}, "option '--link' needs a path"},
        {{"--device="}, "option '--device' needs a path"},
        {{"--link", "/tmp/a", "--link", "/tmp/b"}, "option '--link' given twice"},
        {{"--link", "/tmp/a", "--device", "/dev/ttyUSB1"},
         "options '--link' and '--device' exclude each other"},
        {{"--baud", "48OO"}, "invalid baud rate '48OO' (50 to 115200)"},
        {{"--baud", "0"}, "invalid baud rate '0' (50 to 115200)"},
        {{"--baud", "99999999999"}, "invalid baud rate '99999999999' (50 to 115200)"},
        {{"--baud", "4800", "--baud", "9600"}, "option '--baud' given twice"},
        {{"--baud", "4800", "--device", "/dev/ttyUSB1"},
         "options '--baud' and '--device' exclude each other"},
        {{"--count-file", "/tmp/c"}, "option '--count-file' needs '--baud'"},
        {{"/dev/ttyUSB1"}, "extra operand '/dev/ttyUSB1'"},
        {{"x", "--link", "/tmp/a"}, "extra operand 'x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const SimulatorArguments a = parse(c.words);
        EXPECT_EQ(a.ask, Ask::Misuse);
        // The whole message is compared, with the program's name in front and the hint on a second
        // line, both ending in a newline.
        EXPECT_EQ(a.error, std::string("frg9600-sim: ") + c.line + "\nTry 'frg9600-sim --help'.\n");
    }
}

TEST(SimulatorArguments, TakesTheLinesPaceAndACountFile) {
    struct Case {
        std::vector<const char*> words;
        int baud;
        const char* countFile;
    };
    // 50 and 115200 are the two ends of the range and are both accepted; the refusals are in the
    // table above.
    const Case cases[] = {
        {{"--link", "/tmp/com1"}, 0, ""},
        {{"--baud", "4800"}, 4800, ""},
        {{"--baud=50", "--link", "/tmp/com1"}, 50, ""},
        {{"--baud", "115200", "--count-file", "/tmp/taken"}, 115200, "/tmp/taken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const SimulatorArguments a = parse(c.words);
        EXPECT_EQ(a.ask, Ask::Serve) << a.error;
        EXPECT_EQ(a.baud, c.baud);
        EXPECT_EQ(a.countFile, c.countFile);
    }
}

}  // namespace
}  // namespace sim
