#include "tuning/channel_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace frg {
namespace {

const std::vector<std::string> kModeWords = {"usb",       "lsb",       "am-wide",
                                             "fm-narrow", "am-narrow", "fm-wide"};

ChannelList read(const std::string& text, FrequencyRange range = FrequencyRange::One) {
    return readChannelList(text, range, kModeWords);
}

// A channel as one comparable line: "hz mode [skip] 'name' @line".
std::string shown(const Channel& c) {
    return std::to_string(c.hz) + " " + c.mode + (c.lockedOut ? " skip" : "") + " '" + c.name +
           "' @" + std::to_string(c.line);
}

std::vector<std::string> shownChannels(const ChannelList& list) {
    std::vector<std::string> lines;
    for (const Channel& c : list.channels) {
        lines.push_back(shown(c));
    }
    return lines;
}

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
        {"145.525 fm-narrow Tower # the old one", "145525000 fm-narrow 'Tower' @1"},
        {"905 usb", "905000000 usb '' @1"},
        {"60 am-wide", "60000000 am-wide '' @1"},
        {"# only a comment", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) {
        const ChannelList list = read(c.line + "\n144.8 fm-narrow\n");
        ASSERT_TRUE(list.errors.empty()) << c.line << ": " << list.errors.front();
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
    EXPECT_EQ(list.errors,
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

TEST(ChannelList, TheRangeSetsTheLimits) {
    EXPECT_EQ(shownChannels(read("14.2345 usb\n", FrequencyRange::Two)),
              std::vector<std::string>{"14234500 usb '' @1"});
    EXPECT_EQ(read("145.5 usb\n", FrequencyRange::Two).errors,
              std::vector<std::string>{"line 1: 145.5: above range 2 (0 to 69.9999 MHz)"});
    EXPECT_EQ(shownChannels(read("1296.5 usb\n", FrequencyRange::Three)),
              std::vector<std::string>{"1296500000 usb '' @1"});
}

TEST(ChannelList, AListWithoutAChannelIsAnError) {
    for (const std::string text :
         {"", "\n\n", "# nothing yet\n", "Location,Name,Frequency,Mode\n", "Frequency,Mode\n,\n"}) {
        EXPECT_EQ(read(text).errors, std::vector<std::string>{"no channel in the list"}) << text;
    }
}

constexpr const char* kChirpHeader =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode,"
    "TStep,Skip,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE\n";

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
    ASSERT_TRUE(list.errors.empty()) << list.errors.front();
    EXPECT_EQ(shownChannels(list), (std::vector<std::string>{
                                       "146520000 fm-narrow 'Calling' @2",
                                       "146512500 fm-narrow skip 'Narrow' @3",
                                       "98100000 fm-wide 'Broadcast' @4",
                                       "118100000 am-wide 'Air' @5",
                                       "144300000 usb '' @7",
                                       "144250000 lsb 'Net, Sunday' @8",
                                       "120000000 am-narrow 'Aero' @10",
                                   }));
    EXPECT_EQ(list.warnings, (std::vector<std::string>{
                                 "line 6: mode CW is not one of the receiver's; left out",
                                 "line 9: mode DV is not one of the receiver's; left out",
                             }));
}

TEST(ChannelList, ChirpHeaderVariants) {
    struct Case {
        std::string text;
        std::vector<std::string> channels;
    };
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
        ASSERT_TRUE(list.errors.empty()) << c.text << ": " << list.errors.front();
        EXPECT_EQ(shownChannels(list), c.channels) << c.text;
    }
    // A header without a Mode column is not a CHIRP file: its lines are read as plain text.
    EXPECT_EQ(read("Location,Name,Frequency\n0,A,145.5\n").errors,
              (std::vector<std::string>{
                  "line 1: needs a mode after the frequency (usb, lsb, am-wide, fm-narrow, "
                  "am-narrow, fm-wide)",
                  "line 2: needs a mode after the frequency (usb, lsb, am-wide, fm-narrow, "
                  "am-narrow, fm-wide)"}));
}

TEST(ChannelList, BadChirpRows) {
    const ChannelList list = read(
        "Location,Name,Frequency,Mode\n"
        "0,A,146.52001,FM\n"
        "1,\"B,146.52,FM\n"
        "2,C,,FM\n"
        "3,D,1000,FM\n"
        "4,E,145.5,\n");
    EXPECT_TRUE(list.channels.empty());
    EXPECT_EQ(list.errors, (std::vector<std::string>{
                               "line 2: 146.52001: range 1 tunes in steps of 100 Hz",
                               "line 3: a quote is not closed",
                               "line 4: no frequency",
                               "line 5: 1000: above range 1 (60 to 905 MHz)",
                           }));
    EXPECT_EQ(
        list.warnings,
        (std::vector<std::string>{"line 6: mode (none) is not one of the receiver's; left out"}));
}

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
        ASSERT_EQ(checked.error, "") << c.from;
        EXPECT_EQ(checked.search.size(), c.size) << c.from;
        EXPECT_EQ(checked.search[c.size - 1].hz, c.last) << c.from;
        EXPECT_EQ(checked.search[0].mode, "fm-narrow");
    }
}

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
