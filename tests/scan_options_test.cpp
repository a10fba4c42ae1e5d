// scan's options, the squelch line against the handshake, and the scan record's lines.
#include "scan/scan_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/message_text.h"
#include "scanning/scan_record.h"

namespace frg {
namespace {

// Puts the command word in front, because parseScanArguments expects it in the words. The shared
// options keep their defaults, so the result depends on the words alone.
ScanArguments parse(std::vector<std::string> words) {
    words.insert(words.begin(), "scan");
    CommandLine line;
    line.words = words;
    return parseScanArguments(line);
}

TEST(ScanOptions, WhatTheWordsSet) {
    // The scan settings given here differ from their defaults, so an option that was parsed but
    // not stored would show. The second parse below checks the defaults themselves.
    ScanArguments a =
        parse({"--port",         "2",       "--range",  "3",  "--squelch-line", "ri",
               "--squelch-open", "negated", "--settle", "45", "--resume",       "0",
               "--dwell",        "150",     "--passes", "7",  "--log",          "a.tsv",
               "--no-handshake", "--verbose",     "list.csv"});
    // Asserted first: after a refusal the fields below mean little, and the message says which
    // word was refused.
    ASSERT_EQ(a.arguments.action, Action::Run) << a.arguments.error;
    EXPECT_EQ(a.arguments.port, 2);
    EXPECT_EQ(a.arguments.range, FrequencyRange::Three);
    EXPECT_TRUE(a.arguments.noHandshake);
    EXPECT_EQ(a.scan.squelchLine, SquelchLine::Ri);
    EXPECT_EQ(a.scan.squelchOpen, SquelchOpen::Negated);
    EXPECT_EQ(a.scan.settle, Milliseconds(45));
    // 0 is the lowest value allowed, and it must not be mistaken for "not given", which would
    // yield 2000.
    EXPECT_EQ(a.scan.resume, Milliseconds(0));
    EXPECT_EQ(a.scan.dwell, Milliseconds(150));
    EXPECT_EQ(a.scan.passes, 7);
    EXPECT_EQ(a.scan.logPath, "a.tsv");
    EXPECT_EQ(a.scan.listPath, "list.csv");
    EXPECT_TRUE(a.scan.verbose);
    EXPECT_FALSE(a.scan.search);

    // Also covers the joined spelling "--port=1" and an option that takes three words. A search
    // stands in for the channel list, so no operand follows.
    a = parse({"--port=1", "--range=1", "--search", "144", "146", "0.0125", "--mode", "fm-narrow"});
    ASSERT_EQ(a.arguments.action, Action::Run) << a.arguments.error;
    EXPECT_TRUE(a.scan.search);
    // The three parts are still text at this stage, as typed; joining them lets one comparison
    // cover all three.
    EXPECT_EQ(a.scan.searchFrom + " " + a.scan.searchTo + " " + a.scan.searchStep,
              "144 146 0.0125");
    EXPECT_EQ(a.scan.mode, "fm-narrow");
    // The defaults.
    EXPECT_EQ(a.scan.squelchLine, SquelchLine::Dcd);
    EXPECT_EQ(a.scan.squelchOpen, SquelchOpen::Asserted);
    EXPECT_EQ(a.scan.settle, Milliseconds(30));
    EXPECT_EQ(a.scan.resume, Milliseconds(2000));
    EXPECT_EQ(a.scan.dwell, Milliseconds(200));
    EXPECT_EQ(a.scan.passes, 0);
    EXPECT_FALSE(a.scan.verbose);
    // This one was given, as "--range=1". Leaving the range out is an error, as Misuse shows.
    EXPECT_EQ(a.arguments.range, FrequencyRange::One);
}

// Options ahead of the command word arrive in line.shared. They are the starting values: a later
// "--com1" replaces the earlier one, while noHandshake, not given again, stays set.
TEST(ScanOptions, OptionsBeforeScanStandUnlessGivenAgain) {
    CommandLine line;
    line.shared.com1 = "/dev/a";
    line.shared.noHandshake = true;
    line.words = {"scan", "--com1", "/dev/b", "--port", "1", "--range", "1", "x.txt"};
    const ScanArguments a = parseScanArguments(line);
    EXPECT_EQ(a.arguments.com1, "/dev/b");
    EXPECT_TRUE(a.arguments.noHandshake);
}

TEST(ScanOptions, ThePriorityTheFilesAndTheHooks) {
    // The hook commands hold spaces, quotes and a dollar sign. Each is a single word of the
    // command line and has to come through unchanged, both as a separate word and after "=".
    ScanArguments a = parse({"--port",
                             "1",
                             "--range",
                             "1",
                             "--priority",
                             "121.5",
                             "--priority-mode",
                             "am-wide",
                             "--priority-interval",
                             "750",
                             "--lockouts",
                             "birdies.txt",
                             "--store",
                             "finds.txt",
                             "--on-open",
                             "arecord -q \"$FRG9600_MHZ.wav\" &",
                             "--on-close=notify-send done",
                             "--search",
                             "118",
                             "137",
                             "0.025",
                             "--mode",
                             "am-wide"});
    ASSERT_EQ(a.arguments.action, Action::Run) << a.arguments.error;
    // This refers into a, so once a is assigned again further down it shows the new values, not
    // these.
    const ScanExtras& x = a.scan.extras;
    // MHz as typed become whole Hz: 121.5 is 121'500'000.
    EXPECT_EQ(x.priorityHz, 121'500'000);
    EXPECT_EQ(x.priorityMode, "am-wide");
    EXPECT_EQ(x.priorityInterval, Milliseconds(750));
    EXPECT_EQ(x.lockoutsPath, "birdies.txt");
    EXPECT_EQ(x.storePath, "finds.txt");
    EXPECT_EQ(x.onOpen, "arecord -q \"$FRG9600_MHZ.wav\" &");
    EXPECT_EQ(x.onClose, "notify-send done");
    // Without them: none, and the interval's default.
    a = parse({"--port", "1", "--range", "1", "list.txt"});
    EXPECT_FALSE(a.scan.extras.priorityHz);
    EXPECT_EQ(a.scan.extras.priorityInterval, Milliseconds(2000));
    EXPECT_TRUE(a.scan.extras.lockoutsPath.empty());
    EXPECT_TRUE(a.scan.extras.onOpen.empty());
}

TEST(ScanOptions, Misuse) {
    struct Case {
        std::vector<std::string> words;
        std::string error;  // the first line
    };
    // The cases also fix which error wins. With both port and range missing, the port is named
    // first. A bad value is reported even when the port is missing, as with "--squelch-line dtr".
    // Numbers are tried just past a limit: 10001 for a highest of 10000, 99 for a lowest of 100.
    // "--settle -1" takes -1 as its value, not as another option. 121.55555 MHz is 121'555'550 Hz,
    // which leaves 50 over in steps of 100 Hz.
    const Case cases[] = {
        {{"x.txt"}, "scan needs '--port 1' or '--port 2'"},
        {{"--port", "1", "x.txt"}, "scan needs '--range 1', '--range 2' or '--range 3'"},
        {{"--port", "1", "--range", "1"}, "scan needs a channel list or '--search FROM TO STEP'"},
        {{"--port", "1", "--range", "1", "a", "b"}, "extra operand 'b'"},
        {{"--port", "1", "--range", "1", "--search", "144", "146"},
         "option '--search' takes FROM TO STEP (in MHz)"},
        {{"--port", "1", "--range", "1", "--search", "144", "146", "0.0125"},
         "'--search' needs '--mode' for its channels"},
        {{"--port", "1", "--range", "1", "--search", "144", "146", "0.0125", "--mode", "usb",
          "x.txt"},
         "scan takes a channel list or '--search', not both"},
        {{"--port", "1", "--range", "1", "--mode", "usb", "x.txt"},
         "'--mode' goes with '--search'; a channel list names each channel's mode"},
        {{"--port", "3", "x"}, "option '--port' takes 1 or 2, not '3'"},
        {{"--squelch-line", "dtr"},
         "option '--squelch-line' takes dcd, cts, dsr, ri or none, not 'dtr'"},
        {{"--squelch-open", "high"},
         "option '--squelch-open' takes asserted or negated, not 'high'"},
        {{"--settle", "-1"}, "option '--settle' takes milliseconds from 0 to 10000, not '-1'"},
        {{"--settle", "10001"},
         "option '--settle' takes milliseconds from 0 to 10000, not '10001'"},
        {{"--dwell", "0"}, "option '--dwell' takes milliseconds from 1 to 3600000, not '0'"},
        {{"--resume", "2s"}, "option '--resume' takes milliseconds from 0 to 3600000, not '2s'"},
        {{"--passes", "0"}, "option '--passes' takes a number of passes from 1 up, not '0'"},
        {{"--log="}, "option '--log' needs a file"},
        {{"--settle"}, "option '--settle' requires an argument"},
        {{"--dry-run"}, "unrecognized option '--dry-run'"},
        {{"--no-handshake=yes"}, "option '--no-handshake' doesn't allow an argument"},
        {{"-x"}, "invalid option -- 'x'"},
        {{"--port", "1", "--range", "1", "--priority", "50", "x.txt"},
         "option '--priority' takes a frequency the range takes, not '50': below range 1 (60 to "
         "905 MHz)"},
        {{"--port", "1", "--range", "1", "--priority", "121.55555", "x.txt"},
         "option '--priority' takes a frequency the range takes, not '121.55555': range 1 tunes "
         "in steps of 100 Hz"},
        {{"--priority="}, "option '--priority' needs a frequency in MHz"},
        {{"--port", "1", "--range", "1", "--priority-mode", "am-wide", "x.txt"},
         "'--priority-mode' goes with '--priority'"},
        {{"--priority-mode", "cw"},
         "option '--priority-mode' takes a mode (usb, lsb, am-wide, fm-narrow, am-narrow, "
         "fm-wide), not 'cw'"},
        {{"--priority-interval", "99"},
         "option '--priority-interval' takes milliseconds from 100 to 3600000, not '99'"},
        {{"--port", "1", "--range", "1", "--store", "finds.txt", "x.txt"},
         "'--store' goes with '--search': it keeps the frequencies a search heard"},
        {{"--lockouts="}, "option '--lockouts' needs a file"},
        {{"--on-open="}, "option '--on-open' needs a command"},
        {{"--on-close", ""}, "option '--on-close' needs a command"},
    };
    for (const Case& c : cases) {
        const ScanArguments a = parse(c.words);
        EXPECT_EQ(a.arguments.action, Action::Misuse) << c.error;
        // The whole text is compared: the program's name in front, and the hint on a line of its
        // own after the error.
        EXPECT_EQ(a.arguments.error, "frg9600: " + c.error + "\nTry 'frg9600 --help'.\n");
    }
    // Asking for help is answered before the missing channel list is noticed.
    EXPECT_EQ(parse({"--port", "1", "--help"}).arguments.action, Action::Help);
    // The version wins over the unknown option that follows it.
    EXPECT_EQ(parse({"--version", "--bogus"}).arguments.action, Action::Version);
}

TEST(SquelchLine, WithTheHandshakeOnOnlyDcdAndRiCarryIt) {
    struct Case {
        SquelchLine line;
        bool withHandshake, withoutHandshake;
    };
    // None is allowed both ways, since no input is read for it. Without the handshake all five
    // choices are allowed.
    for (const Case& c : {Case{SquelchLine::Dcd, true, true}, Case{SquelchLine::Ri, true, true},
                          Case{SquelchLine::Cts, false, true}, Case{SquelchLine::Dsr, false, true},
                          Case{SquelchLine::None, true, true}}) {
        // An empty message means that the line may be used.
        EXPECT_EQ(squelchLineError(c.line, Handshake::Hardware).empty(), c.withHandshake)
            << squelchLineName(c.line);
        EXPECT_EQ(squelchLineError(c.line, Handshake::None).empty(), c.withoutHandshake)
            << squelchLineName(c.line);
    }
    EXPECT_EQ(squelchLineError(SquelchLine::Dsr, Handshake::Hardware),
              "--squelch-line dsr: CTS and DSR gate sending while the handshake is on; use DCD "
              "or RI, or '--no-handshake'");
}

TEST(SquelchLine, OpenByTheChosenInputAndPolarity) {
    // Each input asserted alone.
    const ModemInputs only[] = {
        {false, false, true, false, true},  // DCD
        {false, true, false, false, true},  // CTS
        {true, false, false, false, true},  // DSR
        {false, false, false, true, true},  // RI
    };
    // Must stay in the same order as the rows of only, because the checks below compare the two
    // indices.
    const SquelchLine lines[] = {SquelchLine::Dcd, SquelchLine::Cts, SquelchLine::Dsr,
                                 SquelchLine::Ri};
    // Tries each choice of line against each lone input, so a choice that read the wrong input
    // would fail.
    for (int l = 0; l < 4; ++l) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(isSquelchOpen(only[i], lines[l], SquelchOpen::Asserted), l == i)
                << squelchLineName(lines[l]) << " " << i;
            // Negated means open while the chosen input is off. With one input on per row, that is
            // every row except the line's own.
            EXPECT_EQ(isSquelchOpen(only[i], lines[l], SquelchOpen::Negated), l != i)
                << squelchLineName(lines[l]) << " " << i;
        }
    }
}

