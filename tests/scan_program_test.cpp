// The scan program's parts that stand between its options and the scanner: the plan made of a
// channel list, and the output that keeps the status line out of the way of other lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/signals.h"
#include "doubles/manual_clock.h"
#include "link/commands.h"
#include "scan/scan_output.h"
#include "scanning/scan_plan.h"

namespace frg {
namespace {

// Tunes nothing for real: the digits of each tuning command; the line is free at once.
class TuningLog final : public ScanLink {
  public:
    explicit TuningLog(Clock& clock) : clock_(clock) {}
    void send(const ReceiverCommand& command) override {
        const DecodedCommand decoded = decodeCommand(command);
        if (decoded.kind != DecodedCommand::Kind::Mode) {
            tuned.push_back(decoded.digits);
        }
    }
    std::optional<Clock::TimePoint> lineFreeAt() override { return clock_.now(); }
    bool squelchOpen() override { return false; }
    std::vector<std::string> tuned;

  private:
    Clock& clock_;
};

// No keys: each wait runs the manual clock to its deadline.
class NoKeys final : public ScanInput {
  public:
    explicit NoKeys(ManualClock& clock) : clock_(clock) {}
    std::optional<char> waitForKey(Clock::TimePoint deadline) override {
        if (deadline > clock_.now()) {
            clock_.advance(std::chrono::ceil<Milliseconds>(deadline - clock_.now()));
        }
        return std::nullopt;
    }

  private:
    ManualClock& clock_;
};

struct ScanPlanOfAList : ::testing::Test {
    std::string path = ::testing::TempDir() + "scan_plan_" + std::to_string(getpid()) + ".txt";
    std::vector<std::string> errors;
    ScanOptions options;

    void SetUp() override {
        options.listPath = path;
        options.squelchLine = SquelchLine::None;
        options.passes = 2;
    }
    void TearDown() override { std::remove(path.c_str()); }

    ScanChannels read(const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
        return scanChannelsOf(FrequencyRange::One, options, Charset::Utf8,
                              [this](const std::string& line) { errors.push_back(line); });
    }
};

TEST_F(ScanPlanOfAList, AChannelMarkedSkipIsNeverTuned) {
    const ScanChannels channels = read(
        "145.5 fm-narrow skip Simplex\n"
        "145.6 fm-narrow\n"
        "145.7 am-wide skip\n"
        "145.8 am-wide\n");
    ASSERT_EQ(channels.status, 0);
    EXPECT_TRUE(errors.empty());
    const ScanPlan plan = scanPlanOf(FrequencyRange::One, options, channels);
    EXPECT_FALSE(plan.squelch);
    ManualClock clock;
    TuningLog link(clock);
    NoKeys keys(clock);
    ScanObserver observer;
    EXPECT_EQ(runScan(plan, link, keys, clock, observer), ScanEnd::Passes);
    EXPECT_EQ(link.tuned,
              (std::vector<std::string>{"14560000", "14580000", "14560000", "14580000"}));
}

TEST_F(ScanPlanOfAList, AListOfSkippedChannelsOnlyIsAllLockedOut) {
    const ScanChannels channels = read("145.5 fm-narrow skip\n");
    const ScanPlan plan = scanPlanOf(FrequencyRange::One, options, channels);
    ManualClock clock;
    TuningLog link(clock);
    NoKeys keys(clock);
    ScanObserver observer;
    EXPECT_EQ(runScan(plan, link, keys, clock, observer), ScanEnd::AllLockedOut);
    EXPECT_TRUE(link.tuned.empty());
}

TEST_F(ScanPlanOfAList, ABadLineIsToldWithThePathAndEndsWithStatus2) {
    const ScanChannels channels = read("145.5 fm-narrow\n2000 fm-narrow\n");
    EXPECT_EQ(channels.status, 2);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("frg9600: " + path + ": line 2: ", 0), 0u) << errors[0];
}

// A list that is missing or cannot be read (a directory opens, its read fails) is told with its
// path and the system's reason, and ends with status 2.
TEST_F(ScanPlanOfAList, AListThatCannotBeOpenedOrReadIsToldWithThePathAndTheReason) {
    const std::string directory = ::testing::TempDir();
    const struct {
        std::string path;
        std::string reason;
    } rows[] = {{path + ".missing", "No such file or directory"}, {directory, "Is a directory"}};
    for (const auto& row : rows) {
        errors.clear();
        options.listPath = row.path;
        const ScanChannels channels =
            scanChannelsOf(FrequencyRange::One, options, Charset::Utf8,
                           [this](const std::string& line) { errors.push_back(line); });
        EXPECT_EQ(channels.status, 2) << row.path;
        EXPECT_EQ(errors,
                  std::vector<std::string>{"frg9600: " + row.path + ": " + row.reason + "\n"});
    }
}

// The two streams of the scan's output as text, from memory streams.
struct ScanOutputStreams : ::testing::Test {
    char* activityText = nullptr;
    std::size_t activitySize = 0;
    char* errorText = nullptr;
    std::size_t errorSize = 0;
    std::FILE* activity = open_memstream(&activityText, &activitySize);
    std::FILE* error = open_memstream(&errorText, &errorSize);

