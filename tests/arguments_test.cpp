// The command line read whole for each program: help, version, misuse and its messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/version.h"
#include "cli/options.h"
#include "cli/usage.h"
#include "whole_command_line.h"

namespace frg {
namespace {

// Feeds tables of argument lists to the command-line reader and compares the outcome, the settings
// and the exact error text. A row holds just the words after the program name; the loops put the
// name back in front before parseWhole reads them. From a parsed result, runSettingsOf mixes in
// the environment to give ports and handshake, while answerWithoutRunning prints help, version or
// misuse and returns the exit status. The expected misuse texts come from tryHelp, which wraps the
// part that differs in the program's name and the closing hint, so a change of that frame is made
// here once.
std::string tryHelp(const std::string& line) {
    return "frg9600: " + line + "\nTry 'frg9600 --help'.\n";
}

TEST(Arguments, OptionsAndTheirErrors) {
    using O = std::optional<std::string>;
    // The defaults let a row stop at its last interesting column. In a Misuse row the columns
    // between the outcome and the error are just fillers to reach the error, since the loop does
    // not compare them.
    struct Case {
        std::vector<const char*> argv;  // after "frg9600"
        Outcome action;
        // An absent option is nullopt, not an empty string: `--com1=` with nothing after it is a
        // misuse of its own.
        O com1 = std::nullopt;
        O com2 = std::nullopt;
        bool noHandshake = false;
        std::string error = {};
    };
    // Order matters in these rows. A repeated option takes its last value, so a, b, c for com1,
    // com2, com1 gives com1 "c". Reading stops at the first word that settles the outcome:
    // `--version --bogus x` is Version, but `--bogus --help` is Misuse, and `-hx` is Help because
    // h is met before x.
    const Case cases[] = {
        {{}, Outcome::Run},
        {{"--help"}, Outcome::Help},
        {{"-h"}, Outcome::Help},
        {{"--version"}, Outcome::Version},
        {{"--com1", "/dev/ttyUSB0"}, Outcome::Run, "/dev/ttyUSB0"},
        {{"--com2=/dev/ttyACM0"}, Outcome::Run, O{}, "/dev/ttyACM0"},
        {{"--com1", "a", "--com2", "b", "--com1", "c"}, Outcome::Run, "c", "b"},
        {{"--no-handshake"}, Outcome::Run, O{}, O{}, true},
        {{"--no-h", "--com1=x"}, Outcome::Run, "x", O{}, true},  // unique abbreviations
        // The word after --com1 is its path, whatever it looks like.
        {{"--com1", "--no-handshake"}, Outcome::Run, "--no-handshake"},
        // --help and --version answer at once, whatever follows them.
        {{"--help", "--version"}, Outcome::Help},
        {{"--version", "--bogus", "x"}, Outcome::Version},
        {{"--com1", "x", "--help"}, Outcome::Help, "x"},
        {{"--", "--help"}, Outcome::Misuse, O{}, O{}, false, tryHelp("extra operand '--help'")},
        {{"--no-handshake", "--"}, Outcome::Run, O{}, O{}, true},
        {{"ports"}, Outcome::Ports},
        {{"--com1", "x", "ports"}, Outcome::Ports, "x"},
        {{"ports", "--help"}, Outcome::Help},
        {{"ports", "--no-handshake"}, Outcome::Ports, O{}, O{}, true},
        {{"ports", "--port=1"},
         Outcome::Misuse,
         O{},
         O{},
         false,
         tryHelp("unrecognized option '--port=1'")},
        {{"ports", "ttyS0"}, Outcome::Misuse, O{}, O{}, false, tryHelp("extra operand 'ttyS0'")},
        {{"--foo"}, Outcome::Misuse, O{}, O{}, false, tryHelp("unrecognized option '--foo'")},
        {{"--foo=1"}, Outcome::Misuse, O{}, O{}, false, tryHelp("unrecognized option '--foo=1'")},
        {{"--port"}, Outcome::Misuse, O{}, O{}, false, tryHelp("unrecognized option '--port'")},
        {{"--bogus", "--help"},
         Outcome::Misuse,
         O{},
         O{},
         false,
         tryHelp("unrecognized option '--bogus'")},
        {{"-x"}, Outcome::Misuse, O{}, O{}, false, tryHelp("invalid option -- 'x'")},
        {{"-hx"}, Outcome::Help},
        {{"--com"},
         Outcome::Misuse,
         O{},
         O{},
         false,
         tryHelp("option '--com' is ambiguous; possibilities: '--com1' '--com2'")},
        {{"--com1"},
         Outcome::Misuse,
         O{},
         O{},
         false,
         tryHelp("option '--com1' requires an argument")},
        {{"--com2"},
         Outcome::Misuse,
         O{},
         O{},
         false,
         tryHelp("option '--com2' requires an argument")},
        {{"--com1="},
         Outcome::Misuse,
         O{},
         O{},
         false,
         tryHelp("option '--com1' needs a device path")},
        {{"--help=me"},
         Outcome::Misuse,
         O{},
         O{},
         false,
         tryHelp("option '--help' doesn't allow an argument")},
        {{"--no-handshake=yes"},
         Outcome::Misuse,
         O{},
         O{},
         false,
         tryHelp("option '--no-handshake' doesn't allow an argument")},
        // A first word that is not an option ends the options (it would be a subcommand).
        {{"1"}, Outcome::Misuse, O{}, O{}, false, tryHelp("extra operand '1'")},
        {{"sendx"}, Outcome::Misuse, O{}, O{}, false, tryHelp("extra operand 'sendx'")},
        {{"--com1", "x", "y"}, Outcome::Misuse, O{}, O{}, false, tryHelp("extra operand 'y'")},
        {{""}, Outcome::Misuse, O{}, O{}, false, tryHelp("extra operand ''")},
        {{"-"}, Outcome::Misuse, O{}, O{}, false, tryHelp("extra operand '-'")},
        // A path on its own is most likely port 1's device.
        {{"/dev/ttyUSB0"},
         Outcome::Misuse,
         O{},
         O{},
         false,
         tryHelp("extra operand '/dev/ttyUSB0'; use --com1 /dev/ttyUSB0")},
        // The user's words come back escaped and cut: nothing of them acts on the terminal.
        {{"\x1b[2J"}, Outcome::Misuse, O{}, O{}, false, tryHelp("extra operand '\\x1B[2J'")},
        {{"--\x1b[2J"},
         Outcome::Misuse,
         O{},
         O{},
         false,
         tryHelp("unrecognized option '--\\x1B[2J'")},
        {{"/dev/\r"},
         Outcome::Misuse,
         O{},
         O{},
         false,
         tryHelp("extra operand '/dev/\\x0D'; use --com1 /dev/\\x0D")},
    };
    for (const Case& c : cases) {
        // parseWhole expects the program name as word 0, so the count passed is one more than the
        // row's words. No null pointer follows the last word; the count alone ends the list.
        std::vector<const char*> argv{"frg9600"};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        // The brackets make an empty word visible in a failure message: the row with one empty
        // word shows as " []", while the row without words shows nothing.
        std::string words;
        for (const char* w : c.argv) {
            words += std::string(" [") + w + "]";
        }
        SCOPED_TRACE(words);
        const WholeArguments a = parseWhole(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(a.outcome, c.action);
        // Compared before the Misuse rows leave the loop, and for the other rows too, so an
        // outcome that is not a misuse must come with an empty error.
        EXPECT_EQ(a.error, c.error);
        // After a misuse the other fields carry no promise, so a row may leave them at any value.
        if (c.action == Outcome::Misuse) {
            continue;
        }
        // Checked for Help and Ports as well as Run: options read before the deciding word are
        // kept, so `--com1 x --help` still reports "x".
        EXPECT_EQ(a.com1, c.com1);
        EXPECT_EQ(a.com2, c.com2);
        EXPECT_EQ(a.noHandshake, c.noHandshake);
    }
}

TEST(Arguments, SendAndItsOptions) {
    using W = std::vector<std::string>;
    // As in the table above, the columns before the error are fillers in a Misuse row; some of
    // them say range One and some nullopt without any difference in meaning.
    struct Case {
        std::vector<const char*> argv;  // after "frg9600"
        Outcome action;
        // 0 means that no port was named, which send accepts with `--dry-run`: that row expects
        // port 0 and range 3.
        int port = 0;
        std::optional<FrequencyRange> range = std::nullopt;
        bool dryRun = false;
        bool verbose = false;
        W words = {};
        std::string error = {};
    };
    const FrequencyRange r2 = FrequencyRange::Two, r3 = FrequencyRange::Three;
    // A value far longer than any message should repeat. The error is expected to quote its first
    // 128 characters and then "...". The string must outlive the table, because the row keeps a
    // bare pointer from c_str().
    const std::string kLongRange(100'000, '9');
    const Case cases[] = {
        {{"send", "--port", "1", "--range", "2", "mode", "usb", "tune", "14.2345"},
         Outcome::Send,
         1,
         r2,
         false,
         false,
         W{"mode", "usb", "tune", "14.2345"}},
        {{"send", "--port=2", "--range=1"}, Outcome::Send, 2, FrequencyRange::One},
        {{"send", "--dry-run", "--range", "3", "tune", "1296.52"},
         Outcome::Send,
         0,
         r3,
         true,
         false,
         W{"tune", "1296.52"}},
        {{"send", "--port", "1", "--range", "1", "--verbose", "--", "mode", "lsb"},
         Outcome::Send,
         1,
         FrequencyRange::One,
         false,
         true,
         W{"mode", "lsb"}},
        // Options end at the first command word.
        {{"send", "--port", "1", "--range", "1", "mode", "--verbose"},
         Outcome::Send,
         1,
         FrequencyRange::One,
         false,
         false,
         W{"mode", "--verbose"}},
        {{"send", "--help"}, Outcome::Help},
        {{"send"},
         Outcome::Misuse,
         0,
         FrequencyRange::One,
         false,
         false,
         W{},
         tryHelp("send needs '--port 1' or '--port 2' (or '--dry-run')")},
        // No default range: forgetting it would tune the receiver elsewhere.
        {{"send", "--port", "1", "mode", "usb"},
         Outcome::Misuse,
         0,
         std::nullopt,
         false,
         false,
         W{},
         tryHelp("send needs '--range 1', '--range 2' or '--range 3'")},
        {{"send", "--dry-run", "tune", "14.2"},
         Outcome::Misuse,
         0,
         std::nullopt,
         false,
         false,
         W{},
         tryHelp("send needs '--range 1', '--range 2' or '--range 3'")},
        {{"send", "--port", "3"},
         Outcome::Misuse,
         0,
         FrequencyRange::One,
         false,
         false,
         W{},
         tryHelp("option '--port' takes 1 or 2, not '3'")},
        {{"send", "--port", "1", "--range", "0"},
         Outcome::Misuse,
         0,
         FrequencyRange::One,
         false,
         false,
         W{},
         tryHelp("option '--range' takes 1, 2 or 3, not '0'")},
        {{"send", "--port", "1", "--range", kLongRange.c_str()},
         Outcome::Misuse,
         0,
         FrequencyRange::One,
         false,
         false,
         W{},
         tryHelp("option '--range' takes 1, 2 or 3, not '" + std::string(128, '9') + "...'")},
        {{"send", "--range"},
         Outcome::Misuse,
         0,
         FrequencyRange::One,
         false,
         false,
         W{},
         tryHelp("option '--range' requires an argument")},
        {{"send", "--bogus"},
         Outcome::Misuse,
         0,
         FrequencyRange::One,
         false,
         false,
         W{},
         tryHelp("unrecognized option '--bogus'")},
        // send's own options belong to send alone.
        {{"--port", "1", "send"},
         Outcome::Misuse,
         0,
         FrequencyRange::One,
         false,
         false,
         W{},
         tryHelp("unrecognized option '--port'")},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"frg9600"};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        const WholeArguments a = parseWhole(static_cast<int>(argv.size()), argv.data());
        // The word after "send" tells most rows apart; the row with "send" alone has no second
        // word to index, hence the size check.
        SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : "send");
        EXPECT_EQ(a.outcome, c.action);
        EXPECT_EQ(a.error, c.error);
        // Port, range and command words have a meaning for the Send outcome alone, so Help and
        // Misuse rows stop here.
        if (c.action != Outcome::Send) {
            continue;
        }
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.range, c.range);
        EXPECT_EQ(a.dryRun, c.dryRun);
        EXPECT_EQ(a.verbose, c.verbose);
        // The words keep their order, and a `--` that ends the options is not among them:
        // `--verbose -- mode lsb` sets verbose and leaves "mode", "lsb". In `mode --verbose` the
        // option comes too late, so verbose stays false and the word is passed on as it stands.
        EXPECT_EQ(a.commandWords, c.words);
    }
    // The program's own options go before send or after it.
    const char* argv[] = {"frg9600", "--com1", "/dev/a", "send", "--no-handshake",
                          "--com2",  "/dev/b", "--port", "2",    "--range",
                          "1",       "mode",   "usb"};
    // 13 is the program name plus the twelve words above; it has to change with the array.
    const WholeArguments a = parseWhole(13, argv);
    EXPECT_EQ(a.outcome, Outcome::Send);
    // com1 was given before `send` and com2 after it, so the two checks cover both places.
    EXPECT_EQ(a.com1, "/dev/a");
    EXPECT_EQ(a.com2, "/dev/b");
    EXPECT_TRUE(a.noHandshake);
}

TEST(Arguments, OptionsWinOverTheEnvironment) {
    // A row pairs options with an environment of its own, so the variables of the shell that runs
    // the tests have no influence.
    struct Case {
        std::vector<const char*> argv;  // after "frg9600"
        std::map<std::string, const char*> environment;
        // An empty pair of braces takes the default PortPaths, which must equal the /dev/ttyS0 and
        // /dev/ttyS1 that the first row spells out.
        PortPaths ports;
        Handshake handshake;
        std::string error = {};
    };
    // The two kinds of variable treat an empty value differently: an empty FRG9600_HANDSHAKE
    // counts as unset, while an empty device path is an error. The handshake word must match in
    // case, so "None" is refused. A variable that an option overrides is not checked at all: with
    // `--no-handshake` even "off" passes.
    const Case cases[] = {
        {{}, {}, {"/dev/ttyS0", "/dev/ttyS1"}, Handshake::Hardware},
        {{},
         {{"FRG9600_COM1", "/dev/ttyUSB0"}, {"FRG9600_COM2", "/dev/ttyUSB1"}},
         {"/dev/ttyUSB0", "/dev/ttyUSB1"},
         Handshake::Hardware},
        {{"--com1", "/dev/a"},
         {{"FRG9600_COM1", "/dev/ttyUSB0"}, {"FRG9600_COM2", "/dev/ttyUSB1"}},
         {"/dev/a", "/dev/ttyUSB1"},
         Handshake::Hardware},
        {{"--com2", "/dev/b"}, {}, {"/dev/ttyS0", "/dev/b"}, Handshake::Hardware},
        {{"--no-handshake"}, {}, {}, Handshake::None},
        {{}, {{"FRG9600_HANDSHAKE", "none"}}, {}, Handshake::None},
        {{}, {{"FRG9600_HANDSHAKE", "hardware"}}, {}, Handshake::Hardware},
        {{}, {{"FRG9600_HANDSHAKE", ""}}, {}, Handshake::Hardware},
        {{"--no-handshake"}, {{"FRG9600_HANDSHAKE", "hardware"}}, {}, Handshake::None},
        {{"--no-handshake"}, {{"FRG9600_HANDSHAKE", "off"}}, {}, Handshake::None},
        {{},
         {{"FRG9600_HANDSHAKE", "None"}},
         {},
         Handshake::Hardware,
         tryHelp("FRG9600_HANDSHAKE is 'None'; use 'none' or 'hardware'")},
        // An empty device is refused as --com1= is, unless an option names the device.
        {{},
         {{"FRG9600_COM1", ""}},
         {},
         Handshake::Hardware,
         tryHelp("FRG9600_COM1 is empty; set it to a device path")},
        {{},
         {{"FRG9600_COM2", ""}},
         {},
         Handshake::Hardware,
         tryHelp("FRG9600_COM2 is empty; set it to a device path")},
        {{"--com1", "/dev/a"},
         {{"FRG9600_COM1", ""}},
         {"/dev/a", "/dev/ttyS1"},
         Handshake::Hardware},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"frg9600"};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        const WholeArguments a = parseWhole(static_cast<int>(argv.size()), argv.data());
        // Settings are taken from a Run outcome here, since every row's options are valid; errors
        // in this table can come from the environment alone.
        ASSERT_EQ(a.outcome, Outcome::Run);
        // Stands in for getenv and keeps its contract: null for a variable that is not set, a
        // pointer to "" for one that is set but empty. The rows depend on that difference.
        const RunSettings s = runSettingsOf(a, [&](const char* name) -> const char* {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second;
        });
        SCOPED_TRACE(c.ports.com1 + " " + c.ports.com2);
        // Ports and handshake are compared in the error rows too: a refused variable leaves the
        // default in place.
        EXPECT_EQ(s.ports.com1, c.ports.com1);
        EXPECT_EQ(s.ports.com2, c.ports.com2);
        EXPECT_EQ(s.handshake, c.handshake);
        EXPECT_EQ(s.error, c.error);
    }
}

