// The files a scan reads at its start and adds to: the lockouts and a search's finds; and what
// they and the priority option do to the plan.
#include "scanning/channel_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace frg {
namespace {

// Checks the channel files a scan keeps, and what they do to its plan, against real files in a
// temporary directory. Reading a file gives a set of frequencies; LockoutFile and StoreFile start
// from that set, so that they append just what the file does not hold yet. The lines they append
// must read back through the same channel list reader. The later tests work on a ScanPlan in
// memory, where priorityChannelOf picks the priority channel and lockOutFrequencies marks channels
// to leave out and may drop the priority.
const std::vector<std::string> kModeWords = {"usb",       "lsb",       "am-wide",
                                             "fm-narrow", "am-narrow", "fm-wide"};

// Each test gets a fresh directory, so files of one test cannot be seen by another.
struct ChannelFiles : ::testing::Test {
    std::string dir = [] {
        char name[] = "/tmp/frg9600-files-XXXXXX";
        return std::string(mkdtemp(name));
    }();
    std::vector<std::string> told;
    // Collects the messages instead of printing them, so a test can end by checking that none was
    // told.
    FileTell tell = [this](const std::string& line) { told.push_back(line); };

    // Removes the directory with all it holds, including the subdirectory one of the tests makes.
    ~ChannelFiles() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string path(const std::string& name) const { return dir + "/" + name; }
    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // before the next read. An existing file is replaced.
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name)) << text;
    }
    // A missing file gives an empty text, the same as an empty file; a test that cares has to
    // check that the file exists.
    std::string contents(const std::string& name) const {
        std::ifstream in(path(name));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    ChannelFile read(const std::string& name) const {
        return readChannelFile(path(name), FrequencyRange::One, kModeWords, Charset::Ascii);
    }
};

// The receiver mode stays FmNarrow whatever mode word is passed. The file lines are written from
// the word, as the "am-wide" case shows.
ScanChannel channel(std::int64_t hz, const std::string& name = "",
                    const std::string& mode = "fm-narrow") {
    return {Channel{hz, mode, false, name, 0}, ReceiverMode::FmNarrow};
}

TEST_F(ChannelFiles, AMissingOrEmptyFileNamesNothingABadOneStopsTheScan) {
    EXPECT_TRUE(read("missing").frequencies.empty());
    EXPECT_FALSE(read("missing").failed);
    write("empty", "");
    write("comments", "# birdies\n\n");
    for (const char* name : {"empty", "comments"}) {
        EXPECT_TRUE(read(name).frequencies.empty()) << name;
        EXPECT_FALSE(read(name).failed) << name;
        EXPECT_TRUE(read(name).messages.empty()) << name;
    }
    write("named", "145.5 fm-narrow Simplex\n145.5 usb\n120.0 am-wide skip # a birdie\n");
    // The set holds 145.5 once although two lines name it, and a line marked "skip" counts like
    // any other.
    EXPECT_EQ(read("named").frequencies, (std::set<std::int64_t>{120'000'000, 145'500'000}));
    // One bad line fails the whole file, even after a good one. 145.50001 MHz is 145500010 Hz,
    // which is not a multiple of 100 Hz.
    write("bad", "145.5 fm-narrow\n145.50001 fm-narrow\n");
    EXPECT_TRUE(read("bad").failed);
    EXPECT_EQ(read("bad").messages,
              std::vector<std::string>{"line 2: 145.50001: range 1 tunes in steps of 100 Hz"});
    // A path that exists but cannot be read is a failure, unlike a missing file, which is the
    // normal state before the first lockout.
    ASSERT_EQ(::mkdir(path("a directory").c_str(), 0755), 0);
    EXPECT_TRUE(read("a directory").failed);
    EXPECT_EQ(read("a directory").messages, std::vector<std::string>{"Is a directory"});
}