TEST(ScanRecord, ActivityLinesAndTheSummary) {
    const ScanChannel calling{{145'512'500, "fm-narrow", false, "Calling", 1},
                              ReceiverMode::FmNarrow};
    const ScanChannel plain{{60'000'000, "am-wide", false, "", 2}, ReceiverMode::AmWide};
    // Lengths are written in seconds with one decimal: 12'345 ms gives 12.3.
    EXPECT_EQ(activityLine("2026-12-21T03:04:05+01:00", calling, Milliseconds(12'345)),
              "2026-12-21T03:04:05+01:00\t145.5125\tfm-narrow\tCalling\t12.3\n");
    // An empty name still keeps its column, hence the two tabs in a row, and 40 ms shows as 0.0.
    EXPECT_EQ(activityLine("T", plain, Milliseconds(40)), "T\t60.0000\tam-wide\t\t0.0\n");

    // Time moves only in sleepFor, by exactly the amount asked, so the rates and times in the
    // summary are exact and the test never waits.
    struct StepClock final : Clock {
        TimePoint t{};
        TimePoint now() const override { return t; }
        LocalTime localTime() const override { return {}; }
        void sleepFor(Milliseconds d) override { t += d; }
    } clock;
    std::vector<std::string> activity;
    // The record works with clock and, through the lambda, with activity by reference, so both are
    // declared before it and outlive it.
    ScanRecord record(
        clock, [](Clock::TimePoint) { return std::string("T"); },
        [&](const std::string& line) { activity.push_back(line); });
    // Ten visits 50 ms apart make 0.5 s, and 10 / 0.5 is the 20.0 a second in the summary.
    for (int i = 0; i < 10; ++i) {
        record.visited(i % 2 == 0 ? calling : plain, clock.now());
        clock.sleepFor(Milliseconds(50));
    }
    record.opened(calling, clock.now());
    // The length comes from the two instants passed in, not from the clock, which stands still
    // here. That is why the summary's 0.5 s doesn't grow by the busy time.
    record.closed(calling, clock.now(), clock.now() + Milliseconds(1500));
    record.closed(calling, clock.now(), clock.now() + Milliseconds(100));
    record.closed(plain, clock.now(), clock.now() + Milliseconds(100));
    EXPECT_EQ(activity, (std::vector<std::string>{"T\t145.5125\tfm-narrow\tCalling\t1.5\n",
                                                  "T\t145.5125\tfm-narrow\tCalling\t0.1\n",
                                                  "T\t60.0000\tam-wide\t\t0.1\n"}));
    // Periods are added up per channel: 1.5 s and 0.1 s on 145.5125 MHz become 2 periods and 1.6
    // s. The channels are listed by frequency, so 60 MHz comes first although it was closed last.
    EXPECT_EQ(record.summary(),
              "Channels visited: 10 in 0.5 s (20.0 a second)\n"
              "Busy periods: 3\n"
              "  60.0000 MHz  am-wide  1  0.1 s\n"
              "  145.5125 MHz  fm-narrow  Calling  2  1.6 s\n");
}

// A name from a list is outside input: in the tab-separated log a tab or control byte becomes
// one space, so that a line always has its five columns, and the name is never cut; on the
// terminal (the status line, the summary) it is escaped and cut.
// The activity line is stamped with the instant its busy period opened, not when it closed or
// when the line is written: the stub answers the instant it is given, in ms.
TEST(ScanRecord, AnActivityLineIsStampedWithTheInstantItsPeriodOpened) {
    struct StepClock final : Clock {
        TimePoint t{};
        TimePoint now() const override { return t; }
        LocalTime localTime() const override { return {}; }
        void sleepFor(Milliseconds d) override { t += d; }
    } clock;
    // The clock starts at zero, so the stamp reads as the milliseconds slept so far.
    const auto echo = [](Clock::TimePoint at) {
        return std::to_string(
            std::chrono::duration_cast<Milliseconds>(at.time_since_epoch()).count());
    };
    std::vector<std::string> activity;
    ScanRecord record(clock, echo, [&](const std::string& line) {
        // Lines starting with "#" are records, not activity, and are left out of the comparison.
        // rfind with position 0 looks at the first character alone.
        if (line.rfind('#', 0) != 0) {
            activity.push_back(line);
        }
    });
    const ScanChannel calling{{145'512'500, "fm-narrow", false, "Calling", 1},
                              ReceiverMode::FmNarrow};
    // The sleeps keep the instants apart: visited at 1000, opened at 1250, closed at 5250,
    // compared at 5320. A stamp taken at the wrong moment would therefore be a different number.
    clock.sleepFor(Milliseconds(1000));
    record.visited(calling, clock.now());
    clock.sleepFor(Milliseconds(250));
    // Kept in a variable because closed needs this instant after the clock has moved on.
    const Clock::TimePoint opened = clock.now();
    record.opened(calling, opened);
    clock.sleepFor(Milliseconds(4000));
    record.closed(calling, opened, clock.now());
    clock.sleepFor(Milliseconds(70));
    // 1250 is the opening, and 5250 - 1250 = 4000 ms gives the 4.0.
    EXPECT_EQ(activity, std::vector<std::string>{"1250\t145.5125\tfm-narrow\tCalling\t4.0\n"});
}

TEST(ScanRecord, ANamesControlBytesNeitherShiftTheLogNorReachTheTerminal) {
    // Far longer than the terminal's limits, to show that the log has none.
    const std::string longName(5000, 'n');
    // The literal is split before the c because a hex escape takes every hex digit that follows,
    // and \x7fc would be read as one escape.
    const ScanChannel strange{{145'500'000, "fm-narrow", false,
                               "a\tb\x1b]0;x\x07\x7f"
                               "c",
                               1},
                              ReceiverMode::FmNarrow};
    // The two bytes C3 BC are one UTF-8 letter. They must pass unescaped, unlike the control bytes
    // above.
    const ScanChannel munich{{118'100'000, "am-wide", false, "M\xC3\xBCnchen Tower", 2},
                             ReceiverMode::AmWide};
    const ScanChannel longOne{{146'000'000, "fm-narrow", false, longName, 3},
                              ReceiverMode::FmNarrow};
    // Each control byte becomes its own space, so the 07 and 7F side by side leave two spaces
    // before the c.
    EXPECT_EQ(activityLine("T", strange, Milliseconds(100)),
              "T\t145.5000\tfm-narrow\ta b ]0;x  c\t0.1\n");
    EXPECT_EQ(activityLine("T", longOne, Milliseconds(100)),
              "T\t146.0000\tfm-narrow\t" + longName + "\t0.1\n");

    struct StepClock final : Clock {
        TimePoint t{};
        TimePoint now() const override { return t; }
        LocalTime localTime() const override { return {}; }
        void sleepFor(Milliseconds d) override { t += d; }
    } clock;
    std::vector<std::string> status;
    // The fourth argument receives the status lines. The charset is given as UTF-8 so that the
    // umlaut can be shown as it is.
    ScanRecord record(
        clock, [](Clock::TimePoint) { return std::string("T"); }, [](const std::string&) {},
        [&](const std::string& line) { status.push_back(line); }, Charset::Utf8);
    for (const ScanChannel& channel : {strange, munich, longOne}) {
        // Nothing is visited and the clock never moves, so the rate in these lines is 0.0 rather
        // than the result of a division by zero.
        record.opened(channel, clock.now());
        record.closed(channel, clock.now(), clock.now() + Milliseconds(100));
    }
    // Guards the indexing below: a shorter vector ends the test here instead of being read past
    // its end.
    ASSERT_GE(status.size(), 6u);
    // opened and closed each add a status line, so the even entries are the ones written at
    // opening, marked busy. Control bytes appear as text, the tab as \x09, and so can't act on the
    // terminal.
    EXPECT_EQ(status[0], "0.0 ch/s  145.5000 MHz  fm-narrow  a\\x09b\\x1B]0;x\\x07\\x7Fc  busy");
    EXPECT_EQ(status[2], "0.0 ch/s  118.1000 MHz  am-wide  M\xC3\xBCnchen Tower  busy");
    // The status line cuts a long name to 24 characters and adds three dots; the summary below
    // allows kLongestEcho.
    EXPECT_EQ(status[4],
              "0.0 ch/s  146.0000 MHz  fm-narrow  " + std::string(24, 'n') + "...  busy");
    // The order is by frequency again: 118.1000 MHz comes before 145.5000 MHz, which was opened
    // and closed first.
    EXPECT_EQ(record.summary(),
              "Channels visited: 0 in 0.0 s (0.0 a second)\n"
              "Busy periods: 3\n"
              "  118.1000 MHz  am-wide  M\xC3\xBCnchen Tower  1  0.1 s\n"
              "  145.5000 MHz  fm-narrow  a\\x09b\\x1B]0;x\\x07\\x7Fc  1  0.1 s\n"
              "  146.0000 MHz  fm-narrow  " +
                  std::string(kLongestEcho, 'n') + "...  1  0.1 s\n");
}

}  // namespace
}  // namespace frg
