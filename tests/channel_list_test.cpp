// Channel lists (plain text, CSV, CHIRP exports) and searches: what is read, what is warned of,
// what is refused.
#include "tuning/channel_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace frg {
namespace {

// The order counts: messages that list the modes print these words in this sequence, so a
// reordering here changes the expected texts of the unknown mode and missing mode errors below.
const std::vector<std::string> kModeWords = {"usb",       "lsb",       "am-wide",
                                             "fm-narrow", "am-narrow", "fm-wide"};

// Passes neither a character set nor a rule for empty lists, so these tests see the defaults:
// bytes outside ASCII are escaped in messages, and a list without a channel is an error.
ChannelList read(const std::string& text, FrequencyRange range = FrequencyRange::One) {
    return readChannelList(text, range, kModeWords);
}

// A channel as one comparable line: "hz mode [skip] [priority] 'name' @line".
std::string shown(const Channel& c) {
    // The name stands in quotes even when it is empty, so a channel without a name shows as '' and
    // stray blanks around a name would show up in a comparison. Line numbers count from 1.
    return std::to_string(c.hz) + " " + c.mode + (c.lockedOut ? " skip" : "") +
           (c.priority ? " priority" : "") + " '" + c.name + "' @" + std::to_string(c.line);
}

// Keeps the order of the list, so comparing the result checks the order and number of the channels
// as well as their fields.
std::vector<std::string> shownChannels(const ChannelList& list) {
    std::vector<std::string> lines;
    for (const Channel& c : list.channels) {
        lines.push_back(shown(c));
    }
    return lines;
}

// The first word is the frequency in MHz, the second the mode, and what is left is the name,
// trimmed at both ends but with its inner blanks kept. A keyword counts only as a whole word in
// lower case directly after the mode: "skipper", "Skip" and "Priority" are therefore names.
TEST(ChannelList, PlainTextLines) {
    struct Case {
        std::string line;
        std::string channel;  // "" for no channel
    };
    const Case cases[] = {
        {"145.500 fm-narrow", "145500000 fm-narrow '' @1"},
        {"145.5125 fm-narrow", "145512500 fm-narrow '' @1"},
        {"  145.525\tfm-narrow   Calling  channel  ", "145525000 fm-narrow 'Calling  channel' @1"},
        {"145.525 fm-narrow skip", "145525000 fm-narrow skip '' @1"},
        {"145.525 fm-narrow skip Noisy one", "145525000 fm-narrow skip 'Noisy one' @1"},
        {"145.525 fm-narrow skipper", "145525000 fm-narrow 'skipper' @1"},
        {"145.525 fm-narrow Skip", "145525000 fm-narrow 'Skip' @1"},
        {"121.5 am-wide priority Distress", "121500000 am-wide priority 'Distress' @1"},
        {"121.5 am-wide priority", "121500000 am-wide priority '' @1"},
        {"121.5 am-wide Priority", "121500000 am-wide 'Priority' @1"},
        // One of the two words: the other begins the name.
        {"121.5 am-wide skip priority", "121500000 am-wide skip 'priority' @1"},
        {"145.525 fm-narrow Tower # the old one", "145525000 fm-narrow 'Tower' @1"},
        {"905 usb", "905000000 usb '' @1"},
        {"60 am-wide", "60000000 am-wide '' @1"},
        {"# only a comment", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) {
        // A good second line follows each case. Without it the comment and the blank line would
        // fail as lists with no channel, and its "@2" shows that a line that yields nothing is
        // still counted.
        const ChannelList list = read(c.line + "\n144.8 fm-narrow\n");
        ASSERT_TRUE(list.errors().empty()) << c.line << ": " << list.errors().front();
        std::vector<std::string> expected;
        if (!c.channel.empty()) {
            expected.push_back(c.channel);
        }
        expected.push_back("144800000 fm-narrow '' @2");
        EXPECT_EQ(shownChannels(list), expected) << c.line;
    }
}

TEST(ChannelList, BadPlainTextLinesAreAllReportedAndNothingIsKept) {
    const ChannelList list = read(
        "145.500 fm-narrow\n"
        "145.50001 fm-narrow\n"
        "\n"
        "1450 fm-narrow\n"
        "145.5 fm\n"
        "145.5\n"
        "fm-narrow 145.5\n"
        "59.9 usb\n");
    EXPECT_TRUE(list.channels.empty());
    EXPECT_EQ(list.errors(),
              (std::vector<std::string>{
                  "line 2: 145.50001: range 1 tunes in steps of 100 Hz",
                  "line 4: 1450: above range 1 (60 to 905 MHz)",
                  "line 5: fm: unknown mode (usb, lsb, am-wide, fm-narrow, am-narrow, fm-wide)",
                  "line 6: needs a mode after the frequency (usb, lsb, am-wide, fm-narrow, "
                  "am-narrow, fm-wide)",
                  "line 7: fm-narrow: not a frequency in MHz",
                  "line 8: 59.9: below range 1 (60 to 905 MHz)",
              }));
}

// The same 145.5 MHz that range 1 takes is refused in range 2, whose top is 69.9999 MHz. Both the
// limits and the range number in the message follow the range passed in.
TEST(ChannelList, TheRangeSetsTheLimits) {
    EXPECT_EQ(shownChannels(read("14.2345 usb\n", FrequencyRange::Two)),
              std::vector<std::string>{"14234500 usb '' @1"});
    EXPECT_EQ(read("145.5 usb\n", FrequencyRange::Two).errors(),
              std::vector<std::string>{"line 1: 145.5: above range 2 (0 to 69.9999 MHz)"});
    EXPECT_EQ(shownChannels(read("1296.5 usb\n", FrequencyRange::Three)),
              std::vector<std::string>{"1296500000 usb '' @1"});
}

TEST(ChannelList, AListWithoutAChannelIsAnError) {
    // The last two texts are CSV files: one has only its header, the other a row whose cells are
    // all empty. Such a row counts as blank and is not reported for its missing frequency.
    for (const std::string text :
         {"", "\n\n", "# nothing yet\n", "Location,Name,Frequency,Mode\n", "Frequency,Mode\n,\n"}) {
        EXPECT_EQ(read(text).errors(), std::vector<std::string>{"no channel in the list"}) << text;
        // A file the scan adds lines to may be empty.
        ChannelListReader reader(FrequencyRange::One, kModeWords, Charset::Ascii,
                                 EmptyList::Allowed);
        // The same text goes through the reader class directly, since the helper has no way to
        // pass the setting that allows an empty list.
        reader.read(text);
        const ChannelList list = reader.finish();
        EXPECT_FALSE(list.hasErrors) << text;
        EXPECT_TRUE(list.channels.empty()) << text;
    }
}

TEST(ChannelList, OnePriorityChannel) {
    const ChannelList list =
        read("145.5 fm-narrow priority\n121.5 am-wide\n121.5 am-wide priority\n");
    EXPECT_EQ(list.errors(),
              std::vector<std::string>{"line 3: a second priority channel (line 1 is the first)"});
}

constexpr const char* kChirpHeader =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode,"
    "TStep,Skip,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE\n";

// Keywords are matched in lower case only, so raising the first letter is enough to turn "skip"
// into the start of a name. Leading blanks are looked past but kept, and a word that only begins
// like a keyword is left alone.
TEST(ChannelList, ANameThatBeginsWithAKeywordIsWrittenSoThatItReadsBackAsTheName) {
    const std::pair<std::string, std::string> cases[] = {
        {"skip", "Skip"},
        {"priority net", "Priority net"},
        {" \tskip x", " \tSkip x"},
        {"skipper", "skipper"},
        {"Priority", "Priority"},
        {"net priority", "net priority"},
        {"", ""},
    };
    for (const auto& [name, written] : cases) {
        EXPECT_EQ(keywordSafeName(name), written);
        // Reads the written name back through the plain text reader, right after the mode, which
        // is the one place where a keyword would be taken as such.
        const ChannelList list = readChannelList("145.5 fm-narrow " + keywordSafeName(name),
                                                 FrequencyRange::One, kModeWords);
        ASSERT_EQ(list.channels.size(), 1U);
        // Only the flags are compared. Reading trims blanks around a name, so the case with a
        // leading space and tab would not come back byte for byte.
        EXPECT_FALSE(list.channels[0].lockedOut || list.channels[0].priority) << name;
    }
}

// CHIRP's mode names are mapped to the receiver's words: FM and NFM both become fm-narrow, WFM
// fm-wide, AM am-wide and NAM am-narrow. An S in the Skip column locks a channel out, while the P
// in the row "Air" sets neither flag. The offset column leaves the frequency as it is.
TEST(ChannelList, ChirpExport) {
    const ChannelList list =
        read(std::string(kChirpHeader) +
             "0,Calling,146.520000,,0.600000,,88.5,88.5,023,NN,FM,5.00,,,,,,\n"
             "1,Narrow,146.512500,,0.600000,,88.5,88.5,023,NN,NFM,12.50,S,,,,,\n"
             "2,Broadcast,98.100000,,0.000000,,88.5,88.5,023,NN,WFM,5.00,,,,,,\n"
             "3,Air,118.100000,,0.000000,,88.5,88.5,023,NN,AM,5.00,P,,,,,\n"
             "4,Beacon,144.490000,,0.000000,,88.5,88.5,023,NN,CW,5.00,,,,,,\n"
             "5,,144.300000,,0.000000,,88.5,88.5,023,NN,USB,5.00,,,,,,\n"
             "6,\"Net, Sunday\",144.250000,,0,,88.5,88.5,023,NN,LSB,5.00,,,,,,\n"
             "7,Repeater,439.000000,-,5.0,,88.5,88.5,023,NN,DV,5.00,,,,,,\n"
             "8,Aero,120.000000,,0.000000,,88.5,88.5,023,NN,NAM,5.00,,,,,,\n");
    ASSERT_TRUE(list.errors().empty()) << list.errors().front();
    EXPECT_EQ(shownChannels(list), (std::vector<std::string>{
                                       "146520000 fm-narrow 'Calling' @2",
                                       "146512500 fm-narrow skip 'Narrow' @3",
                                       "98100000 fm-wide 'Broadcast' @4",
                                       "118100000 am-wide 'Air' @5",
                                       "144300000 usb '' @7",
                                       "144250000 lsb 'Net, Sunday' @8",
                                       "120000000 am-narrow 'Aero' @10",
                                   }));
    EXPECT_EQ(list.warnings(), (std::vector<std::string>{
                                   "line 6 (Location 4, Beacon): mode CW is not one of the "
                                   "receiver's; left out",
                                   "line 9 (Location 7, Repeater): mode DV is not one of the "
                                   "receiver's; left out",
                               }));
}

TEST(ChannelList, ChirpHeaderVariants) {
    struct Case {
        std::string text;
        std::vector<std::string> channels;
    };
    // Columns are found by their header names, whatever their order, case, quotes or surrounding
    // blanks. In the first case the byte order mark must be dropped before the first name is
    // matched, or the Mode column would not be found. Cells are trimmed too: "S " with its
    // trailing blank still means skip.
    const Case cases[] = {
        // Columns in another order, other case, quoted, CRLF, a byte order mark, blank rows.
        {"\xEF\xBB\xBF\"Mode\",\"frequency\",\"NAME\"\r\nNFM,145.5,Simplex\r\n\r\n,,\r\n",
         {"145500000 fm-narrow 'Simplex' @2"}},
        // Only the two columns needed; no name, no skip.
        {"Frequency,Mode\n145.5,FM\n", {"145500000 fm-narrow '' @2"}},
        // Rows shorter than the header: what is missing is empty.
        {"Frequency,Mode,Name,Skip\n145.5,FM\n", {"145500000 fm-narrow '' @2"}},
        {"Frequency , Mode , Skip\n145.5 , FM , S \n", {"145500000 fm-narrow skip '' @2"}},
    };
    for (const Case& c : cases) {
        const ChannelList list = read(c.text);
        ASSERT_TRUE(list.errors().empty()) << c.text << ": " << list.errors().front();
        EXPECT_EQ(shownChannels(list), c.channels) << c.text;
    }
    // A header without a Mode column is not a CHIRP file: its lines are read as plain text.
    EXPECT_EQ(read("Location,Name,Frequency\n0,A,145.5\n").errors(),
              (std::vector<std::string>{
                  "line 1: needs a mode after the frequency (usb, lsb, am-wide, fm-narrow, "
                  "am-narrow, fm-wide)",
                  "line 2: needs a mode after the frequency (usb, lsb, am-wide, fm-narrow, "
                  "am-narrow, fm-wide)"}));
}

TEST(ChannelList, BadChirpRows) {
    // Two kinds of trouble are mixed here. A frequency that is missing or unreadable and an open
    // quote are errors; a frequency out of range and an empty mode are warnings that leave out the
    // row.
    const ChannelList list = read(
        "Location,Name,Frequency,Mode\n"
        "0,A,146.52x,FM\n"
        "2,C,,FM\n"
        "3,D,1000,FM\n"
        "4,E,145.5,\n"
        "1,\"B,146.52,FM\n");
    EXPECT_TRUE(list.channels.empty());
    // The open quote swallows the rest of the text, so there is no complete row to take a Location
    // or name from, and the message gives the line alone.
    EXPECT_EQ(list.errors(), (std::vector<std::string>{
                                 "line 2 (Location 0, A): 146.52x: not a frequency in MHz",
                                 "line 3 (Location 2, C): no frequency",
                                 "line 6: a quote is not closed",
                             }));
    // Warnings are still told when errors have emptied the list. An empty Mode cell shows as
    // "(none)", so the sentence does not have a hole in it.
    EXPECT_EQ(list.warnings(),
              (std::vector<std::string>{
                  "line 4 (Location 3, D): 1000 MHz is above range 1 (60 to 905 MHz); left out",
                  "line 5 (Location 4, E): mode (none) is not one of the receiver's; left out"}));
}

// A handheld's export holds channels this receiver cannot take: out of its range, in modes it
// lacks, on 8.33 kHz and 6.25 kHz channels finer than its 100 Hz steps. The rest scans; the
// messages come in the order of the lines.
TEST(ChannelList, AHandheldsChirpExportScansWhatTheReceiverTakes) {
    const ChannelList list =
        read(std::string(kChirpHeader) +
             "1,Tower 8.33,132.008333,,0.000000,,88.5,88.5,023,NN,AM,8.33,,,,,,\n"
             "2,PMR 1,446.006250,,0.000000,,88.5,88.5,023,NN,NFM,6.25,,,,,,\n"
             "3,CB 19,27.185000,,0.000000,,88.5,88.5,023,NN,AM,5.00,,,,,,\n"
             "4,Beacon,144.490000,,0.000000,,88.5,88.5,023,NN,CW,5.00,,,,,,\n"
             "5,Calling,145.500000,,0.000000,,88.5,88.5,023,NN,FM,5.00,,,,,,\n"
             "6,Half up,145.500050,,0.000000,,88.5,88.5,023,NN,FM,5.00,,,,,,\n"
             "7,Below,145.5000499,,0.000000,,88.5,88.5,023,NN,FM,5.00,,,,,,\n"
             "8,Top,905.000049,,0.000000,,88.5,88.5,023,NN,FM,5.00,,,,,,\n"
             "9,Past the top,905.00005,,0,,88.5,88.5,023,NN,FM,5.00,,,,,,\n"
             "10,Far,99999999,,0,,88.5,88.5,023,NN,FM,5.00,,,,,,\n");
    ASSERT_TRUE(list.errors().empty()) << list.errors().front();
    // Frequencies go to the nearest 100 Hz with halves going up: 446.006250 MHz becomes
    // 446,006,300 Hz and 145.500050 becomes 145,500,100, while 145.5000499, just under the half,
    // goes down to 145,500,000.
    EXPECT_EQ(shownChannels(list), (std::vector<std::string>{
                                       "132008300 am-wide 'Tower 8.33' @2",
                                       "446006300 fm-narrow 'PMR 1' @3",
                                       "145500000 fm-narrow 'Calling' @6",
                                       "145500100 fm-narrow 'Half up' @7",
                                       "145500000 fm-narrow 'Below' @8",
                                       "905000000 fm-narrow 'Top' @9",
                                   }));
    // The limits are checked after rounding. 905.000049 MHz rounds to 905 and is kept, but
    // 905.00005 rounds to 905.0001 and is above the range. Messages quote the frequency as the
    // file writes it, trailing zeros included, and the rounded one without them. Unlike errors()
    // and warnings(), report() holds both kinds in one list.
    EXPECT_EQ(list.report(),
              (std::vector<std::string>{
                  "line 2 (Location 1, Tower 8.33): 132.008333 MHz rounded to 132.0083 MHz, the "
                  "nearest 100 Hz",
                  "line 3 (Location 2, PMR 1): 446.006250 MHz rounded to 446.0063 MHz, the "
                  "nearest 100 Hz",
                  "line 4 (Location 3, CB 19): 27.185000 MHz is below range 1 (60 to 905 MHz); "
                  "left out",
                  "line 5 (Location 4, Beacon): mode CW is not one of the receiver's; left out",
                  "line 7 (Location 6, Half up): 145.500050 MHz rounded to 145.5001 MHz, the "
                  "nearest 100 Hz",
                  "line 8 (Location 7, Below): 145.5000499 MHz rounded to 145.5 MHz, the nearest "
                  "100 Hz",
                  "line 9 (Location 8, Top): 905.000049 MHz rounded to 905 MHz, the nearest 100 Hz",
                  "line 10 (Location 9, Past the top): 905.00005 MHz is above range 1 (60 to 905 "
                  "MHz); left out",
                  "line 11 (Location 10, Far): 99999999 MHz is above range 1 (60 to 905 MHz); "
                  "left out",
              }));
    // A written list is the user's own: the same frequency there is an error.
    EXPECT_EQ(read("132.008333 am-wide\n").errors(),
              std::vector<std::string>{"line 1: 132.008333: range 1 tunes in steps of 100 Hz"});
}

// A CSV row is a record: a quoted field may hold line breaks, and the row counts from its
// first line. A spreadsheet's export may be separated by semicolons, with decimal commas.
TEST(ChannelList, ChirpRowsAreRecordsAndSemicolonsSeparateWhereTheHeaderDoes) {
    const ChannelList records = read(
        "Location,Name,Frequency,Mode,Comment\n"
        "1,Tower,118.1,AM,\"first line\nsecond line, with a comma\n\"\n"
        "2,\"Two\nlines\",118.2,AM,\n"
        "3,Ground,121.9,AM,\n");
    ASSERT_TRUE(records.errors().empty()) << records.errors().front();
    EXPECT_EQ(shownChannels(records), (std::vector<std::string>{
                                          "118100000 am-wide 'Tower' @2",
                                          "118200000 am-wide 'Two\nlines' @5",
                                          "121900000 am-wide 'Ground' @7",
                                      }));
    // The semicolons in the header decide the separator for all rows, which frees the comma: it is
    // plain text in "Tower, north" and a decimal mark in "121,9". A decimal point is still taken
    // in the same file. A doubled quote inside a quoted cell stands for one.
    const ChannelList semicolons = read(
        "Location;Name;Frequency;Mode\r\n"
        "1;Tower, north;118.1;AM\r\n"
        "2;Ground;121,9;AM\r\n"
        "3;\"Say \"\"hi\"\"\";145.5;FM\r\n");
    ASSERT_TRUE(semicolons.errors().empty()) << semicolons.errors().front();
    EXPECT_EQ(shownChannels(semicolons), (std::vector<std::string>{
                                             "118100000 am-wide 'Tower, north' @2",
                                             "121900000 am-wide 'Ground' @3",
                                             "145500000 fm-narrow 'Say \"hi\"' @4",
                                         }));
    // A quote that never closes is told once, at the row's first line, not as many lines.
    EXPECT_EQ(read("Frequency,Mode,Name\n145.5,FM,\"open\n145.6,FM,x\n").errors(),
              std::vector<std::string>{"line 2: a quote is not closed"});
    // Each round adds 22 bytes, so the quoted cell grows to about 22,000 bytes, well past the 4096
    // that one row may have.
    std::string runaway = "Frequency,Mode,Name\n145.5,FM,\"";
    for (int i = 0; i < 1000; ++i) {
        runaway += "all of this in quotes\n";
    }
    // The quote does close in the end, but only beyond the bound, so it is refused all the same.
    // The lines inside it give no messages of their own.
    EXPECT_EQ(read(runaway + "\"\n145.6,FM,after\n").errors(),
              std::vector<std::string>{"line 2: a quote is not closed within 4096 bytes"});
    // Without any closing quote the message is the same: the bound is met before the end of the
    // text is.
    EXPECT_EQ(read(runaway).errors(),
              std::vector<std::string>{"line 2: a quote is not closed within 4096 bytes"});
}

// A list's words come back escaped and cut, as send's do: nothing of a list acts on the
// terminal, a NUL shows, and a long word makes a short message. In a UTF-8 locale a name
// stays readable.
TEST(ChannelList, WordsOfTheListAreEscapedInMessages) {
    const ChannelList list = read(
        "145.5\x1b]0;title\x07 fm-narrow\n"
        "145.5 fm\x00x\n"s +
        "145.5 " + std::string(100'000 / 100, 'm') + "\n");
    EXPECT_EQ(list.errors(),
              (std::vector<std::string>{
                  "line 1: 145.5\\x1B]0;title\\x07: not a frequency in MHz",
                  "line 2: fm\\x00x: unknown mode (usb, lsb, am-wide, fm-narrow, am-narrow, "
                  "fm-wide)",
                  "line 3: " + std::string(kLongestEcho, 'm') +
                      "...: unknown mode (usb, lsb, am-wide, fm-narrow, am-narrow, fm-wide)",
              }));
    // Holds one two-byte UTF-8 letter and a lone 0x9B, which is not valid UTF-8 by itself. The
    // frequency of 1 MHz is also below the range, but a row that is left out gets one message,
    // here the one about its mode.
    const std::string csv = "Location,Name,Frequency,Mode\n1,Flughafen M\xC3\xBCnchen\x9B,1,DV\n";
    // With UTF-8 the letter passes through unchanged, while the stray byte is escaped even so.
    EXPECT_EQ(readChannelList(csv, FrequencyRange::One, kModeWords, Charset::Utf8).warnings(),
              std::vector<std::string>{"line 2 (Location 1, Flughafen M\xC3\xBCnchen\\x9B): mode "
                                       "DV is not one of the receiver's; left out"});
    EXPECT_EQ(read(csv).warnings(),
              std::vector<std::string>{"line 2 (Location 1, Flughafen M\\xC3\\xBCnchen\\x9B): "
                                       "mode DV is not one of the receiver's; left out"});
}

// The bounds: a line of 4 KiB, a list of 1 MiB or 100,000 lines, 20 messages. A list over one
// is a bad list; whatever comes after a bound of the whole list is not read.
TEST(ChannelList, BoundsOfALineTheListAndItsMessages) {
    // "145.5 fm-narrow " is 16 bytes long, so the name fills the line to exactly the bound. The
    // carriage return and line feed after it do not count towards the length.
    const std::string longest = "145.5 fm-narrow " + std::string(kLongestListLine - 16, 'n');
    EXPECT_TRUE(read(longest + "\r\n").errors().empty());
    EXPECT_EQ(read(longest + "n\n145.6 fm-narrow\n").errors(),
              std::vector<std::string>{"line 1: longer than 4096 bytes"});
    // The last line has no line feed, so its length must be checked at the end of the text as
    // well.
    EXPECT_EQ(read("145.6 fm-narrow\n" + longest + "n").errors(),
              std::vector<std::string>{"line 2: longer than 4096 bytes"});

    std::string big;
    while (big.size() < kLargestList) {
        big += "145.5 fm-narrow\n";
    }
    // The loop stops at or past the bound, so the text is cut to exactly that size and made to end
    // in a line feed. At 16 bytes a line, 1 MiB holds 65,536 lines, which stays below the line
    // bound and leaves the size as the one thing tested.
    big.resize(kLargestList);
    big.back() = '\n';
    EXPECT_TRUE(read(big).errors().empty());
    EXPECT_EQ(read(big + "1").errors(), std::vector<std::string>{"larger than 1 MiB"});

    std::string lines(kMostListLines, '\n');
    // Dropping one line feed makes room for the channel's own line: 1 + 99,999 lines is exactly
    // the bound. The next check keeps them all and so has one line too many.
    EXPECT_EQ(read("145.5 usb\n" + lines.substr(1)).errors(), std::vector<std::string>{});
    EXPECT_EQ(read("145.5 usb\n" + lines).errors(),
              std::vector<std::string>{"more than 100000 lines"});

    std::string bad;
    for (int i = 0; i < 1000; ++i) {
        bad += "x usb\n";
    }
    // The header makes this a CSV file, so each "x usb" is one cell that is no frequency. That
    // gives one warning from the DV row and 1000 errors after it.
    const ChannelList many = read("Frequency,Mode\n1,DV\n" + bad);
    const std::vector<std::string> report = many.report();
    // Twenty messages and a closing line. Warnings and errors share the twenty places: the warning
    // takes one and 19 errors follow, so 1000 - 19 = 981 are left to count. It is an ASSERT
    // because back() needs a report that is not empty.
    ASSERT_EQ(report.size(), kMostListMessages + 1);
    EXPECT_EQ(report.back(), "and 981 more errors");
}

// Read in pieces as it comes from its file: a reader that has stopped at a bound takes no
// more, however much follows (/dev/zero), and pieces split anywhere read as the whole.
TEST(ChannelList, ReadInPiecesAndStoppedAtABound) {
    ChannelListReader zero(FrequencyRange::One, kModeWords);
    const std::string zeros(65536, '\0');
    int pieces = 0;
    // The limit of 1000 pieces ends the loop if full() never turns true, so a broken bound fails
    // the test instead of hanging it.
    while (!zero.full() && pieces < 1000) {
        zero.read(zeros);
        ++pieces;
    }
    // Sixteen pieces of 65,536 bytes are exactly 1 MiB, which is still allowed; the seventeenth
    // goes over and stops the reader.
    EXPECT_EQ(pieces, 17);
    // The zeros contain no line feed and so also make an overlong line, but the bound of the whole
    // list is the one thing reported.
    EXPECT_EQ(zero.finish().report(), (std::vector<std::string>{"larger than 1 MiB"}));

    // Chosen for its awkward places to split: a line feed inside quotes, closing quotes followed
    // by a comma, and carriage returns parted from their line feeds. Pieces of one byte cut at
    // each of them.
    const std::string text =
        std::string(kChirpHeader) +
        "0,\"Call\ning\",146.520000,,0.600000,,88.5,88.5,023,NN,FM,5.00,,,,,,\r\n"
        "1,Narrow,146.512500,,0.600000,,88.5,88.5,023,NN,NFM,12.50,S,,,,,\r\n";
    const std::vector<std::string> whole = shownChannels(read(text));
    ASSERT_EQ(whole.size(), 2u);
    for (const std::size_t size : {1UL, 2UL, 3UL, 7UL, 64UL}) {
        ChannelListReader reader(FrequencyRange::One, kModeWords);
        for (std::size_t i = 0; i < text.size(); i += size) {
            // substr shortens the last piece by itself where fewer than size bytes are left.
            reader.read(std::string_view(text).substr(i, size));
        }
        EXPECT_EQ(shownChannels(reader.finish()), whole) << size;
    }
}

// The number of channels is the whole steps that fit, plus one for the start. From 144 to 146 MHz
// in steps of 12.5 kHz that is 160 + 1 = 161; over 0.03 MHz only two steps fit, so the third and
// last channel is at 144.025. A band whose ends are equal has one channel.
TEST(Search, ChannelsFromTheStartUpToTheEnd) {
    struct Case {
        std::string from, to, step;
        std::size_t size;
        std::int64_t last;
    };
    const Case cases[] = {
        {"144", "146", "0.0125", 161, 146'000'000},
        {"144", "146", "0.025", 81, 146'000'000},
        {"144", "144.03", "0.0125", 3, 144'025'000},  // the steps do not reach the end
        {"144", "144", "0.0125", 1, 144'000'000},
        {"60", "905", "0.0001", 8'450'001, 905'000'000},
    };
    for (const Case& c : cases) {
        const CheckedSearch checked =
            checkSearch(FrequencyRange::One, c.from, c.to, c.step, "fm-narrow");
        // An empty error marks an accepted search. The ASSERT stops here, since indexing the
        // channels of a refused one would make no sense.
        ASSERT_EQ(checked.error, "") << c.from;
        EXPECT_EQ(checked.search.size(), c.size) << c.from;
        EXPECT_EQ(checked.search[c.size - 1].hz, c.last) << c.from;
        EXPECT_EQ(checked.search[0].mode, "fm-narrow");
    }
}

// The message names the words at fault: one end if it is out of range, both if they are in the
// wrong order, or the step. A step of 0 would never reach the end, and 0.00005 MHz is 50 Hz, half
// of the smallest step.
TEST(Search, BadBands) {
    struct Case {
        std::string from, to, step, error;
    };
    const Case cases[] = {
        {"50", "146", "0.0125", "--search 50: below range 1 (60 to 905 MHz)"},
        {"144", "1000", "0.0125", "--search 1000: above range 1 (60 to 905 MHz)"},
        {"146", "144", "0.0125", "--search 146 144: the band ends below where it starts"},
        {"144", "146", "0",
         "--search step 0: not a step in MHz of 0.0001 MHz or a whole number "
         "of them"},
        {"144", "146", "0.00005",
         "--search step 0.00005: not a step in MHz of 0.0001 MHz or a "
         "whole number of them"},
        {"144", "146", "x",
         "--search step x: not a step in MHz of 0.0001 MHz or a whole number "
         "of them"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkSearch(FrequencyRange::One, c.from, c.to, c.step, "usb").error, c.error);
    }
}

}  // namespace
}  // namespace frg
