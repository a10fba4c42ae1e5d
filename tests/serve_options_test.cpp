/*
 * Feeds whole command lines for serve to parseWhole and compares what comes back: the outcome, the
 * settings, or the exact error text. The words stand as a shell would hand them over; parse puts
 * the program name in front and tryHelp builds the text a refusal is expected to give. Lines that
 * should work are compared field by field, lines that should be refused by their complete message.
 * Each case builds its own words, so the tests and the table rows do not depend on their order.
 */
#include "serve/serve_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "whole_command_line.h"

namespace frg {
namespace {

// Takes the words by value, since it adds one in front. The vector is gone on return, but the
// callers pass string literals, which last as long as the program; words built at run time would
// have to outlive the result if it kept pointers into them.
WholeArguments parse(std::vector<const char*> words) {
    // The program name takes the place of argv[0] and is counted too: {"serve"} goes in as two
    // words.
    words.insert(words.begin(), "frg9600");
    // No null pointer follows the last word, as one does in main's argv, so the count alone marks
    // the end.
    return parseWhole(static_cast<int>(words.size()), words.data());
}

// Both lines and the final newline belong to the expected text, because the tests compare it
// whole. "extra operand 'tune'" becomes "frg9600: extra operand 'tune'", then the line pointing to
// --help.
std::string tryHelp(const std::string& line) {
    return "frg9600: " + line + "\nTry 'frg9600 --help'.\n";
}

TEST(ServeOptions, WhatTheyMakeOfTheRun) {
    // What one command line should give. An empty {} in an optional field means the option was not
    // given and must stay unset, rather than take some default.
    struct Row {
        std::vector<const char*> words;
        int port;
        FrequencyRange range;
        std::optional<std::string> listen;
        // Has a default, unlike the optional fields: rows without --max-clients expect 64.
        int maxClients;
        // In hertz, while the option is typed in MHz: 14.2345 becomes 14'234'500.
        std::optional<std::int64_t> tuneHz;
        std::optional<ReceiverMode> mode;
        bool verbose;
    };
    const Row rows[] = {
        {{"serve", "--port", "1", "--range", "1"}, 1, FrequencyRange::One, {}, 64, {}, {}, false},
        {{"--com1", "/dev/x", "serve", "--port=2", "--range", "3", "--listen", "[::1]:4533",
          "--verbose"},
         2,
         FrequencyRange::Three,
         "[::1]:4533",
         64,
         {},
         {},
         true},
        {{"serve", "--port", "1", "--range", "1", "--max-clients", "3", "--tune", "145.8", "--mode",
          "fm-narrow"},
         1,
         FrequencyRange::One,
         {},
         3,
         145'800'000,
         ReceiverMode::FmNarrow,
         false},
        // --tune is checked against the range, wherever --range comes.
        {{"serve", "--tune", "14.2345", "--range", "2", "--port", "1"},
         1,
         FrequencyRange::Two,
         {},
         64,
         14'234'500,
         {},
         false},
    };
    for (const Row& row : rows) {
        const WholeArguments a = parse(row.words);
        // On a failure this shows the parser's own message, which tells why a row was refused.
        SCOPED_TRACE(a.error);
        // A refused row ends the test here, as its settings would say nothing; the rows after it
        // are then not run.
        ASSERT_EQ(a.outcome, Outcome::Serve);
        EXPECT_EQ(a.port, row.port);
        EXPECT_EQ(a.range, row.range);
        EXPECT_EQ(a.serve.listen, row.listen);
        EXPECT_EQ(a.serve.maxClients, row.maxClients);
        EXPECT_EQ(a.serve.tuneHz, row.tuneHz);
        EXPECT_EQ(a.serve.mode, row.mode);
        EXPECT_EQ(a.verbose, row.verbose);
    }
    // Checked apart because Row has no field for it, though its second row gives --com1 as well.
    // The option stands before the word serve.
    EXPECT_EQ(parse({"--com1", "/dev/x", "serve", "--port", "1", "--range", "1"}).com1, "/dev/x");
}

TEST(ServeOptions, TheScanWithScansOptionsAndTheSquelch) {
    // The numbers for settle, resume and dwell all differ, so a value stored in the wrong field
    // shows up. The variable is assigned anew for each command line below, so no setting carries
    // over from the one before.
    WholeArguments a =
        parse({"serve", "--port", "1", "--range", "1", "--scan", "air.csv", "--settle", "45",
               "--resume", "500", "--dwell", "150", "--log", "a.tsv", "--squelch-open", "negated"});
    ASSERT_EQ(a.outcome, Outcome::Serve) << a.error;
    // True for --scan and for --search alike; the search flag inside scan tells the two apart.
    EXPECT_TRUE(a.serve.scans);
    EXPECT_EQ(a.serve.scan.listPath, "air.csv");
    EXPECT_EQ(a.serve.scan.settle, Milliseconds(45));
    EXPECT_EQ(a.serve.scan.resume, Milliseconds(500));
    EXPECT_EQ(a.serve.scan.dwell, Milliseconds(150));
    EXPECT_EQ(a.serve.scan.logPath, "a.tsv");
    EXPECT_EQ(a.serve.scan.squelchOpen, SquelchOpen::Negated);
    // The scan's squelch line, dcd unless told.
    EXPECT_EQ(a.serve.squelchLine, SquelchLine::Dcd);
    EXPECT_EQ(a.serve.mode, std::nullopt);

    a = parse({"serve", "--port", "1", "--range", "1", "--scan", "air.csv", "--priority", "121.5",
               "--priority-mode", "am-wide", "--lockouts", "out.txt", "--on-close", "true"});
    ASSERT_EQ(a.outcome, Outcome::Serve) << a.error;
    // Typed as 121.5 MHz, held as whole hertz.
    EXPECT_EQ(a.serve.scan.extras.priorityHz, 121'500'000);
    EXPECT_EQ(a.serve.scan.extras.lockoutsPath, "out.txt");
    // Compared as text: the word typed after the option, not a boolean.
    EXPECT_EQ(a.serve.scan.extras.onClose, "true");

    // --mode is the search's, not a start setting.
    a = parse({"serve", "--port", "1", "--range", "1", "--search", "144", "146", "0.0125", "--mode",
               "fm-narrow", "--squelch-line", "ri"});
    ASSERT_EQ(a.outcome, Outcome::Serve) << a.error;
    EXPECT_TRUE(a.serve.scans);
    EXPECT_TRUE(a.serve.scan.search);
    // Kept here as the word typed, whereas serve.mode holds a ReceiverMode.
    EXPECT_EQ(a.serve.scan.mode, "fm-narrow");
    EXPECT_EQ(a.serve.mode, std::nullopt);
    EXPECT_EQ(a.serve.squelchLine, SquelchLine::Ri);

    // A sweep: no squelch to answer \get_dcd with.
    a = parse(
        {"serve", "--port", "1", "--range", "1", "--scan", "a.txt", "--squelch-line", "none"});
    ASSERT_EQ(a.outcome, Outcome::Serve) << a.error;
    // With a scan, "none" differs from leaving the option out: the first leaves the line unset,
    // the second gives dcd.
    EXPECT_EQ(a.serve.squelchLine, std::nullopt);

    // Without a scan: the squelch only where --squelch-line names it.
    a = parse({"serve", "--port", "1", "--range", "1", "--tune", "145.8", "--mode", "fm-narrow"});
    ASSERT_EQ(a.outcome, Outcome::Serve) << a.error;
    EXPECT_FALSE(a.serve.scans);
    EXPECT_EQ(a.serve.squelchLine, std::nullopt);
    EXPECT_EQ(a.serve.mode, ReceiverMode::FmNarrow);
    a = parse({"serve", "--port", "1", "--range", "1", "--squelch-open", "negated"});
    // --squelch-open alone does not choose a line, so the scan's dcd default must not appear here.
    EXPECT_EQ(a.serve.squelchLine, std::nullopt);
    a = parse({"serve", "--port", "1", "--range", "1", "--squelch-line", "dcd"});
    ASSERT_EQ(a.outcome, Outcome::Serve) << a.error;
    EXPECT_EQ(a.serve.squelchLine, SquelchLine::Dcd);
}

// Since the whole message is compared, the rows also fix which complaint comes first when several
// apply. A bare serve lacks both port and range, but only the port is named; an empty --listen is
// reported before the missing range.
TEST(ServeOptions, MisuseAndItsMessages) {
    struct Row {
        std::vector<const char*> words;
        std::string error;
    };
    // The --tune rows cover three separate limits. 1000 MHz lies above range 1, and 145.8 MHz lies
    // below range 3 though range 1 takes it. 145.80001 MHz is 145'800'010 Hz, inside range 1 but
    // not a multiple of 100 Hz.
    const Row rows[] = {
        {{"serve"}, tryHelp("serve needs '--port 1' or '--port 2'")},
        {{"serve", "--port", "1"}, tryHelp("serve needs '--range 1', '--range 2' or '--range 3'")},
        {{"serve", "--port", "4532"},
         tryHelp("option '--port' takes 1 or 2, not '4532': the serial port, as at the port "
                 "question; the TCP port goes in '--listen', for example '--listen 4532'")},
        {{"serve", "--port", "1", "--range", "4"},
         tryHelp("option '--range' takes 1, 2 or 3, not '4'")},
        {{"serve", "--port", "1", "--range", "1", "--max-clients", "0"},
         tryHelp("option '--max-clients' takes a number from 1 up, not '0'")},
        {{"serve", "--port", "1", "--range", "1", "--max-clients", "many"},
         tryHelp("option '--max-clients' takes a number from 1 up, not 'many'")},
        {{"serve", "--port", "1", "--range", "1", "--mode", "cw"},
         tryHelp("option '--mode' takes usb, lsb, am-wide, fm-narrow, am-narrow, fm-wide, not "
                 "'cw'")},
        {{"serve", "--port", "1", "--range", "1", "--tune", "1000"},
         tryHelp("option '--tune' 1000: above range 1 (60 to 905 MHz)")},
        {{"serve", "--port", "1", "--range", "3", "--tune", "145.8"},
         tryHelp("option '--tune' 145.8: below range 3 (800 to 1304.9999 MHz)")},
        {{"serve", "--port", "1", "--range", "1", "--tune", "145.80001"},
         tryHelp("option '--tune' 145.80001: range 1 tunes in steps of 100 Hz")},
        {{"serve", "--port", "1", "--listen", ""},
         tryHelp("option '--listen' needs [ADDRESS:]PORT")},
        {{"serve", "--port", "1", "--listen"}, tryHelp("option '--listen' requires an argument")},
        {{"serve", "--port", "1", "--dry-run"}, tryHelp("unrecognized option '--dry-run'")},
        {{"serve", "--port", "1", "--ver"},
         tryHelp("option '--ver' is ambiguous; possibilities: '--version' '--verbose'")},
        {{"serve", "--port", "1", "--verbose=yes"},
         tryHelp("option '--verbose' doesn't allow an argument")},
        {{"serve", "--port", "1", "tune"}, tryHelp("extra operand 'tune'")},
        // The scan tunes at start; its options need it, but those of the squelch.
        {{"serve", "--port", "1", "--range", "1", "--scan", "a.txt", "--tune", "145.8"},
         tryHelp("'--tune' does not go with '--scan': the scan tunes at start")},
        {{"serve", "--port", "1", "--range", "1", "--search", "144", "146", "0.0125", "--mode",
          "fm-narrow", "--tune", "145.8"},
         tryHelp("'--tune' does not go with '--search': the scan tunes at start")},
        {{"serve", "--port", "1", "--range", "1", "--scan", "a.txt", "--mode", "am-wide"},
         tryHelp("'--mode' does not go with '--scan': the scan tunes at start, and a channel "
                 "list names each channel's mode")},
        {{"serve", "--port", "1", "--range", "1", "--search", "144", "146", "0.0125"},
         tryHelp("'--search' needs '--mode' for its channels")},
        {{"serve", "--port", "1", "--range", "1", "--search", "144", "146"},
         tryHelp("option '--search' takes FROM TO STEP (in MHz)")},
        {{"serve", "--port", "1", "--range", "1", "--scan", "a.txt", "--search", "144", "146",
          "0.0125"},
         tryHelp("serve takes '--scan' or '--search', not both")},
        {{"serve", "--port", "1", "--range", "1", "--settle", "40"},
         tryHelp("option '--settle' goes with '--scan' or '--search'")},
        {{"serve", "--port", "1", "--range", "1", "--squelch-line", "ri", "--log", "a.tsv"},
         tryHelp("option '--log' goes with '--scan' or '--search'")},
        {{"serve", "--port", "1", "--range", "1", "--scan", "a.txt", "--passes", "2"},
         tryHelp("unrecognized option '--passes'")},
        {{"serve", "--port", "1", "--range", "1", "--scan", "a.txt", "--resume", "x"},
         tryHelp("option '--resume' takes milliseconds from 0 to 3600000, not 'x'")},
        {{"serve", "--port", "1", "--range", "1", "--squelch-line", "pin9"},
         tryHelp("option '--squelch-line' takes dcd, cts, dsr, ri or none, not 'pin9'")},
        {{"serve", "--port", "1", "--range", "1", "--scan", ""},
         tryHelp("option '--scan' needs a channel list")},
    };
    for (const Row& row : rows) {
        const WholeArguments a = parse(row.words);
        // An EXPECT, so a failing row does not keep the later ones from running.
        EXPECT_EQ(a.outcome, Outcome::Misuse);
        EXPECT_EQ(a.error, row.error);
    }
    // Help and version win over the required options: neither line gives a range, and the first
    // has no port either, yet neither counts as misuse.
    EXPECT_EQ(parse({"serve", "--help"}).outcome, Outcome::Help);
    EXPECT_EQ(parse({"serve", "--port", "1", "--version"}).outcome, Outcome::Version);
}

}  // namespace
}  // namespace frg
