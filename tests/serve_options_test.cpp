#include "serve/serve_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "whole_command_line.h"

namespace frg {
namespace {

WholeArguments parse(std::vector<const char*> words) {
    words.insert(words.begin(), "frg9600");
    return parseWhole(static_cast<int>(words.size()), words.data());
}

std::string tryHelp(const std::string& line) {
    return "frg9600: " + line + "\nTry 'frg9600 --help'.\n";
}

TEST(ServeOptions, WhatTheyMakeOfTheRun) {
    struct Row {
        std::vector<const char*> words;
        int port;
        FrequencyRange range;
        std::optional<std::string> listen;
        int maxClients;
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
        SCOPED_TRACE(a.error);
        ASSERT_EQ(a.outcome, Outcome::Serve);
        EXPECT_EQ(a.port, row.port);
        EXPECT_EQ(a.range, row.range);
        EXPECT_EQ(a.serve.listen, row.listen);
        EXPECT_EQ(a.serve.maxClients, row.maxClients);
        EXPECT_EQ(a.serve.tuneHz, row.tuneHz);
        EXPECT_EQ(a.serve.mode, row.mode);
        EXPECT_EQ(a.verbose, row.verbose);
    }
    EXPECT_EQ(parse({"--com1", "/dev/x", "serve", "--port", "1", "--range", "1"}).com1, "/dev/x");
}

TEST(ServeOptions, MisuseAndItsMessages) {
    struct Row {
        std::vector<const char*> words;
        std::string error;
    };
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
    };
    for (const Row& row : rows) {
        const WholeArguments a = parse(row.words);
        EXPECT_EQ(a.outcome, Outcome::Misuse);
        EXPECT_EQ(a.error, row.error);
    }
    EXPECT_EQ(parse({"serve", "--help"}).outcome, Outcome::Help);
    EXPECT_EQ(parse({"serve", "--port", "1", "--version"}).outcome, Outcome::Version);
}

}  // namespace
}  // namespace frg