    void TearDown() override {
        std::fclose(activity);
        std::fclose(error);
        std::free(activityText);
        std::free(errorText);
    }
    std::string activityWritten() { return std::string(activityText, activitySize); }
    std::string errorWritten() { return std::string(errorText, errorSize); }
};

TEST_F(ScanOutputStreams, AnActivityLineIsWrittenWithTheStatusLineTakenAwayAndShownAgain) {
    ScanOutput output(activity, error, true);
    output.activity("first\n");
    output.status("145.5000 MHz");
    output.activity("second\n");
    output.tell("summary\n");
    output.tell("after\n");
    EXPECT_EQ(activityWritten(), "first\nsecond\n");
    EXPECT_EQ(errorWritten(),
              "\r\033[K145.5000 MHz"
              "\r\033[K145.5000 MHz"
              "\r\033[Ksummary\n"
              "after\n");
}

TEST_F(ScanOutputStreams, ANoteWhileTheScanGoesOnHasTheStatusLineShownAgainAfterIt) {
    ScanOutput output(activity, error, true);
    output.note("before\n");
    output.status("145.5000 MHz");
    output.note("during\n");
    EXPECT_EQ(errorWritten(),
              "before\n"
              "\r\033[K145.5000 MHz"
              "\r\033[Kduring\n145.5000 MHz");
}

// A line as wide as the terminal or wider would wrap, and each new one would then leave the
// row above it behind: the status line is cut to one column less than the terminal's width.
TEST_F(ScanOutputStreams, AStatusLineIsCutToOneColumnLessThanTheTerminalsWidth) {
    int columns = 20;
    ScanOutput output(activity, error, true, "standard output", [&] { return columns; });
    output.status("21.9 ch/s  118.7000 MHz  am-wide  Tower  busy");
    output.activity("line\n");
    columns = 0;  // unknown: the whole line
    output.status("21.9 ch/s  118.7000 MHz  am-wide  Tower  busy");
    columns = 13;  // a character of two bytes counts once, and is never split
    output.status("held 0:01  \xC3\x85land");
    columns = 10;  // a line one column narrower than the terminal is left whole
    output.status("held 0:01");
    EXPECT_EQ(errorWritten(),
              "\r\033[K21.9 ch/s  118.7000"
              "\r\033[K21.9 ch/s  118.7000"
              "\r\033[K21.9 ch/s  118.7000 MHz  am-wide  Tower  busy"
              "\r\033[Kheld 0:01  \xC3\x85"
              "\r\033[Kheld 0:01");
}

TEST_F(ScanOutputStreams, WithoutAStatusLineNothingButTheLinesReachStandardError) {
    ScanOutput output(activity, error, false);
    EXPECT_FALSE(output.statusSink());
    output.activitySink()("first\n");
    output.clearStatusLine();
    output.tell("summary\n");
    EXPECT_EQ(activityWritten(), "first\n");
    EXPECT_EQ(errorWritten(), "summary\n");
}

TEST_F(ScanOutputStreams, AnActivityLineThatCannotBeWrittenIsAFailureWithTheFileAndReason) {
    std::FILE* full = std::fopen("/dev/full", "a");
    ASSERT_NE(full, nullptr);
    ScanOutput output(full, error, true, "/dev/full");
    output.status("145.5000 MHz");
    try {
        output.activity("2026-12-21T03:04:05+01:00\t145.5000\tfm-narrow\t\t1.0\n");
        ADD_FAILURE() << "no failure";
    } catch (const ActivityNotWritten& failure) {
        EXPECT_EQ(failure.device(), "/dev/full");
        EXPECT_EQ(failure.reason(), "No space left on device");
    }
    std::fclose(full);
}

}  // namespace
}  // namespace frg
