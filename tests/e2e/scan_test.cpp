// `frg9600 scan` end to end: the real program without a terminal, against the simulator's busy
// list. A pseudo-terminal has no modem-status lines; the squelch preload (squelch_preload.cpp)
// stands in for them, answering the program's modem-status reads from the simulator's state.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/message_text.h"
#include "harness.h"

namespace frg::e2e {
namespace {

// Replaces the file's old contents and closes it at the end of the statement, so a program started
// on the next line reads the whole text. A failed open goes unreported here. Inside this namespace
// an unqualified write means this helper, not the POSIX call from unistd.h.
void write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Counts only lines that end in a newline: "a\nb" gives {"a"}, "a\n\n" gives {"a", ""}, and empty
// text gives nothing. Tests that compare the number of lines therefore count finished lines, and
// an unterminated tail is dropped.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Unlike linesOf, keeps what follows the last separator, so a line with n tabs gives n + 1 fields
// and an empty line gives one empty field. An activity line with its four tabs therefore gives
// five fields, the last being the duration.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = line.find('\t', start)) != std::string::npos; start = end + 1) {
        fields.push_back(line.substr(start, end - start));
    }
    fields.push_back(line.substr(start));
    return fields;
}

// The activity lines of a log, without the records of its runs ("# run-start ...").
std::vector<std::string> activityOf(const std::string& text) {
    std::vector<std::string> activity;
    for (const std::string& line : linesOf(text)) {
        // Looking backwards from position 0 can match only at position 0, so this is a prefix
        // test: a "# " further along, in a channel's name for instance, does not drop the line.
        if (line.rfind("# ", 0) != 0) {
            activity.push_back(line);
        }
    }
    return activity;
}

