/*
 * Turns scan logs held in string literals into occupancy figures and checks what is written from
 * them: rtl_power rows, a channel list and a CHIRP CSV. Each test takes the same path, from
 * readScanLog through occupancyOf to one of the writers. The two list forms are then fed to
 * readChannelList, so writer and reader are held to agree on names, modes and lockouts. What a
 * writer had to change or leave out is expected in its notes.
 */
#include "occupancy/heard_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tuning/channel_list.h"

namespace frg {
namespace {

// The mode words that both the list writer and the reader are given; a heard channel whose mode is
// not among them is left out of the list with a note.
const std::vector<std::string> kModeWords = {"usb",       "lsb",       "am-wide",
                                             "fm-narrow", "am-narrow", "fm-wide"};

// Keeps empty parts: text that ends with the separator gives a last part of "", and empty text
// gives one empty part. The separator must not be empty, or the search would stay at the same
// place and the loop would not end.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = text.find(separator, from);
        // On the last part end is npos, and substr cuts the huge count down to what is left of the
        // text.
        parts.push_back(text.substr(from, end - from));
        if (end == std::string::npos) {
            return parts;
        }
        from = end + separator.size();
    }
}

// A search of 144.0000 to 144.1000 MHz in 12.5 kHz steps (9 steps) from 04:00 to 04:03:
// 144.0250 open 15 s in the second minute; in the third minute the scan held on 144.0500 for
// 30 s, open all of it, so the other steps were scanned for half of that minute only.
const char* const kSearch =
    "# run-start 2026-12-21T04:00:00+01:00 channels=9 search=144.0000-144.1000/0.0125 "
    "mode=fm-narrow\n"
    "2026-12-21T04:01:00+01:00\t144.0250\tfm-narrow\t\t15.0\n"
    "# hold 2026-12-21T04:02:00+01:00 on 144.0500 fm-narrow\n"
    "2026-12-21T04:02:00+01:00\t144.0500\tfm-narrow\t\t30.0\n"
    "# hold 2026-12-21T04:02:30+01:00 off\n"
    "# run-end 2026-12-21T04:03:00+01:00\n";

TEST(RtlPower, RowsHaveTheDocumentedFields) {
    std::vector<std::string> rows;
    writeRtlPower(occupancyOf(readScanLog(kSearch, "search.log")),
                  [&](const std::string& row) { rows.push_back(row); });
    ASSERT_EQ(rows.size(), 3U);
    for (const std::string& row : rows) {
        ASSERT_TRUE(row.ends_with("\n"));
        const std::vector<std::string> fields = split(row.substr(0, row.size() - 1), ", ");
        // Six leading fields, then one value for each of the nine steps.
        ASSERT_EQ(fields.size(), 6U + 9U) << row;
        EXPECT_EQ(fields[0], "2026-12-21");
        EXPECT_EQ(fields[2], "143993750");  // half a step below the first step
        EXPECT_EQ(fields[3], "144106250");  // half a step above the last
        EXPECT_EQ(fields[4], "12500.00");
        EXPECT_EQ(fields[5], "60");  // the seconds of the row the search ran
        // Hz high - Hz low is one step per value, as rtl_power's rows have it.
        EXPECT_EQ((std::stoll(fields[3]) - std::stoll(fields[2])) / 12500, 9);
    }
    EXPECT_EQ(rows[0], "2026-12-21, 04:00:00, 143993750, 144106250, 12500.00, 60, " +
                           std::string("0, 0, 0, 0, 0, 0, 0, 0, 0\n"));
    // 144.0250 is two steps of 0.0125 above 144.0000, so its value is the third. It was open 15 s
    // of the 60 s it was scanned: 15 / 60 = 0.2500.
    EXPECT_EQ(rows[1], "2026-12-21, 04:01:00, 143993750, 144106250, 12500.00, 60, " +
                           std::string("0, 0, 0.2500, 0, 0, 0, 0, 0, 0\n"));
    // 144.0500 is the fifth step. The hold kept it scanned for the whole minute, the first half
    // held and the second in the normal round, so its 30 s open count against 60 s and not against
    // 30: 0.5000.
    EXPECT_EQ(rows[2], "2026-12-21, 04:02:00, 143993750, 144106250, 12500.00, 60, " +
                           std::string("0, 0, 0, 0, 0.5000, 0, 0, 0, 0\n"));
}