TEST_F(ChannelFiles, ALineReadsBackAsItsChannel) {
    // A name must not change the meaning of its line. Tab, "#" and line end become spaces, because
    // "#" would start a comment and a line end a second line. A name starting with "skip" or
    // "priority" gets a capital, so that the reader does not take it for the marker.
    const struct {
        ScanChannel channel;
        std::string comment, line;
    } cases[] = {
        {channel(145'512'500, "Repeater input"), "", "145.5125 fm-narrow Repeater input\n"},
        {channel(145'500'000), "", "145.5000 fm-narrow\n"},
        {channel(145'500'000, "a\tb#c\nd"), "", "145.5000 fm-narrow a b c d\n"},
        {channel(145'500'000, "skip this"), "", "145.5000 fm-narrow Skip this\n"},
        {channel(145'500'000, "priority one"), "", "145.5000 fm-narrow Priority one\n"},
        {channel(118'100'000, "", "am-wide"), "first heard T",
         "118.1000 am-wide # first heard T\n"},
    };
    for (const auto& c : cases) {
        const std::string line = channelListLine(c.channel, c.comment);
        EXPECT_EQ(line, c.line);
        const ChannelList list =
            readChannelList(line, FrequencyRange::One, kModeWords, Charset::Ascii);
        ASSERT_EQ(list.channels.size(), 1u) << line;
        EXPECT_EQ(list.channels[0].hz, c.channel.channel.hz);
        EXPECT_EQ(list.channels[0].mode, c.channel.channel.mode);
        // These two flags would be set if the names "skip this" or "priority one" were read as
        // markers.
        EXPECT_FALSE(list.channels[0].lockedOut);
        EXPECT_FALSE(list.channels[0].priority);
    }
}

TEST_F(ChannelFiles, TheLockoutKeyAddsOneLineCreatingTheFileOnceAtTheFirst) {
    LockoutFile lockouts(path("lockouts.txt"), {}, tell, Charset::Ascii);
    lockouts.lockedOut(channel(145'512'500, "Repeater"));
    struct stat facts {};
    ASSERT_EQ(::stat(path("lockouts.txt").c_str(), &facts), 0);
    EXPECT_EQ(contents("lockouts.txt"), "145.5125 fm-narrow Repeater\n");
    // A second frequency goes below the first; the file is added to, not rewritten.
    lockouts.lockedOut(channel(146'000'000));
    lockouts.lockedOut(channel(145'512'500, "Repeater", "usb"));  // the same frequency
    EXPECT_EQ(contents("lockouts.txt"), "145.5125 fm-narrow Repeater\n146.0000 fm-narrow\n");
    // A user's file whose last line has no line end: the next line goes on a line of its own.
    write("own.txt", "# mine\n120.0 am-wide birdie");
    LockoutFile own(path("own.txt"), read("own.txt").frequencies, tell, Charset::Ascii);
    // 120 MHz is in the set read from the file, so nothing is added. The 121 MHz that follows
    // first completes the user's last line and then adds its own.
    own.lockedOut(channel(120'000'000));
    own.lockedOut(channel(121'000'000));
    EXPECT_EQ(contents("own.txt"), "# mine\n120.0 am-wide birdie\n121.0000 fm-narrow\n");
    EXPECT_TRUE(told.empty());
    // A file that cannot be written is told, and the scan goes on.
    LockoutFile nowhere(path("no/such/dir"), {}, tell, Charset::Ascii);
    nowhere.lockedOut(channel(145'500'000));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "frg9600: " + path("no/such/dir") +
                           ": 145.5000 not added: No such file or directory\n");
}

TEST_F(ChannelFiles, EachFrequencyASearchHeardIsStoredOnceAcrossRuns) {
    // Turns the clock's time into plain text the test can predict: 100 ms after the epoch becomes
    // "T100".
    const Timestamp at = [](Clock::TimePoint t) {
        std::string text = "T";
        text +=
            std::to_string(std::chrono::duration_cast<Milliseconds>(t.time_since_epoch()).count());
        return text;
    };
    {
        // The inner scope is one run of the program. 145.5125 is heard at 100 and again at 300 ms;
        // the store remembers its own finds, so the line keeps T100.
        StoreFile store(path("finds.txt"), read("finds.txt").frequencies, at, tell, Charset::Ascii);
        store.opened(channel(145'512'500), Clock::TimePoint{} + Milliseconds(100));
        store.opened(channel(145'525'000), Clock::TimePoint{} + Milliseconds(200));
        store.opened(channel(145'512'500), Clock::TimePoint{} + Milliseconds(300));
    }
    {
        // The second run knows the earlier finds just from the file it reads here. 145.525
        // therefore keeps T200, and 145.55 alone is added, with T500.
        StoreFile store(path("finds.txt"), read("finds.txt").frequencies, at, tell, Charset::Ascii);
        store.opened(channel(145'525'000), Clock::TimePoint{} + Milliseconds(400));
        store.opened(channel(145'550'000), Clock::TimePoint{} + Milliseconds(500));
    }
    EXPECT_EQ(contents("finds.txt"),
              "145.5125 fm-narrow # first heard T100\n"
              "145.5250 fm-narrow # first heard T200\n"
              "145.5500 fm-narrow # first heard T500\n");
    // The file reads back as a channel list to scan.
    EXPECT_EQ(read("finds.txt").frequencies.size(), 3u);
    EXPECT_TRUE(told.empty());
}

