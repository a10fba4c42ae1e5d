// `frg9600 send` in memory: its words read into commands, its lines, and its run on the link.
#include "send/send.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "base/failure.h"
#include "base/signals.h"
#include "doubles/manual_clock.h"
#include "doubles/simulated_device.h"
#include "link/receiver_link.h"
#include "tuning/frequency_text.h"
#include "worked_examples.h"

namespace frg {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Flattens the commands, in order, into the byte stream the line would carry. parsed.error is not
// looked at, so callers check it on their own.
Bytes bytesOf(const ParsedCommands& parsed) {
    Bytes bytes;
    for (const ReceiverCommand& command : parsed.commands) {
        bytes.insert(bytes.end(), command.begin(), command.end());
    }
    return bytes;
}

std::vector<std::string> split(const std::string& words) {
    return wordsOfLine(words);
}

TEST(SendCommands, WordsBecomeTheBytesTheScreensWouldSend) {
    struct Case {
        FrequencyRange range;
        std::string words;
        Bytes bytes;
    };
    const FrequencyRange r1 = FrequencyRange::One, r2 = FrequencyRange::Two,
                         r3 = FrequencyRange::Three;
    // The worked examples of the frequency entry, written as the box shows them once typed
    // (" 14.234.5" is 14.2345 MHz), then each range's edges and other rows.
    std::vector<Case> cases;
    for (const testing::WorkedExample& e : testing::workedExamples()) {
        std::string mhz = e.box.substr(e.box.find_first_not_of(' '));
        // Only the last point goes: in "14.234.5" rfind finds the one after the kHz digits, and
        // the first stays as the decimal point. A box without a point would make erase throw.
        mhz.erase(mhz.rfind('.'), 1);
        cases.push_back({static_cast<FrequencyRange>(e.range - '0'), "tune " + mhz, e.sent});
    }
    // After 0x0A a frequency is packed two decimal digits to a byte, from hundreds of MHz down to
    // hundreds of Hz, with a closing 0. Range 2 adds 60 MHz: 39.9999 becomes 99.9999 and goes out
    // as 09 99 99 90, while 40 becomes 100 and carries into the first digit, 10 00 00 00. Range 3
    // takes 400 MHz off, so 1399.9999 goes out as 999.9999.
    cases.insert(
        cases.end(),
        {
            // Each range's edges and its converter's carry.
            {r1, "tune 0", {0x0A, 0x00, 0x00, 0x00, 0x00}},
            {r1, "tune 999.999", {0x0A, 0x99, 0x99, 0x99, 0x00}},
            {r2, "tune 0", {0x0A, 0x06, 0x00, 0x00, 0x00}},
            {r2, "tune 39.9999", {0x0A, 0x09, 0x99, 0x99, 0x90}},
            {r2, "tune 40.", {0x0A, 0x10, 0x00, 0x00, 0x00}},
            {r2, "tune 69.9999", {0x0A, 0x12, 0x99, 0x99, 0x90}},
            {r3, "tune 800", {0x0A, 0x40, 0x00, 0x00, 0x00}},
            {r3, "tune 1000.0000", {0x0A, 0x60, 0x00, 0x00, 0x00}},
            {r3, "tune 1399.9999", {0x0A, 0x99, 0x99, 0x99, 0x90}},
            // Leading and trailing zeros are not digits of their own, however many there are, also
            // more than the entry has places for; zeros inside the number are.
            {r1, "tune 0145.52500", {0x0A, 0x14, 0x55, 0x25, 0x00}},
            {r1, "tune 145.5250000000", {0x0A, 0x14, 0x55, 0x25, 0x00}},
            {r1, "tune 00000000145.525", {0x0A, 0x14, 0x55, 0x25, 0x00}},
            {r1, "tune 145.005", {0x0A, 0x14, 0x50, 0x05, 0x00}},
            {r1, "tune 100", {0x0A, 0x10, 0x00, 0x00, 0x00}},
            {r1, "tune 100.000000000", {0x0A, 0x10, 0x00, 0x00, 0x00}},
            {r1, "tune 000", {0x0A, 0x00, 0x00, 0x00, 0x00}},
            {r2, "tune 14.23450000000", {0x0A, 0x07, 0x42, 0x34, 0x50}},
            {r2, "tune .5", {0x0A, 0x06, 0x05, 0x00, 0x00}},
            {r2, "tune 0.0500", {0x0A, 0x06, 0x00, 0x50, 0x00}},
            {r3, "tune 1296.525000000", {0x0A, 0x89, 0x65, 0x25, 0x00}},
            {r3, "tune 01000.", {0x0A, 0x60, 0x00, 0x00, 0x00}},
            // Every mode, and several commands in order.
            {r1, "mode usb", {0x11, 1, 1, 1, 1}},
            {r1, "mode lsb", {0x10, 1, 1, 1, 1}},
            {r1, "mode am-wide", {0x15, 1, 1, 1, 1}},
            {r1, "mode am-narrow", {0x14, 1, 1, 1, 1}},
            {r1, "mode fm-wide", {0x17, 1, 1, 1, 1}},
            {r1, "mode fm-narrow", {0x16, 1, 1, 1, 1}},
            {r2, "mode usb tune 14.2345", {0x11, 1, 1, 1, 1, 0x0A, 0x07, 0x42, 0x34, 0x50}},
            {r1, "", {}},
        });
    for (const Case& c : cases) {
        const ParsedCommands parsed = parseCommands(c.range, split(c.words));
        EXPECT_EQ(parsed.error, "") << c.words;
        EXPECT_EQ(bytesOf(parsed), c.bytes) << c.words;
    }
}

TEST(SendCommands, WhatARangeCannotExpressIsAnErrorAndNothingIsSent) {
    struct Case {
        FrequencyRange range;
        std::string words;
        std::string error;
    };
    const FrequencyRange r1 = FrequencyRange::One, r2 = FrequencyRange::Two,
                         r3 = FrequencyRange::Three;
    // Each message repeats the offending words, then gives the reason. Digits count by value, not
    // by number: 0001000 is above range 1 as 1000 is, and 145.5250000001 fails for its last digit
    // alone. "\abell" is the character 0x07 followed by "bell", so it comes back as \x07bell.
    const Case cases[] = {
        {r3, "tune 750", "tune 750: below range 3 (800 to 1399.9999 MHz)"},
        {r3, "tune 799.9999", "tune 799.9999: below range 3 (800 to 1399.9999 MHz)"},
        {r3, "tune 1400", "tune 1400: above range 3 (800 to 1399.9999 MHz)"},
        {r3, "tune 2000", "tune 2000: above range 3 (800 to 1399.9999 MHz)"},
        {r3, "tune 1296.52501", "tune 1296.52501: range 3 tunes in steps of 100 Hz"},
        {r2, "tune 70", "tune 70: above range 2 (0 to 69.9999 MHz)"},
        {r2, "tune 100", "tune 100: above range 2 (0 to 69.9999 MHz)"},
        {r2, "tune 14.23456", "tune 14.23456: range 2 tunes in steps of 100 Hz"},
        {r1, "tune 1000", "tune 1000: above range 1 (0 to 999.999 MHz)"},
        {r1, "tune 145.5255", "tune 145.5255: range 1 tunes in steps of 1 kHz"},
        {r1, "tune 0.000001", "tune 0.000001: range 1 tunes in steps of 1 kHz"},
        {r1, "tune 145.5250000001", "tune 145.5250000001: range 1 tunes in steps of 1 kHz"},
        {r1, "tune 0001000", "tune 0001000: above range 1 (0 to 999.999 MHz)"},
        {r1, "tune 12345", "tune 12345: above range 1 (0 to 999.999 MHz)"},
        {r1, "tune 14,5", "tune 14,5: not a frequency in MHz"},
        {r1, "tune .", "tune .: not a frequency in MHz"},
        {r1, "tune 1.2.3", "tune 1.2.3: not a frequency in MHz"},
        {r1, "tune -5", "tune -5: not a frequency in MHz"},
        {r1, "tune 1e3", "tune 1e3: not a frequency in MHz"},
        {r1, "tune", "tune: needs a frequency in MHz"},
        {r1, "mode", "mode: needs a mode (usb, lsb, am-wide, fm-narrow, am-narrow, fm-wide)"},
        {r1, "mode USB",
         "mode USB: unknown mode (usb, lsb, am-wide, fm-narrow, am-narrow, fm-wide)"},
        {r1, "mode usb frob", "frob: unknown command (mode or tune)"},
        {r1, "usb", "usb: unknown command (mode or tune)"},
        // The user's words come back escaped and cut.
        {r1, "tune \x1b[2J1", "tune \\x1B[2J1: not a frequency in MHz"},
        {r1, "\abell", "\\x07bell: unknown command (mode or tune)"},
        {r1, "tune " + std::string(200, '7'),
         "tune " + std::string(128, '7') + "...: above range 1 (0 to 999.999 MHz)"},
    };
    for (const Case& c : cases) {
        const ParsedCommands parsed = parseCommands(c.range, split(c.words));
        EXPECT_EQ(parsed.error, c.error) << c.words;
        // "mode usb frob" starts with a good command, yet commands must be empty: one bad word
        // drops those already read, so a caller cannot send half a request.
        EXPECT_TRUE(parsed.commands.empty()) << c.words;
    }
}

TEST(SendCommands, LinesDropBlanksAndComments) {
    EXPECT_EQ(wordsOfLine("  mode\tusb  # upper side band"),
              (std::vector<std::string>{"mode", "usb"}));
    EXPECT_TRUE(wordsOfLine("# a comment").empty());
    EXPECT_TRUE(wordsOfLine("   ").empty());
    EXPECT_TRUE(wordsOfLine("").empty());
}

TEST(RangeSpan, SaysWhatEachRangeTakes) {
    EXPECT_EQ(rangeSpanText(FrequencyRange::One), "0 to 999.999 MHz");
    EXPECT_EQ(rangeSpanText(FrequencyRange::Two), "0 to 69.9999 MHz");
    EXPECT_EQ(rangeSpanText(FrequencyRange::Three), "800 to 1399.9999 MHz");
}

// Runs send against a simulated port. The test and the link share one device state, so what the
// link wrote and how it left the port can still be read after runSend has closed it.
class SendRun : public ::testing::Test {
  protected:
    ManualClock clock;
    std::shared_ptr<SimulatedDevice::State> device = std::make_shared<SimulatedDevice::State>();
    // Members are initialised in the order they are declared: clock and device have to stand above
    // link, whose initialiser uses both.
    ReceiverLink link{clock, simulatedOpener(device), PortPaths{"/dev/first", "/dev/second"}};
    std::string out;
    std::string err;
    std::deque<std::string> input;