// What the program prints and answers without running, on files the test reads back.
struct Answer {
    // 0 when help or version was written, 2 for a misuse, 1 when the text could not be written.
    int status;
    std::string out;
    std::string err;
};

// Rewinding takes a handle back from wherever the last write or read left it and clears its
// end-of-file mark, so one handle can be read again for each row.
std::string contents(std::FILE* f) {
    std::rewind(f);
    std::string text;
    // The character stays an int until it is compared, because a char could not tell the byte 0xFF
    // from EOF.
    for (int c; (c = std::fgetc(f)) != EOF;) {
        text += static_cast<char>(c);
    }
    return text;
}

// Takes the words by value so that the program name can be put in front. The caller opens `out`
// and gives it up here; the error stream is a temporary file that this function owns from start to
// end.
Answer answerOf(std::vector<const char*> argv, std::FILE* out) {
    argv.insert(argv.begin(), "frg9600");
    std::FILE* err = std::tmpfile();
    Answer a;
    a.status =
        answerWithoutRunning(parseWhole(static_cast<int>(argv.size()), argv.data()), out, err);
    // Must come before the fclose: a tmpfile is deleted when it is closed.
    a.err = contents(err);
    std::fclose(err);
    return a;
}

TEST(Arguments, HelpVersionAndMisuseAnswers) {
    // `out` is closed by the answer: its text is read through a second handle.
    char path[] = "/tmp/frg9600-arguments-XXXXXX";
    // mkstemp overwrites the X's in place, so the name has to be a writable array, and the rows
    // can then open the same file by name.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::FILE* readBack = fdopen(fd, "r");
    struct Case {
        std::vector<const char*> argv;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"--version"}, 0, versionNotice("frg9600"), ""},
        {{"--help"}, 0, usageText(), ""},
        {{"--foo"}, 2, "", "frg9600: unrecognized option '--foo'\nTry 'frg9600 --help'.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.front());
        ASSERT_EQ(truncate(path, 0), 0);
        // Opening by name gives the answer a stream with its own position, which it may close
        // without touching readBack.
        const Answer a = answerOf(c.argv, std::fopen(path, "w"));
        EXPECT_EQ(a.status, c.status);
        // Emptying and rewriting keep the same file under the name, so the handle opened before
        // the loop sees each row's new text. For the misuse row this proves that nothing went to
        // the output stream.
        EXPECT_EQ(contents(readBack), c.out);
        EXPECT_EQ(a.err, c.err);
    }
    // Closes the descriptor from mkstemp as well, since fdopen took it over.
    std::fclose(readBack);
    unlink(path);
    // A new option or variable belongs in this list too. The search is for plain substrings, so it
    // shows that a name is mentioned, not that its description is right.
    for (const char* listed :
         {"--com1 PATH", "--com2 PATH", "--no-handshake", "--help", "--version", "FRG9600_COM1",
          "FRG9600_COM2", "FRG9600_HANDSHAKE", "TZ"}) {
        EXPECT_NE(usageText().find(listed), std::string::npos) << listed;
    }
}

// The program needs a terminal of 80 columns; its help must not wrap in one.
TEST(Arguments, EveryLineOfTheHelpFitsEightyColumns) {
    std::istringstream text(usageText());
    int number = 0;
    for (std::string line; std::getline(text, line);) {
        ++number;
        // size() counts bytes, which equals columns as long as the help is plain ASCII. getline
        // has already dropped the line end, so a line of exactly 80 passes.
        EXPECT_LE(line.size(), 80u) << "line " << number << ": " << line;
    }
}

// /dev/full can be opened, but every write to it fails with "no space left". Short texts wait in
// the stream's buffer, so the failure may first show when the stream is flushed or closed; the
// status can be 1 only if that result is checked as well.
TEST(Arguments, HelpAndVersionThatCannotBeWrittenEndWithStatusOne) {
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        std::FILE* full = std::fopen("/dev/full", "w");
        // Stops the test on a system without this device, before a null stream is handed on.
        ASSERT_NE(full, nullptr);
        const Answer a = answerOf({option}, full);
        EXPECT_EQ(a.status, 1);
        EXPECT_EQ(a.err, "frg9600: write error: No space left on device\n");
    }
}

}  // namespace
}  // namespace frg