// A file that cannot be opened reads as an empty string, just like an empty file. waitForFile
// relies on this to poll for a file that does not exist yet.
std::string contentsOf(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits up to 10 s for a file a hook writes.
bool waitForFile(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        // Asks for content rather than existence, because a shell creates the target of a
        // redirection before the command has written to it. A file made by touch stays empty and
        // would never satisfy this.
        if (!contentsOf(path).empty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Holds the paths the tests share. dir has to stay the first member: the others are initialised in
// order of declaration and build their paths from it. GoogleTest constructs a new fixture for each
// test, so nothing set in one test carries over to the next.
struct ScanAgainstSimulator : ::testing::Test {
    TemporaryDirectory dir;
    std::string link = dir.path() + "/com1";
    std::string state = dir.path() + "/squelch";
    std::string channels = dir.path() + "/channels.txt";

    // Ties the program to the simulator: link is also the simulator's --link, and state is its
    // --squelch-state, the file through which the preload learns whether the squelch is open. The
    // line named here must be the one the scan watches, so a test that passes --squelch-line ri
    // also asks for environment("ri"). Tests that need no squelch pass FRG9600_COM1 without the
    // preload.
    std::map<std::string, std::string> environment(const std::string& line = "dcd") const {
        return {{"FRG9600_COM1", link},
                {"LD_PRELOAD", FRG9600_SQUELCH_PRELOAD},
                {"FRG9600_TEST_SQUELCH_STATE", state},
                {"FRG9600_TEST_SQUELCH_LINE", line}};
    }
};

TEST_F(ScanAgainstSimulator, ABusyChannelIsHeldWhileItsSignalLastsAndLoggedOnce) {
    // A busy line gives the frequency in MHz and the start and end of the signal in seconds, here
    // from 0 to 0.6.
    write(dir.path() + "/busy", "145.5125 0 0.6\n");
    SimulatorRun simulator(
        {"--link", link, "--busy", dir.path() + "/busy", "--squelch-state", state});
    // Every test with a simulator waits for this before it starts the program, so that the first
    // commands meet a receiver that is already on. ASSERT rather than EXPECT, since the rest means
    // nothing without it.
    ASSERT_TRUE(simulator.waitForOutput("receiver on"));
    write(channels,
          "# two quiet channels and a busy one\n"
          "145.5 fm-narrow Simplex\n"
          "145.5125 fm-narrow Repeater input\n"
          "146.0 am-wide\n");
    // --passes makes the scan end by itself, so the call returns with its status. Three passes
    // over three channels make the nine visits expected in the summary below.
    const Finished f = runWithoutTerminal(
        {"scan", "--port", "1", "--range", "1", "--passes", "3", "--resume", "100", channels}, "",
        environment());
    EXPECT_EQ(f.status, 0) << f.err;
    const std::vector<std::string> activity = activityOf(f.out);
    // One line although the channel is visited on three passes: the signal is held for its whole
    // length on one visit and is gone by the later ones. The size is asserted before activity[0]
    // is used.
    ASSERT_EQ(activity.size(), 1u) << f.out;
    const std::vector<std::string> fields = fieldsOf(activity[0]);
    ASSERT_EQ(fields.size(), 5u) << activity[0];
    EXPECT_EQ(fields[0].size(), 25u) << fields[0];  // 2026-12-21T03:04:05+01:00
    // The date takes characters 0 to 9, T is character 10, then come eight characters of time and
    // six of UTC offset: 10 + 1 + 8 + 6 = 25.
    EXPECT_EQ(fields[0][10], 'T');
    EXPECT_EQ(fields[1], "145.5125");
    EXPECT_EQ(fields[2], "fm-narrow");
    // The name keeps its space because the fields are separated by tabs alone.
    EXPECT_EQ(fields[3], "Repeater input");
    // Open from the first sample (about 0.1 s in) to the end of the signal at 0.6 s.
    const double seconds = std::stod(fields[4]);
    // About 0.6 - 0.1 = 0.5 s is expected; the bounds leave 0.2 s on either side for a late start
    // or a late sample.
    EXPECT_GT(seconds, 0.3);
    EXPECT_LT(seconds, 0.7);
    EXPECT_NE(f.err.find("Channels visited: 9 in "), std::string::npos) << f.err;
    // Compares with the text of the logged field, not with the parsed number, so the summary has
    // to give the duration exactly as the activity line does.
    EXPECT_NE(f.err.find("Busy periods: 1\n  145.5125 MHz  fm-narrow  Repeater input  1  " +
                         fields[4] + " s\n"),
              std::string::npos)
        << f.err;
    // The mode command only where the mode changes.
    ASSERT_TRUE(simulator.waitForOutput("squelch closed"));
    // The digits of 145.51250 MHz go out in pairs after 0A: 14 55 12 50. Both channels are
    // fm-narrow, so the second tune line must follow the first directly, with no mode line between
    // them.
    const std::string& heard = simulator.output();
    EXPECT_NE(heard.find("mode FM narrow\n0A 14 55 00 00  tune 145.50000 MHz\n"
                         "0A 14 55 12 50  tune 145.51250 MHz\nsquelch open 145.51250 MHz\n"),
              std::string::npos)
        << heard;
}

// An activity line that cannot be written (a full disk, a closed pipe) ends the scan at once
// with the summary, the file and the system's reason, status 1: a scan that has lost its
// record must not go on as if it kept one.
TEST_F(ScanAgainstSimulator, AnActivityLineThatCannotBeWrittenEndsTheScan) {
    write(dir.path() + "/busy", "145.5125 0 0.3\n");
    write(channels, "145.5 fm-narrow\n145.5125 fm-narrow Repeater input\n");
    // The busy period counts from the simulator's start: one simulator for each run.
    auto simulator = std::make_unique<SimulatorRun>(std::vector<std::string>{
        "--link", link, "--busy", dir.path() + "/busy", "--squelch-state", state});
    ASSERT_TRUE(simulator->waitForOutput("receiver on"));
    // Both runs below share these words. Thirty passes over two channels would make 60 visits, the
    // count that must not appear in the summary if the scan stopped early.
    const std::vector<std::string> scan = {"scan",     "--port", "1",        "--range", "1",
                                           "--passes", "30",     "--resume", "50"};
    std::vector<std::string> toLog = scan;
    // /dev/full can be opened, but a write to it fails with ENOSPC. The failure therefore comes
    // when a line is written to the log, not when the log is opened.
    toLog.insert(toLog.end(), {"--log", "/dev/full", channels});
    Finished f = runWithoutTerminal(toLog, "", environment());
    EXPECT_EQ(f.status, 1) << f.err;
    // The first line written (the run's start, or the busy period) is the one that fails.
    const std::string failed = "frg9600: /dev/full: No space left on device\n";
    EXPECT_NE(f.err.find("Busy periods: "), std::string::npos) << f.err;
    // The reason has to be the last thing said, after the summary, so that it is what the user is
    // left looking at.
    EXPECT_TRUE(f.err.ends_with(failed)) << f.err;
    EXPECT_EQ(f.err.find("Channels visited: 60 "), std::string::npos) << f.err;

    // The second half repeats the failure on standard output, with no --log. Standard output is
    // /dev/full itself and standard error goes to a pipe, so that the messages can still be read.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    int err[2];
    // The second simulator is started while this pipe is open. O_CLOEXEC keeps it from holding a
    // copy of the write end, which would stop the read loop below from ever seeing the end of the
    // data.
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    std::vector<std::string> toOutput = scan;
    toOutput.push_back(channels);
    // The old simulator has to be gone before the new one starts, since both use the same link and
    // state file. Assigning straight away would construct the second while the first was still
    // running.
    simulator.reset();
    simulator = std::make_unique<SimulatorRun>(std::vector<std::string>{
        "--link", link, "--busy", dir.path() + "/busy", "--squelch-state", state});
    ASSERT_TRUE(simulator->waitForOutput("receiver on"));
    {
        // The streams are given in the order of their descriptors: input, output, error. The exit
        // is awaited before the pipe is read, so what the program says has to fit in the pipe's
        // buffer; the short summary and one error line do.
        StreamsRun run(toOutput, {-1, full, err[1]}, environment());
        EXPECT_EQ(run.waitExit(), 1);
    }
    ::close(err[1]);
    ::close(full);
    std::string said;
    char buffer[4096];
    // read returns 0 once no write end is left open, which is why err[1] is closed before this
    // loop. An error, -1, ends it as well.
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(err[0]);
    EXPECT_NE(said.find("Busy periods: "), std::string::npos) << said;
    EXPECT_TRUE(said.ends_with("frg9600: standard output: No space left on device\n")) << said;
}

// Where the device waits for the squelch line's change (a UART's driver, most USB adapters')
// and where it does not (the scan samples the line every 5 ms): the same busy period, told
// with --verbose which way it was followed.
struct ScanEitherWay : ScanAgainstSimulator, ::testing::WithParamInterface<bool> {};

// Runs once for each value of the parameter: true leaves the preload's waiting in place, false
// turns it off. The same assertions on the activity then apply to both, so the two ways of
// following the line have to agree on the result.
TEST_P(ScanEitherWay, ABusyPeriodIsFollowedToItsEndAndVerboseSaysHow) {
    const bool waits = GetParam();
    // The signal starts 0.3 s after the simulator does, so the scan can already be sweeping when
    // it opens. Thirty passes leave it time to come by the channel while it is busy.
    write(dir.path() + "/busy", "145.5125 0.3 0.9\n");
    SimulatorRun simulator(
        {"--link", link, "--busy", dir.path() + "/busy", "--squelch-state", state});
    ASSERT_TRUE(simulator.waitForOutput("receiver on"));
    write(channels, "145.5 fm-narrow\n145.5125 fm-narrow\n");
    std::map<std::string, std::string> env = environment();
    // Waited needs no variable, because waiting is what the preload offers without it. Sampled
    // sets it to none, and the program is then expected to report that the device cannot wait.
    if (!waits) {
        env["FRG9600_TEST_SQUELCH_WAIT"] = "none";
    }
    const Finished f = runWithoutTerminal({"scan", "--port", "1", "--range", "1", "--passes", "30",
                                           "--resume", "100", "--verbose", channels},
                                          "", env);
    EXPECT_EQ(f.status, 0) << f.err;
    // Another prefix test: the message has to be the very first thing on standard error, ahead of
    // the summary. The three literals of the second choice join into one line.
    EXPECT_EQ(f.err.rfind(waits ? "frg9600: the squelch: the scan waits for DCD to change\n"
                                : "frg9600: the squelch: the scan samples DCD every 5 ms: the "
                                  "device cannot wait for a change\n",
                          0),
              0u)
        << f.err;
    const std::vector<std::string> activity = activityOf(f.out);
    ASSERT_EQ(activity.size(), 1u) << f.out;
    EXPECT_EQ(fieldsOf(activity[0])[1], "145.5125");
    // Open from the sample that saw it to the one that saw it close, at most 0.6 s apart (the
    // scan may come by after the opening), given to a tenth; a loaded machine may be late.
    const double seconds = std::stod(fieldsOf(activity[0])[4]);
    // The signal lasts 0.9 - 0.3 = 0.6 s. The lower bound allows for a scan that arrives after the
    // opening, the upper one for a close that is noticed late.
    EXPECT_GT(seconds, 0.3);
    EXPECT_LT(seconds, 0.85);
}

// Names the two runs .../Waited and .../Sampled instead of .../0 and .../1, so a failure tells
// which way was used. GoogleTest accepts only letters, digits and underscores in such a name.
INSTANTIATE_TEST_SUITE_P(Squelch, ScanEitherWay, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& run) {
                             return run.param ? std::string("Waited") : std::string("Sampled");
                         });

TEST_F(ScanAgainstSimulator, TheSquelchOnRingIndicatorWithTheActivityAppendedToALog) {
    write(dir.path() + "/busy", "145.6 0 0.4\n");
    SimulatorRun simulator(
        {"--link", link, "--busy", dir.path() + "/busy", "--squelch-state", state});
    ASSERT_TRUE(simulator.waitForOutput("receiver on"));
    write(channels, "145.5 fm-narrow\n145.6 fm-narrow\n");
    // The activity to a log file this time, appended to what it held.
    const std::string log = dir.path() + "/activity.tsv";
    // The line has no "# " in front, so activityOf keeps it and it counts as the first of the two
    // entries below. If the program truncated the log, only one would be left.
    write(log, "earlier\n");
    const Finished f =
        runWithoutTerminal({"scan", "--port", "1", "--range", "1", "--passes", "2", "--resume",
                            "50", "--squelch-line", "ri", "--log", log, channels},
                           "", environment("ri"));
    EXPECT_EQ(f.status, 0) << f.err;
    // With --log the records and the activity go to the file instead of standard output, which has
    // to stay empty.
    EXPECT_EQ(f.out, "");
    std::ifstream in(log);
    std::stringstream logged;
    logged << in.rdbuf();
    const std::vector<std::string> activity = activityOf(logged.str());
    ASSERT_EQ(activity.size(), 2u) << logged.str();
    EXPECT_EQ(activity[0], "earlier");
    // The list says 145.6; the log writes the frequency with four decimals.
    EXPECT_EQ(fieldsOf(activity[1])[1], "145.6000");
}

// Runs without the preload, so the program meets the bare pseudo-terminal. The first run must
// refuse and name the option that helps; the second uses that option and must sweep.
TEST_F(ScanAgainstSimulator, APseudoTerminalCannotCarryASquelchButCanBeSwept) {
    SimulatorRun simulator({"--link", link});
    ASSERT_TRUE(simulator.waitForOutput("receiver on"));
    write(channels, "145.5 fm-narrow\n145.6 usb\n");
    Finished f = runWithoutTerminal({"scan", "--port", "1", "--range", "1", channels}, "",
                                    {{"FRG9600_COM1", link}});
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, "frg9600: " + link +
                         " has no modem-status lines to carry the squelch; use '--squelch-line "
                         "none' to sweep without it\n");
    f = runWithoutTerminal({"scan", "--port", "1", "--range", "1", "--squelch-line", "none",
                            "--dwell", "20", "--passes", "2", channels},
                           "", {{"FRG9600_COM1", link}});
    EXPECT_EQ(f.status, 0) << f.err;
    // The expected text starts at the second channel of the first pass and runs through the second
    // pass. The channels alternate between fm-narrow and usb, so a mode command stands before each
    // tune at every step, unlike in a list of one mode.
    EXPECT_TRUE(simulator.waitForOutput(
        "0A 14 56 00 00  tune 145.60000 MHz\n16 01 01 01 01  mode FM narrow\n"
        "0A 14 55 00 00  tune 145.50000 MHz\n11 01 01 01 01  mode USB\n"
        "0A 14 56 00 00  tune 145.60000 MHz\n"))
        << simulator.output();
}

TEST_F(ScanAgainstSimulator, BadChannelsAndBadSquelchChoicesSendNothing) {
    // The far end stands in for the receiver and keeps what reaches it. It lives through the three
    // runs of the test, so the single check at the end shows that none of them sent a byte.
    SerialFarEnd far;
    write(channels, "145.5 fm-narrow\n145.50001 fm-narrow\nhello\n145.5 cw\n");
    Finished f = runWithoutTerminal({"scan", "--port", "1", "--range", "1", channels}, "",
                                    {{"FRG9600_COM1", far.path()}});
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(f.err, "frg9600: " + channels +
                         ": line 2: 145.50001: range 1 tunes in steps of 100 Hz\n"
                         "frg9600: " +
                         channels +
                         ": line 3: needs a mode after the frequency (usb, lsb, am-wide, "
                         "fm-narrow, am-narrow, fm-wide)\n"
                         "frg9600: " +
                         channels +
                         ": line 4: cw: unknown mode (usb, lsb, am-wide, fm-narrow, am-narrow, "
                         "fm-wide)\n");
    write(channels, "145.5 fm-narrow\n");
    f = runWithoutTerminal(
        {"scan", "--port", "1", "--range", "1", "--squelch-line", "cts", channels}, "",
        {{"FRG9600_COM1", far.path()}});
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(f.err,
              "frg9600: --squelch-line cts: CTS and DSR gate sending while the handshake is on; "
              "use DCD or RI, or '--no-handshake'\nTry 'frg9600 --help'.\n");
    // 0.00001 MHz is 10 Hz, a tenth of the smallest step of 0.0001 MHz (100 Hz) named in the
    // message.
    f = runWithoutTerminal({"scan", "--port", "1", "--range", "1", "--search", "144", "146",
                            "0.00001", "--mode", "fm-narrow"},
                           "", {{"FRG9600_COM1", far.path()}});
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(f.err,
              "frg9600: --search step 0.00001: not a step in MHz of 0.0001 MHz or a whole "
              "number of them\n");
    EXPECT_TRUE(far.bytes().empty());
}

// A channel list from elsewhere is outside input: its bytes come back escaped and cut, its
// size is bounded however large the file, and its errors are counted beyond twenty.
TEST_F(ScanAgainstSimulator, AListsBytesComeBackEscapedAndItsSizeIsBounded) {
    SerialFarEnd far;
    // The C locale is set so that the result does not depend on the locale of the machine running
    // the test. InAUtf8LocaleANameStaysReadable covers a UTF-8 locale.
    const std::map<std::string, std::string> env{{"FRG9600_COM1", far.path()}, {"LC_ALL", "C"}};
    const auto scanOf = [&](const std::string& list) {
        return runWithoutTerminal({"scan", "--port", "1", "--range", "1", list}, "", env);
    };
    // The length 11 counts "145.5 fm" (8), the NUL, x and the newline. Without it the string would
    // end at the NUL, and neither the byte nor the line's end would reach the file. Binary mode
    // keeps the bytes as they are.
    std::ofstream(channels, std::ios::binary)
        << "145.5\x1b]0;title\x07 fm-narrow\n"
        << std::string("145.5 fm\0x\n", 11) << "145.5 " << std::string(4000, 'w') << "\n";
    Finished f = scanOf(channels);
    EXPECT_EQ(f.status, 2);
    // The third word has 4000 letters and comes back as kLongestEcho of them and "...". Using the
    // constant keeps the expectation in step with the limit in base/message_text.h.
    EXPECT_EQ(f.err, "frg9600: " + channels +
                         ": line 1: 145.5\\x1B]0;title\\x07: not a frequency in MHz\n"
                         "frg9600: " +
                         channels +
                         ": line 2: fm\\x00x: unknown mode (usb, lsb, am-wide, fm-narrow, "
                         "am-narrow, fm-wide)\n"
                         "frg9600: " +
                         channels + ": line 3: " + std::string(kLongestEcho, 'w') +
                         "...: unknown mode (usb, lsb, am-wide, fm-narrow, am-narrow, fm-wide)\n");

    // /dev/zero never reaches an end, so a reader that wanted the whole file before checking its
    // size would not come back. The steady clock keeps a change of the system time out of the
    // measurement.
    const auto started = std::chrono::steady_clock::now();
    f = scanOf("/dev/zero");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(f.err, "frg9600: /dev/zero: larger than 1 MiB\n");

    std::string bad;
    // A thousand lines, each with a bad frequency: the first 20 are told one by one and the rest
    // in one closing line, which makes 21 lines and leaves 1000 - 20 = 980 to count.
    for (int i = 0; i < 1000; ++i) {
        bad += "x usb\n";
    }
    write(channels, bad);
    f = scanOf(channels);
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(linesOf(f.err).size(), 21u) << f.err.substr(0, 2000);
    EXPECT_EQ(linesOf(f.err).back(), "frg9600: " + channels + ": and 980 more errors");

    // No such file exists, so the name comes back in the system's error, where its escape
    // character must be spelled out too.
    const std::string strange = dir.path() + "/\x1b[2J.csv";
    f = scanOf(strange);
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(f.err, "frg9600: " + dir.path() + "/\\x1B[2J.csv: No such file or directory\n");
    EXPECT_TRUE(far.bytes().empty());
}

// The words a user types come back escaped and cut too: a file name, --search's values,
// --mode's word and --log's path, and serve's --listen.
TEST_F(ScanAgainstSimulator, TheUsersWordsComeBackEscapedAndCut) {
    SerialFarEnd far;
    const std::map<std::string, std::string> env{{"FRG9600_COM1", far.path()}, {"LC_ALL", "C"}};
    // The terminal sequence that clears the screen. If it came back unescaped, the error message
    // would wipe the user's screen.
    const std::string clear = "\x1b[2J";
    const std::string word(5000, 'w');
    write(channels, "145.5 fm-narrow\n");
    // words are added to the common scan arguments, and err is the complete standard error
    // expected, so an extra line fails the case as well.
    struct Case {
        std::vector<std::string> words;
        std::string err;
    };
    const Case cases[] = {
        {{"--search", clear, "146", "0.0125", "--mode", "fm-narrow"},
         "frg9600: --search \\x1B[2J: not a frequency in MHz\n"},
        {{"--search", "144", word, "0.0125", "--mode", "fm-narrow"},
         "frg9600: --search " + std::string(kLongestEcho, 'w') + "...: not a frequency in MHz\n"},
        {{"--search", "144", "146", clear, "--mode", "fm-narrow"},
         "frg9600: --search step \\x1B[2J: not a step in MHz of 0.0001 MHz or a whole number of "
         "them\n"},
        {{"--search", "144", "146", "0.0125", "--mode", clear},
         "frg9600: --mode \\x1B[2J: unknown mode (usb, lsb, am-wide, fm-narrow, am-narrow, "
         "fm-wide)\n"},
        {{"--log", dir.path() + "/" + clear + "/log", channels},
         "frg9600: " + dir.path() + "/\\x1B[2J/log: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"scan", "--port", "1", "--range", "1"};
        arguments.insert(arguments.end(), c.words.begin(), c.words.end());
        const Finished f = runWithoutTerminal(arguments, "", env);
        // Asks only for failure, because the table mixes words that cannot be parsed with a log
        // path that cannot be opened. The exact message is what tells the cases apart.
        EXPECT_NE(f.status, 0);
        EXPECT_EQ(f.err, c.err);
    }
    const Finished serve =
        runWithoutTerminal({"serve", "--port", "1", "--range", "1", "--listen", clear}, "", env);
    EXPECT_EQ(serve.status, 2);
    EXPECT_EQ(serve.err,
              "frg9600: option '--listen': '\\x1B[2J' is not a TCP port (1 to 65535)\n"
              "Try 'frg9600 --help'.\n");
    EXPECT_TRUE(far.bytes().empty());
}

// In a UTF-8 locale a name from a CHIRP file stays readable; its control characters do not.
TEST_F(ScanAgainstSimulator, InAUtf8LocaleANameStaysReadable) {
    SerialFarEnd far;
    // A CSV file with a header line, so the error can name the row by its Location and Name. C3 BC
    // is one letter in UTF-8 and passes through, while the escape character is written as \x1B.
    // The only row has a mode the receiver lacks, so leaving it out empties the list and brings
    // the second message and status 2.
    write(channels, "Location,Name,Frequency,Mode\n1,Flughafen M\xC3\xBCnchen\x1b[5m,118.1,DV\n");
    const Finished f = runWithoutTerminal({"scan", "--port", "1", "--range", "1", channels}, "",
                                          {{"FRG9600_COM1", far.path()}, {"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(f.err, "frg9600: " + channels +
                         ": line 2 (Location 1, Flughafen M\xC3\xBCnchen\\x1B[5m): mode DV is not "
                         "one of the receiver's; left out\n"
                         "frg9600: " +
                         channels + ": no channel in the list\n");
}

// An empty list is a list without a channel, not a failure to read it.
TEST_F(ScanAgainstSimulator, AnEmptyListHasNoChannel) {
    SerialFarEnd far;
    write(channels, "");
    // A regular file of zero bytes and a device that ends at once must be treated alike. The
    // second element is spelled as a std::string so that the braces form a list of one type.
    for (const std::string& list : {channels, std::string("/dev/null")}) {
        const Finished f = runWithoutTerminal({"scan", "--port", "1", "--range", "1", list}, "",
                                              {{"FRG9600_COM1", far.path()}});
        EXPECT_EQ(f.status, 2);
        EXPECT_EQ(f.err, "frg9600: " + list + ": no channel in the list\n");
    }
}

TEST_F(ScanAgainstSimulator, OnATerminalAStatusLineAndKeysThenTheTerminalAsItWas) {
    SimulatorRun simulator({"--link", link});
    ASSERT_TRUE(simulator.waitForOutput("receiver on"));
    write(channels, "145.5 fm-narrow Simplex\n145.6 fm-narrow\n");
    ProgramRun::Options o;
    o.environment["FRG9600_COM1"] = link;
    // There is no --passes here, so the scan runs until the q key ends it. Without a squelch it
    // stays on each channel for the dwell and moves on.
    o.arguments = {"scan",           "--port", "1",       "--range", "1",
                   "--squelch-line", "none",   "--dwell", "20",      channels};
    ProgramRun run(o);
    // "ch/s" is part of the status line of a moving scan. Waiting for it makes sure the space that
    // follows reaches a program that is already reading keys.
    ASSERT_TRUE(run.waitFor([&] { return run.screenText().find("ch/s") != std::string::npos; }))
        << run.screenText();
    run.send(" ");
    ASSERT_TRUE(run.waitFor([&] { return run.screenText().find("held") != std::string::npos; }))
        << run.screenText();
    // Held: the channel stays; then locked out, and the scan goes on with the other alone.
    run.send("l");
    ASSERT_TRUE(simulator.waitForOutput("tune 145.60000 MHz"));
    run.send("q");
    EXPECT_EQ(run.waitExit(), 0) << run.screenText();
    EXPECT_NE(run.screenText().find("Channels visited: "), std::string::npos) << run.screenText();
    // The modes are read after the exit. Echo and line input have to be on again, or the user's
    // shell would be left with a terminal that shows nothing typed and does not gather lines.
    const termios after = run.terminalModes();
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
}

TEST_F(ScanAgainstSimulator, CtrlZSuspendsWithTheTerminalPutBackAndFgGoesOn) {
    SimulatorRun simulator({"--link", link});
    ASSERT_TRUE(simulator.waitForOutput("receiver on"));
    write(channels, "145.5 fm-narrow\n145.6 fm-narrow\n");
    ProgramRun::Options o;
    o.environment["FRG9600_COM1"] = link;
    o.arguments = {"scan",           "--port", "1",       "--range", "1",
                   "--squelch-line", "none",   "--dwell", "20",      channels};
    // fg and the "[1]+  Stopped" message belong to a shell with job control, so the program has to
    // run as a job of one.
    o.jobControl = true;
    ProgramRun run(o);
    ASSERT_TRUE(run.waitFor([&] { return run.screenText().find("ch/s") != std::string::npos; }))
        << run.screenText();
    run.send("\x1a");
    // Needs both signs: T is the state of a stopped process, and the message shows that the shell
    // has noticed and has the terminal again. Typing fg any earlier might not reach the shell.
    ASSERT_TRUE(run.waitFor([&] {
        return run.processState() == 'T' &&
               run.screenText().find("[1]+  Stopped") != std::string::npos;
    })) << run.screenText();
    EXPECT_NE(run.terminalModes().c_lflag & ICANON, 0u);
    EXPECT_NE(run.terminalModes().c_lflag & ECHO, 0u);
    run.send("fg\r");
    // Running again is not enough. Line input must be off as well, which shows that the program
    // has taken the terminal back; otherwise the q would sit in the line buffer waiting for Enter.
    ASSERT_TRUE(run.waitFor([&] {
        return run.processState() != 'T' && (run.terminalModes().c_lflag & ICANON) == 0;
    })) << run.screenText();
    run.send("q");
    EXPECT_EQ(run.waitExit(), 0) << run.screenText();
    EXPECT_NE(run.terminalModes().c_lflag & ECHO, 0u);
}

// While it dwells on a channel, scan reads what the receiver sends and drops it: the line
// takes far more than a terminal's input buffer holds.
TEST_F(ScanAgainstSimulator, WhileItDwellsWhatTheReceiverSendsIsDropped) {
    SerialFarEnd far;
    write(channels, "145.5 fm-narrow\n");
    // One channel and a very long dwell keep the program in its dwell for the whole test, so
    // whatever is read is read there.
    StreamsRun run({"scan", "--port", "1", "--range", "1", "--squelch-line", "none", "--dwell",
                    "3600000", channels},
                   {-1, -1, -1}, {{"FRG9600_COM1", far.path()}});
    // 256 KiB is 64 times the 4096 bytes that a Linux terminal holds for input. The far end can
    // only get rid of that much if the program keeps reading.
    EXPECT_GE(far.talk(256 * 1024), 256u * 1024);
    run.signal(SIGTERM);
    // A stop by signal is reported as 128 plus its number, for SIGTERM 128 + 15 = 143.
    EXPECT_EQ(run.waitExit(), 128 + SIGTERM);
}

// The log tells what was scanned: the run's start and end, the channel locked out from the
// start, a hold and a lockout from the keys, with the activity line among them as it always
// was.
TEST_F(ScanAgainstSimulator, TheLogTellsTheRunItsHoldsAndLockoutsAroundTheActivity) {
    // The signal lasts ten minutes, far longer than the test, so the busy period ends because of
    // the lockout and not because the signal stops.
    write(dir.path() + "/busy", "145.5125 0 600\n");
    SimulatorRun simulator(
        {"--link", link, "--busy", dir.path() + "/busy", "--squelch-state", state});
    ASSERT_TRUE(simulator.waitForOutput("receiver on"));
    // The word skip after the mode locks the channel out from the start; what follows it is the
    // name, here Beacon.
    write(channels,
          "145.5 fm-narrow Simplex\n145.5125 fm-narrow Repeater\n"
          "146.0 am-wide skip Beacon\n");
    const std::string log = dir.path() + "/scan.log";
    const std::string lockouts = dir.path() + "/lockouts.txt";
    ProgramRun::Options o;
    o.environment = environment();
    o.arguments = {"scan",  "--port", "1",          "--range", "1",
                   "--log", log,      "--lockouts", lockouts,  channels};
    ProgramRun run(o);
    // The hold has to fall on the busy channel, so the space is sent only after the screen shows
    // the scan stopped there. The lockout key then acts on the held channel.
    ASSERT_TRUE(run.waitFor([&] { return run.screenText().find("busy") != std::string::npos; }))
        << run.screenText();
    run.send(" ");
    ASSERT_TRUE(run.waitFor([&] { return run.screenText().find("held") != std::string::npos; }))
        << run.screenText();
    run.send("l");
    ASSERT_TRUE(run.waitFor([&] { return run.screenText().find("ch/s") != std::string::npos; }))
        << run.screenText();
    run.send("q");
    EXPECT_EQ(run.waitExit(), 0) << run.screenText();
    std::ifstream in(log);
    std::stringstream logged;
    logged << in.rdbuf();
    const std::vector<std::string> lines = linesOf(logged.str());
    std::vector<std::string> kinds;
    for (const std::string& line : lines) {
        // Compares two truth values: a line has no tab exactly when it starts with "# ". This
        // keeps records and activity lines distinguishable for anyone who splits the log on tabs.
        EXPECT_EQ(line.find('\t') == std::string::npos, line.rfind("# ", 0) == 0) << line;
        if (line.rfind("# ", 0) == 0) {
            const std::vector<std::string> words = [&] {
                std::vector<std::string> w;
                std::istringstream split(line.substr(2));
                for (std::string word; split >> word;) {
                    w.push_back(word);
                }
                return w;
            }();
            ASSERT_GE(words.size(), 2u) << line;
            EXPECT_EQ(words[1].size(), 25u) << line;  // 2026-12-21T03:04:05+01:00
            // The time, words[1], is checked for its length and then left out, because it differs
            // from run to run. The kind and the remaining words are joined again for the exact
            // comparison.
            std::string rest;
            for (std::size_t i = 2; i < words.size(); ++i) {
                rest += " " + words[i];
            }
            kinds.push_back(words[0] + rest);
        } else {
            const std::vector<std::string> fields = fieldsOf(line);
            ASSERT_EQ(fields.size(), 5u) << line;
            // Leaves out the first and the last field, the time and the duration, for the same
            // reason.
            kinds.push_back("activity " + fields[1] + " " + fields[2] + " " + fields[3]);
        }
    }
    // The order matters: locking out the held channel first closes its busy period, so the
    // activity line comes before the lockout, and the hold ends after it. The settle, resume and
    // dwell values are those the program uses when no option sets them.
    EXPECT_EQ(kinds, (std::vector<std::string>{
                         "run-start channels=3 squelch=dcd settle=30 resume=2000 dwell=200 list=" +
                             channels,
                         "lockout 146.0000 am-wide Beacon",
                         "hold on 145.5125 fm-narrow Repeater",
                         "activity 145.5125 fm-narrow Repeater",
                         "lockout 145.5125 fm-narrow Repeater",
                         "hold off",
                         "run-end",
                     }))
        << logged.str();
    // The lockout file, missing at the start, holds the channel l locked out.
    EXPECT_EQ(contentsOf(lockouts), "145.5125 fm-narrow Repeater\n");
}

// The hooks run with the channel in their environment and none of the program's descriptors
// (the port, the log), are never waited for, and a failing one is told.
TEST_F(ScanAgainstSimulator, HooksGetTheChannelAndNothingOfTheProgramsAndNeverHoldItUp) {
    write(dir.path() + "/busy", "145.5125 0 0.6\n");
    SimulatorRun simulator(
        {"--link", link, "--busy", dir.path() + "/busy", "--squelch-state", state});
    ASSERT_TRUE(simulator.waitForOutput("receiver on"));
    write(channels, "145.5 fm-narrow\n145.5125 fm-narrow Repeater input\n");
    const std::string log = dir.path() + "/scan.log";
    std::map<std::string, std::string> env = environment();
    // The hooks inherit the program's environment, so their scripts find the directory through
    // this variable.
    env["HOOK_DIR"] = dir.path();
    // The open hook never ends of itself (it becomes a sleep of ten minutes).
    const Finished f = runWithoutTerminal(
        {"scan", "--port", "1", "--range", "1", "--passes", "20", "--resume", "100", "--log", log,
         "--on-open",
         "echo $$ > \"$HOOK_DIR/pid\"; fds=$(for n in $(ls /proc/$$/fd); do readlink "
         "/proc/$$/fd/$n; done); printf '%s\\n' \"$FRG9600_MHZ\" \"$FRG9600_MODE\" "
         "\"$FRG9600_NAME\" \"$FRG9600_PERIOD\" \"$fds\" > \"$HOOK_DIR/open\"; exec sleep 600",
         "--on-close",
         "printf '%s\\n' \"$FRG9600_PERIOD\" \"$FRG9600_SECONDS\" > \"$HOOK_DIR/close\"; exit 5",
         channels},
        "", env);
    ASSERT_TRUE(waitForFile(dir.path() + "/pid"));
    // echo $$ writes the shell's process number, and exec turns that same process into the sleep,
    // so the number still fits. stoi stops at the newline.
    const pid_t sleeper = std::stoi(contentsOf(dir.path() + "/pid"));
    // The program has ended; the hook goes on.
    EXPECT_EQ(kill(sleeper, 0), 0);
    // Done before the assertions below, which could leave the test early and the sleep running for
    // its ten minutes.
    kill(sleeper, SIGKILL);
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_NE(f.err.find("frg9600: the --on-close command exited with status 5 (told once)\n"),
              std::string::npos)
        << f.err;
    ASSERT_TRUE(waitForFile(dir.path() + "/open"));
    const std::vector<std::string> open = linesOf(contentsOf(dir.path() + "/open"));
    // Four values from the environment, then at least one line for an open descriptor. The size is
    // asserted because the entries are then read by index.
    ASSERT_GE(open.size(), 5u);
    EXPECT_EQ(open[0], "145.5125");
    EXPECT_EQ(open[1], "fm-narrow");
    EXPECT_EQ(open[2], "Repeater input");
    EXPECT_EQ(open[3], "1");
    // Standard input, output and error on /dev/null, and nothing else but the shell's own pipe
    // for the command substitution: not the port, not the log.
    std::size_t devNull = 0;
    // Entries from index 4 on are the targets of the hook's descriptors. A port or a log handed
    // down by mistake would show up here as its path and fail the check.
    for (std::size_t i = 4; i < open.size(); ++i) {
        devNull += open[i] == "/dev/null" ? 1u : 0u;
        EXPECT_TRUE(open[i] == "/dev/null" || open[i].rfind("pipe:", 0) == 0) << open[i];
    }
    EXPECT_EQ(devNull, 3u);
    ASSERT_TRUE(waitForFile(dir.path() + "/close"));
    const std::vector<std::string> close = linesOf(contentsOf(dir.path() + "/close"));
    ASSERT_EQ(close.size(), 2u);
    // The same period number as the open hook got, so the two calls can be matched to each other.
    EXPECT_EQ(close[0], "1");
    // The seconds given to the hook have to be the same text as in the log. at(0) throws if there
    // is no activity line, where [0] would be undefined.
    EXPECT_EQ(close[1], fieldsOf(activityOf(contentsOf(log)).at(0))[4]);
}

// At the end every busy period is closed, and its hook runs.
TEST_F(ScanAgainstSimulator, AStopSignalClosesTheBusyPeriodAndRunsItsCloseHook) {
    write(dir.path() + "/busy", "145.5 0 600\n");
    SimulatorRun simulator(
        {"--link", link, "--busy", dir.path() + "/busy", "--squelch-state", state});
    ASSERT_TRUE(simulator.waitForOutput("receiver on"));
    write(channels, "145.5 fm-narrow\n");
    std::map<std::string, std::string> env = environment();
    env["HOOK_DIR"] = dir.path();
    // With no --passes and a signal of ten minutes, only the SIGTERM below can end the scan and
    // the busy period.
    StreamsRun run({"scan", "--port", "1", "--range", "1", "--on-open", "touch \"$HOOK_DIR/open\"",
                    "--on-close", "echo \"$FRG9600_SECONDS\" > \"$HOOK_DIR/close\"", channels},
                   {-1, -1, -1}, env);
    // Polls for existence, because touch leaves the file empty and waitForFile asks for content.
    // The limit is the same, 1000 tries of 10 ms.
    for (int i = 0; i < 1000 && access((dir.path() + "/open").c_str(), F_OK) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Gives a close hook that ran too early the time to show itself. The file must still be
    // missing, which proves that the one found later came from the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(access((dir.path() + "/close").c_str(), F_OK), -1);
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitExit(), 128 + SIGTERM);
    ASSERT_TRUE(waitForFile(dir.path() + "/close"));
    // The time until the stop counts as the duration, even though the signal itself has not ended.
    EXPECT_GT(std::stod(contentsOf(dir.path() + "/close")), 0.0);
}

// A lockout file leaves out what it names (here a search's birdie) from the start, and the
// store file gets each frequency heard.
TEST_F(ScanAgainstSimulator, ASearchLeavesOutTheLockoutFilesBirdiesAndStoresWhatItHeard) {
    write(dir.path() + "/busy", "145.5125 0 0.3\n");
    SimulatorRun simulator(
        {"--link", link, "--busy", dir.path() + "/busy", "--squelch-state", state});
    ASSERT_TRUE(simulator.waitForOutput("receiver on"));
    const std::string lockouts = dir.path() + "/birdies.txt";
    const std::string store = dir.path() + "/finds.txt";
    write(lockouts, "145.525 fm-narrow birdie\n");
    const Finished f =
        runWithoutTerminal({"scan", "--port", "1", "--range", "1", "--passes", "3", "--resume",
                            "100", "--search", "145.5", "145.55", "0.0125", "--mode", "fm-narrow",
                            "--lockouts", lockouts, "--store", store},
                           "", environment());
    EXPECT_EQ(f.status, 0) << f.err;
    const std::vector<std::string> lines = linesOf(f.out);
    ASSERT_GE(lines.size(), 3u) << f.out;
    EXPECT_EQ(lines[0].substr(0, 12), "# run-start ");
    // 145.5 to 145.55 in steps of 0.0125 gives 145.5, 145.5125, 145.525, 145.5375 and 145.55: both
    // ends count, and so does the one locked out.
    EXPECT_NE(lines[0].find(" channels=5 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" search=145.5000-145.5500/0.0125 mode=fm-narrow"), std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1].substr(0, 10), "# lockout ");
    // The frequency starts after "# lockout " (10 characters), the time (25) and a space: 10 + 25
    // + 1 = 36. The name from the lockout file is not repeated here, as the searched channel has
    // none.
    EXPECT_EQ(lines[1].substr(36), "145.5250 fm-narrow") << lines[1];
    // Being named in the log is not enough: the locked-out frequency must never have been tuned at
    // all.
    EXPECT_EQ(simulator.output().find("tune 145.52500"), std::string::npos);
    const std::vector<std::string> stored = linesOf(contentsOf(store));
    ASSERT_EQ(stored.size(), 1u);
    // The 34 characters end with the first digit of the year, so the comparison does not depend on
    // the date.
    EXPECT_EQ(stored[0].substr(0, 34), "145.5125 fm-narrow # first heard 2") << stored[0];
}

// The priority channel, outside the list, is looked at and its busy period logged.
TEST_F(ScanAgainstSimulator, APriorityChannelOutsideTheListIsLookedAtAndHeard) {
    write(dir.path() + "/busy", "121.5 0.3 0.8\n");
    SimulatorRun simulator(
        {"--link", link, "--busy", dir.path() + "/busy", "--squelch-state", state});
    ASSERT_TRUE(simulator.waitForOutput("receiver on"));
    write(channels, "145.5 fm-narrow\n145.6 fm-narrow\n");
    // The priority channel has another mode than the two in the list, so going to it needs a mode
    // command as well as a tune, which the last check looks for.
    const Finished f = runWithoutTerminal(
        {"scan", "--port", "1", "--range", "1", "--passes", "25", "--resume", "100", "--priority",
         "121.5", "--priority-mode", "am-wide", "--priority-interval", "200", channels},
        "", environment());
    EXPECT_EQ(f.status, 0) << f.err;
    // The run's first record names the priority channel, so the log shows that it was watched
    // although the list does not hold it.
    EXPECT_NE(linesOf(f.out).at(0).find(" priority=121.5000"), std::string::npos) << f.out;
    const std::vector<std::string> activity = activityOf(f.out);
    ASSERT_EQ(activity.size(), 1u) << f.out;
    EXPECT_EQ(fieldsOf(activity[0])[1], "121.5000");
    EXPECT_EQ(fieldsOf(activity[0])[2], "am-wide");
    // 121.50000 MHz goes out as 12 15 00 00, directly after the change to AM wide.
    EXPECT_NE(simulator.output().find("mode AM wide\n0A 12 15 00 00  tune 121.50000 MHz"),
              std::string::npos)
        << simulator.output();
}

}  // namespace
}  // namespace frg::e2e