    // Returns runSend's status: 0 in the runs that succeed, 2 for commands it refuses. The port
    // specification is filled in here, so tests leave it empty. In the settings the first flag
    // asks for a dry run, the second for each command to be printed as it is sent; with no words
    // the commands come from input.
    int run(SendSettings settings) {
        settings.portSpecification = "COM1:4800,N,8,2";
        return runSend(
            settings, link,
            [this]() -> std::optional<std::string> {
                if (input.empty()) {
                    return std::nullopt;
                }
                std::string line = input.front();
                input.pop_front();
                return line;
            },
            [this](const std::string& line) { out += line; },
            [this](const std::string& line) { err += line; });
    }
};

TEST_F(SendRun, WordsAreSentInOrderAndTheLinkClosedAsAtANormalEnd) {
    EXPECT_EQ(run({"", FrequencyRange::Two, false, true, split("mode usb tune 14.2345")}), 0);
    EXPECT_EQ(device->line, (Bytes{0x11, 1, 1, 1, 1, 0x0A, 0x07, 0x42, 0x34, 0x50}));
    EXPECT_FALSE(device->open);
    EXPECT_FALSE(device->dtr);
    // The printed frequency is the one the receiver is tuned to, after range 2's 60 MHz: 14.2345
    // typed, 74.23450 shown.
    EXPECT_EQ(out, "11 01 01 01 01  mode USB\n0A 07 42 34 50  tune 74.23450 MHz\n");
    EXPECT_EQ(err, "");
}

TEST_F(SendRun, ABadWordSendsNothingAndOpensNothing) {
    EXPECT_EQ(run({"", FrequencyRange::Three, false, false, split("mode usb tune 750")}), 2);
    // The mode before the bad word is good, but all the words are read before the link is opened,
    // so the device sees no event at all.
    EXPECT_TRUE(device->events.empty());
    EXPECT_EQ(err, "frg9600: tune 750: below range 3 (800 to 1399.9999 MHz)\n");
    EXPECT_EQ(out, "");
}

TEST_F(SendRun, ADryRunOpensNothingAndPrintsEachCommand) {
    EXPECT_EQ(run({"", FrequencyRange::Three, true, false, split("tune 1296.52")}), 0);
    EXPECT_TRUE(device->events.empty());
    EXPECT_EQ(out, "0A 89 65 20 00  tune 896.52000 MHz\n");
}

TEST_F(SendRun, LinesBeforeABadLineAreSentNothingAfter) {
    input = {"# tuning script", "mode usb", "", "tune 14.2345  # 20 m", "tune 75", "mode lsb"};
    // Lines are read and sent one after the other, unlike words given at once, so two good
    // commands are on the wire by the time the fifth line is refused.
    EXPECT_EQ(run({"", FrequencyRange::Two, false, false, {}}), 2);
    EXPECT_EQ(device->line, (Bytes{0x11, 1, 1, 1, 1, 0x0A, 0x07, 0x42, 0x34, 0x50}));
    EXPECT_EQ(err, "frg9600: line 5: tune 75: above range 2 (0 to 69.9999 MHz)\n");
    EXPECT_FALSE(device->open);
    EXPECT_EQ(input.size(), 1u) << "nothing is read after the bad line";
}

// At the line's real pace: send hands each command over as the queue has room, then closing
// waits for the last byte on the line, with no pause beyond it; a queue stuck behind CTS at the
// end is given up after one second.
TEST_F(SendRun, TheEndWaitsForTheLineOrGivesUpOnAStuckQueue) {
    for (const bool stuck : {false, true}) {
        SCOPED_TRACE(stuck ? "stuck behind CTS" : "draining");
        ManualClock manual;
        auto state = std::make_shared<SimulatedDevice::State>();
        state->clock = &manual;
        ReceiverLink paced{manual, simulatedOpener(state), PortPaths{"/dev/first", "/dev/second"}};
        const int commands = stuck ? 50 : 200;  // 250 bytes fit in the queue, 1000 do not
        std::vector<std::string> words;
        for (int i = 0; i < commands; ++i) {
            words.insert(words.end(), {"mode", i % 2 == 0 ? "usb" : "lsb"});
        }
        Clock::TimePoint lastWrite{};
        // In the stuck pass CTS drops once all 250 bytes, 50 commands of 5, have been written;
        // dropping it sooner could hold up the writing instead of the end. The test on cts lets
        // this happen once, so lastWrite keeps the moment the wait began. Captured by reference,
        // state does not come to own itself through its hook.
        state->onLook = [&] {
            if (stuck && state->writes == 5u * 50 && state->cts) {
                state->cts = false;
                lastWrite = manual.now();
            }
        };
        SendSettings settings{"COM1:4800,N,8,2", FrequencyRange::One, false, false, words};
        // Giving up on a stuck queue still counts as a normal end, so both passes expect 0.
        EXPECT_EQ(runSend(
                      settings, paced, [] { return std::optional<std::string>(); },
                      [](const std::string&) {}, [](const std::string&) {}),
                  0);
        ASSERT_TRUE(state->outputsDroppedAt.has_value());
        EXPECT_FALSE(state->open);
        if (stuck) {
            EXPECT_GE(*state->outputsDroppedAt - lastWrite, Milliseconds(1000));
            EXPECT_LT(*state->outputsDroppedAt - lastWrite, Milliseconds(1100));
            EXPECT_LT(state->line.size(), 250u);
        } else {
            ASSERT_EQ(state->line.size(), 1000u);
            // Not before the last byte has left, or it would be cut short, and less than a byte
            // time and 1 ms after it. At 4800 baud a byte with its start bit, 8 data bits and 2
            // stop bits takes 11 / 4800 s, about 2.29 ms.
            EXPECT_GE(*state->outputsDroppedAt, state->leftAt.back());
            EXPECT_LT(*state->outputsDroppedAt - state->leftAt.back(),
                      ReceiverLink::kByteTime + Milliseconds(1));
            // 1000 bytes at 2.29 ms: the line was never idle while commands waited.
            EXPECT_LT(state->leftAt.back() - Clock::TimePoint{},
                      ReceiverLink::lineTime(1000) + Milliseconds(5));
        }
    }
}

TEST_F(SendRun, ALineLongerThanAnyLineOfCommandsIsRefusedAsSuch) {
    // The second line is exactly at the limit and passes, having no words; the third is one
    // character over and is refused for its length, not for what it says.
    input = {"mode usb", std::string(kLongestLine, ' '), std::string(kLongestLine + 1, '1'),
             "mode lsb"};
    EXPECT_EQ(run({"", FrequencyRange::One, false, false, {}}), 2);
    EXPECT_EQ(err, "frg9600: line 3: longer than 4096 characters\n");
    EXPECT_EQ(device->line, (Bytes{0x11, 1, 1, 1, 1}));
}

// A stop that arrives while a line is read sends nothing more, the line read included.
TEST_F(SendRun, NoCommandGoesOutAfterAStop) {
    input = {"mode usb", "mode lsb", "mode am-wide"};
    // In a process of its own: the stop request stays for good.
    const auto sendUntilStopped = [this] {
        SendSettings settings{"COM1:4800,N,8,2", FrequencyRange::One, false, false, {}};
        // The stop comes during the second read, which still hands back "mode lsb": the line is
        // there to be sent, so only a check between reading and sending can keep it off the wire.
        int lines = 0;
        const LineSource next = [&]() -> std::optional<std::string> {
            if (++lines == 2) {
                requestStop(SIGTERM);
            }
            return input[static_cast<std::size_t>(lines - 1)];
        };
        const LineSink ignore = [](const std::string&) {};
        try {
            runSend(settings, link, next, ignore, ignore);
        } catch (const StopRequested& stop) {
            // Each outcome has its own status: the stop's, 128 + 15 = 143, if just the first
            // command is on the line, 1 if other bytes are, and 2 below if runSend returned
            // without throwing.
            std::exit(device->line == Bytes{0x11, 1, 1, 1, 1} ? stop.exitStatus() : 1);
        }
        std::exit(2);
    };
    EXPECT_EXIT(sendUntilStopped(), ::testing::ExitedWithCode(128 + SIGTERM), "");
}

// What a file or a pipe holds, taken line by line.
std::vector<std::string> linesOfText(const std::string& text) {
    std::FILE* file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    // linesOf reads the descriptor, past the buffer of file: without the flush it might find
    // nothing, and without the rewind it would start at the end of the text.
    std::fflush(file);
    std::rewind(file);
    const LineSource next = linesOf(fileno(file));
    std::vector<std::string> lines;
    while (std::optional<std::string> line = next()) {
        lines.push_back(std::move(*line));
    }
    std::fclose(file);
    return lines;
}

TEST(SendLines, EachLineWholeALongOneCutAndTheRestOfItDropped) {
    using L = std::vector<std::string>;
    const std::string longest(kLongestLine, 'a');
    // The line feed goes but a carriage return stays. A last line without a line feed counts,
    // while a line feed at the very end starts no further, empty line.
    EXPECT_EQ(linesOfText("mode usb\n\ntune 1\r\nlast"), (L{"mode usb", "", "tune 1\r", "last"}));
    EXPECT_EQ(linesOfText(""), L{});
    EXPECT_EQ(linesOfText(std::string("a\0b\n", 4)), L{std::string("a\0b", 3)});
    EXPECT_EQ(linesOfText(longest + "\n" + longest), (L{longest, longest}));
    // A long line keeps one character more than the limit, enough for runSend to see that it is
    // too long. The rest is skipped up to the line feed, so that "mode lsb" is read as a line of
    // its own.
    EXPECT_EQ(linesOfText("x\n" + std::string(10'000'000, 'b') + "\nmode lsb\n"),
              (L{"x", std::string(kLongestLine + 1, 'b'), "mode lsb"}));
    EXPECT_EQ(linesOfText(std::string(kLongestLine + 5, 'c')),
              (L{std::string(kLongestLine + 1, 'c')}));
}

TEST(SendLines, AReadErrorIsAFailureOfStandardInput) {
    // A directory can be opened for reading, but read() on it fails with EISDIR, which gives a
    // read error without any special device.
    const int directory = ::open("/", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    try {
        // The failure has to be thrown and not turned into the end of the input, or a script cut
        // short would look complete.
        linesOf(directory)();
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.location(), "standard input");
        EXPECT_EQ(f.systemError(), EISDIR);
    }
    ::close(directory);
}

TEST_F(SendRun, LinkFailuresAndStopsLeaveWithTheLinkClosed) {
    // With DSR low the link gives up and throws, so runSend leaves with an exception here, not
    // with a status, and the port must be closed all the same.
    device->dsr = false;
    try {
        run({"", FrequencyRange::One, false, false, split("mode usb")});
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), "Device timeout");
    }
    EXPECT_FALSE(device->open);
}

}  // namespace
}  // namespace frg