// Adds two runs to the search above. The first scans a channel list, so it has no steps to make a
// row of, even though a period was heard in it. The second is a search again, but from 06:00:30 to
// 06:01:00 only.
TEST(RtlPower, OnlyTheMinutesTheSearchRan) {
    std::vector<std::string> rows;
    writeRtlPower(
        occupancyOf(readScanLog(std::string(kSearch) +
                                    "# run-start 2026-12-21T05:00:30+01:00 list=a.txt\n"
                                    "2026-12-21T05:01:00+01:00\t145.5125\tfm-narrow\tX\t1.0\n"
                                    "# run-end 2026-12-21T05:10:00+01:00\n"
                                    "# run-start 2026-12-21T06:00:30+01:00 channels=9 "
                                    "search=144.0000-144.1000/0.0125 mode=fm-narrow\n"
                                    "# run-end 2026-12-21T06:01:00+01:00\n",
                                "search.log")),
        [&](const std::string& row) { rows.push_back(row); });
    // Three rows from the first search and one from the last. That row is stamped with the start
    // of its minute, 06:00:00, while its seconds field tells that just 30 of the 60 were searched.
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_TRUE(rows[3].starts_with("2026-12-21, 06:00:00, 143993750, 144106250, 12500.00, 30, "))
        << rows[3];
}

// The channels are out of frequency order on purpose, since the lists are expected sorted. The
// names cover the awkward cases: a '#', a leading keyword, a comma with quotes, and no name at
// all. 121.5000 is heard first and locked out later, so it must come back marked as skipped.
const char* const kHeard =
    "# run-start 2026-12-21T01:00:00+01:00 channels=5 list=night.txt\n"
    "2026-12-21T01:10:00+01:00\t145.5125\tfm-narrow\tCalling\t12.3\n"
    "2026-12-21T01:11:00+01:00\t27.1850\tam-wide\tCB #19\t4.0\n"
    "2026-12-21T01:12:00+01:00\t433.9500\tfm-narrow\tskip me not\t1.0\n"
    "2026-12-21T01:13:00+01:00\t7.0500\tlsb\tTower, \"north\"\t2.0\n"
    "2026-12-21T01:14:00+01:00\t88.5000\tfm-wide\t\t3.0\n"
    "2026-12-21T01:15:00+01:00\t121.5000\tam-narrow\tBirdie\t1.0\n"
    "# lockout 2026-12-21T01:20:00+01:00 121.5000 am-narrow Birdie\n"
    "# run-end 2026-12-21T02:00:00+01:00\n";

// A channel as one comparable line: "hz mode [skip] 'name'".
std::vector<std::string> shown(const ChannelList& list) {
    std::vector<std::string> lines;
    for (const Channel& c : list.channels) {
        // The priority mark is not part of this text, so a test that cares about it has to look at
        // the channel itself.
        lines.push_back(std::to_string(c.hz) + " " + c.mode + (c.lockedOut ? " skip" : "") + " '" +
                        c.name + "'");
    }
    return lines;
}

TEST(HeardLists, AChannelListReadsBackAsTheHeardChannels) {
    const HeardList list =
        heardChannelList(occupancyOf(readScanLog(kHeard, "night.log")), kModeWords);
    // Range 2 takes 7.05 and 27.185 MHz, range 1 the rest.
    const ChannelList low = readChannelList(list.text.substr(0, list.text.find("88.5000")),
                                            FrequencyRange::Two, kModeWords);
    ASSERT_FALSE(low.hasErrors) << low.report().front();
    // In a channel list '#' starts a comment, so the name 'CB #19' is written without it, or the
    // reader would stop at 'CB'. Commas and quotes need no such care here.
    EXPECT_EQ(shown(low), (std::vector<std::string>{"7050000 lsb 'Tower, \"north\"'",
                                                    "27185000 am-wide 'CB 19'"}));
    const std::size_t high = list.text.find("88.5000");
    const ChannelList rest =
        readChannelList(list.text.substr(high), FrequencyRange::One, kModeWords);
    ASSERT_FALSE(rest.hasErrors) << rest.report().front();
    EXPECT_EQ(shown(rest),
              (std::vector<std::string>{"88500000 fm-wide ''", "121500000 am-narrow skip 'Birdie'",
                                        "145512500 fm-narrow 'Calling'",
                                        "433950000 fm-narrow 'Skip me not'"}));
    // Just the two names that had to change are noted; the lockout and the missing name bring no
    // note.
    EXPECT_EQ(list.notes, (std::vector<std::string>{
                              "27.1850 MHz am-wide: the name is written 'CB 19'",
                              "433.9500 MHz fm-narrow: the name is written 'Skip me not'",
                          }));
    // The figures go behind a '#', which is why 'Calling' above reads back without them.
    EXPECT_NE(list.text.find("145.5125 fm-narrow Calling  # 1 period, 12.3 s open\n"),
              std::string::npos);
}