// The channels are declared before the plan because the plan's initialiser already asks for their
// number.
struct PlanFromChannels : ::testing::Test {
    std::vector<ScanChannel> channels = {
        {Channel{145'500'000, "fm-narrow", false, "Simplex", 1}, ReceiverMode::FmNarrow},
        {Channel{121'500'000, "am-wide", false, "Distress", 2}, ReceiverMode::AmWide},
        {Channel{146'000'000, "usb", false, "", 3}, ReceiverMode::Usb},
    };
    ScanPlan plan = [this] {
        ScanPlan p;
        p.channelCount = channels.size();
        // Reads the fixture's vector at each call, so a test that changes a channel later changes
        // what the plan sees.
        p.channelAt = [this](std::size_t i) { return channels[i]; };
        return p;
    }();
};

TEST_F(PlanFromChannels, ThePriorityTakesTheListsModeAndNameForItsFrequencyElseItsOwn) {
    const ScanChannel given{Channel{121'500'000, "fm-narrow", false, "", 0},
                            ReceiverMode::FmNarrow};
    std::optional<ScanChannel> priority = priorityChannelOf(plan, given);
    // Guards the accesses below, which need a value.
    ASSERT_TRUE(priority);
    // 121.5 MHz is on the list as am-wide, so the list's mode replaces the fm-narrow given with
    // the option.
    EXPECT_EQ(priority->mode, ReceiverMode::AmWide);
    EXPECT_EQ(priority->channel.name, "Distress");
    ScanChannel elsewhere = given;
    // This frequency is not on the list, so the given mode stands.
    elsewhere.channel.hz = 156'800'000;
    priority = priorityChannelOf(plan, elsewhere);
    ASSERT_TRUE(priority);
    EXPECT_EQ(priority->channel.hz, 156'800'000);
    EXPECT_EQ(priority->mode, ReceiverMode::FmNarrow);
    // Without the option: the list's line marked "priority", or none.
    EXPECT_FALSE(priorityChannelOf(plan, std::nullopt));
    channels[2].channel.priority = true;
    priority = priorityChannelOf(plan, std::nullopt);
    ASSERT_TRUE(priority);
    EXPECT_EQ(priority->channel.hz, 146'000'000);
    // The option wins over the list.
    EXPECT_EQ(priorityChannelOf(plan, elsewhere)->channel.hz, 156'800'000);
}

TEST_F(PlanFromChannels, TheLockoutsLeaveOutEveryChannelOnTheirFrequencies) {
    plan.lockedOut = {false, false, true};  // "skip" in the list
    plan.priority = channels[1];
    // The result tells whether the priority channel was lost, not whether anything was locked out:
    // the next call locks out 145.5 MHz and still returns false.
    EXPECT_FALSE(lockOutFrequencies(plan, {}));
    EXPECT_EQ(plan.lockedOut, (std::vector<bool>{false, false, true}));
    // 999 MHz is on no channel and is passed over. The flag set by "skip" stays, as marks add up
    // from call to call.
    EXPECT_FALSE(lockOutFrequencies(plan, {145'500'000, 999'000'000}));
    EXPECT_EQ(plan.lockedOut, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(plan.priority);
    // The priority channel locked out: none.
    EXPECT_TRUE(lockOutFrequencies(plan, {121'500'000}));
    EXPECT_EQ(plan.lockedOut, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(plan.priority);
}

TEST(SearchLockouts, ASearchLeavesOutTheBirdiesTheFileNames) {
    const Search search{144'000'000, 144'100'000, 12'500, "fm-narrow"};
    ScanPlan plan;
    // plan.lockedOut is left empty here; lockOutFrequencies has to bring it to one flag per
    // channel, as the comparison with `expected` demands.
    plan.channelCount = search.size();
    plan.channelAt = [&](std::size_t i) { return ScanChannel{search[i], ReceiverMode::FmNarrow}; };
    // One on a step, one between steps (never tuned, so nothing to leave out).
    lockOutFrequencies(plan, {144'025'000, 144'030'000});
    std::vector<bool> expected(search.size(), false);
    // 144.025 MHz is 25000 Hz above the start, two steps of 12500, so index 2. 144.030 lies
    // between that step and 144.0375 and marks nothing.
    expected[2] = true;
    EXPECT_EQ(plan.lockedOut, expected);
}

}  // namespace
}  // namespace frg