// A name whose first word the reader takes as a keyword comes back as that name, capitalised
// (the form the reader leaves to names), and never makes its channel a lockout or the priority.
TEST(HeardLists, ANameThatBeginsWithAKeywordReadsBackAsTheName) {
    // A keyword counts only as a whole word in the reader's lower-case form: 'Priority net' and
    // 'prioritynet' stay as they are, while 'priority net' and a bare 'skip' get a capital. The
    // row with lockedOut set checks that a real skip mark and such a name can stand on one line.
    const struct {
        std::string name;
        bool lockedOut;
        std::string readBack;
    } cases[] = {
        {"priority net", false, "Priority net"},
        {"priority", false, "Priority"},
        {"skip", false, "Skip"},
        {"priority net", true, "Priority net"},
        {"Priority net", false, "Priority net"},
        {"prioritynet", false, "prioritynet"},
    };
    for (const auto& c : cases) {
        // The log is built around one heard period; for a locked-out case a lockout line with the
        // same frequency, mode and name follows it.
        const std::string log =
            "# run-start 2026-12-21T01:00:00+01:00 channels=1 list=night.txt\n"
            "2026-12-21T01:10:00+01:00\t145.5125\tfm-narrow\t" +
            c.name + "\t12.3\n" +
            (c.lockedOut ? "# lockout 2026-12-21T01:20:00+01:00 145.5125 fm-narrow " + c.name + "\n"
                         : "") +
            "# run-end 2026-12-21T02:00:00+01:00\n";
        const HeardList list =
            heardChannelList(occupancyOf(readScanLog(log, "one.log")), kModeWords);
        const ChannelList back = readChannelList(list.text, FrequencyRange::One, kModeWords);
        ASSERT_FALSE(back.hasErrors) << c.name;
        ASSERT_EQ(back.channels.size(), 1U) << c.name;
        EXPECT_EQ(back.channels[0].name, c.readBack) << list.text;
        EXPECT_FALSE(back.channels[0].priority) << list.text;
        EXPECT_EQ(back.channels[0].lockedOut, c.lockedOut) << list.text;
        // A note is due exactly when the name was changed on its way into the list.
        EXPECT_EQ(list.notes.size(), c.name == c.readBack ? 0U : 1U) << c.name;
    }
}

TEST(HeardLists, ChirpCsvReadsBackAsTheHeardChannels) {
    const HeardList csv = heardChirpCsv(occupancyOf(readScanLog(kHeard, "night.log")));
    // Quoting lets a CSV field hold any of these names, and lockouts have their own Skip column,
    // so no name needs changing.
    EXPECT_TRUE(csv.notes.empty());
    EXPECT_TRUE(csv.text.starts_with(
        "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,"
        "RxDtcsCode,CrossMode,Mode,TStep,Skip,Power,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE\n"));
    // Every row has the header's 21 columns.
    const std::vector<std::string> rows = split(csv.text, "\n");
    // rows[0] is the header, so rows[1] is the lowest channel, 7.05 MHz. Its name holds a comma
    // and quotes, so the field is quoted and each inner quote doubled.
    EXPECT_NE(rows[1].find("1,\"Tower, \"\"north\"\"\",7.050000,,0.000000,,88.5,88.5,023,NN,023,"
                           "Tone->Tone,LSB,"),
              std::string::npos)
        << rows[1];
    // CHIRP's CSV carries every name as it is, '#' and "skip" too. Range 1 leaves out the two
    // channels below it, and range 2 takes them.
    const ChannelList high = readChannelList(csv.text, FrequencyRange::One, kModeWords);
    ASSERT_FALSE(high.hasErrors) << high.report().front();
    EXPECT_EQ(high.warnings().size(), 2U);
    EXPECT_EQ(shown(high),
              (std::vector<std::string>{"88500000 fm-wide ''", "121500000 am-narrow skip 'Birdie'",
                                        "145512500 fm-narrow 'Calling'",
                                        "433950000 fm-narrow 'skip me not'"}));
    // A smaller CSV of the header and the two lowest channels, which range 2 reads without the
    // four it would not be asked for here.
    const ChannelList low = readChannelList(rows[0] + "\n" + rows[1] + "\n" + rows[2] + "\n",
                                            FrequencyRange::Two, kModeWords);
    ASSERT_FALSE(low.hasErrors) << low.report().front();
    EXPECT_EQ(shown(low), (std::vector<std::string>{"7050000 lsb 'Tower, \"north\"'",
                                                    "27185000 am-wide 'CB #19'"}));
}

// The log is a single period line without a run around it, and its channel still counts as heard.
// The list writer checks the mode against the words it is given, the CSV writer against the modes
// CHIRP has, so the two notes differ.
TEST(HeardLists, AModeTheReceiverDoesNotHaveIsLeftOut) {
    const Occupancy o = occupancyOf(
        readScanLog("2026-12-21T01:10:00+01:00\t145.5125\tdigital\tX\t1.0\n", "odd.log"));
    EXPECT_EQ(
        heardChannelList(o, kModeWords).notes,
        (std::vector<std::string>{"145.5125 MHz digital: not a mode of the receiver; left out"}));
    EXPECT_EQ(heardChirpCsv(o).notes,
              (std::vector<std::string>{"145.5125 MHz digital: CHIRP has no such mode; left out"}));
}

}  // namespace
}  // namespace frg
