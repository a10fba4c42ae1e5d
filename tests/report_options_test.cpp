/*
 * Checks how the words after `report` become a ReportArguments: the action and error text in one
 * half, the logs, times, format and output paths in the other. The cases go through parse(), which
 * puts the command's name in front and hands the words to parseReportArguments. The last test goes
 * a step further and turns named times into instants, with TZ set for the whole process by a
 * TimeZone object that puts the old value back.
 */
#include "report/report_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "report/report.h"

namespace frg {
namespace {

// The command's own name is the first word and must not be taken for a log: parse({}) gives an
// empty list of logs.
ReportArguments parse(std::vector<std::string> words) {
    words.insert(words.begin(), "report");
    CommandLine line;
    line.words = words;
    return parseReportArguments(line);
}

TEST(ReportOptions, WhatTheWordsSet) {
    const ReportArguments a =
        parse({"--since", "2026-12-20T22:00", "--until=2026-12-21", "--format", "tsv", "--svg",
               "night.svg", "--rtl-power", "night.csv", "--list", "heard.txt", "--chirp",
               "heard.csv", "a.log", "b.log"});
    ASSERT_EQ(a.arguments.action, Action::Run) << a.arguments.error;
    EXPECT_EQ(a.report.logs, (std::vector<std::string>{"a.log", "b.log"}));
    // Both are dereferenced below, so the test stops here if one is unset.
    ASSERT_TRUE(a.report.since && a.report.until);
    EXPECT_EQ(a.report.since->civil.hour, 22);
    // A time named without an offset leaves this unset, not zero, which keeps "local" apart from
    // UTC.
    EXPECT_FALSE(a.report.since->offsetSeconds);
    EXPECT_EQ(a.report.until->civil.day, 21);
    EXPECT_EQ(a.report.format, ReportFormat::Tsv);
    EXPECT_EQ(a.report.svgPath, "night.svg");
    EXPECT_EQ(a.report.rtlPowerPath, "night.csv");
    EXPECT_EQ(a.report.listPath, "heard.txt");
    EXPECT_EQ(a.report.chirpPath, "heard.csv");

    const ReportArguments none = parse({});
    ASSERT_EQ(none.arguments.action, Action::Run);
    EXPECT_TRUE(none.report.logs.empty());
    EXPECT_EQ(none.report.format, ReportFormat::Terminal);
    EXPECT_TRUE(none.report.svgPath.empty());
}

TEST(ReportOptions, OptionsMayFollowTheLogs) {
    // A lone "-" counts as a log, and after "--" so does a word that starts with dashes. The logs
    // keep the order they were given in.
    const ReportArguments a =
        parse({"a.log", "--svg", "a.svg", "-", "b.log", "--format=text", "--", "--odd.log"});
    ASSERT_EQ(a.arguments.action, Action::Run) << a.arguments.error;
    EXPECT_EQ(a.report.logs, (std::vector<std::string>{"a.log", "-", "b.log", "--odd.log"}));
    EXPECT_EQ(a.report.svgPath, "a.svg");
    EXPECT_EQ(a.report.format, ReportFormat::Text);
    EXPECT_EQ(parse({"a.log", "--help"}).arguments.action, Action::Help);
}

TEST(ReportOptions, Misuse) {
    struct Case {
        std::vector<std::string> words;
        std::string error;
    };
    // The rows cover values that do not parse, empty or absent arguments, two outputs that name
    // one file, and an unknown option. "--chirp=" counts as an empty argument, not an absent one.
    const Case cases[] = {
        {{"--since", "yesterday"},
         "option '--since' takes a date (2026-12-21) or a date and time (2026-12-21T22:00), not "
         "'yesterday'"},
        {{"--until", "2026-12-21T25:00"},
         "option '--until' takes a date (2026-12-21) or a date and time (2026-12-21T22:00), not "
         "'2026-12-21T25:00'"},
        {{"--format", "csv"}, "option '--format' takes text or tsv, not 'csv'"},
        {{"--svg", ""}, "option '--svg' needs a file"},
        {{"a.log", "--chirp="}, "option '--chirp' needs a file"},
        {{"--svg", "x", "--list", "x"}, "--svg and --list name one file, 'x'"},
        // Not standard output, which has the report, nor a file named "-" made unasked.
        {{"--svg", "-"}, "option '--svg' takes a file, not '-' (standard output has the report)"},
        {{"a.log", "--list=-"},
         "option '--list' takes a file, not '-' (standard output has the report)"},
        {{"--svg"}, "option '--svg' requires an argument"},
        {{"--pictures", "x"}, "unrecognized option '--pictures'"},
    };
    for (const Case& c : cases) {
        const ReportArguments a = parse(c.words);
        ASSERT_EQ(a.arguments.action, Action::Misuse) << c.error;
        EXPECT_EQ(a.arguments.error, "frg9600: " + c.error + "\nTry 'frg9600 --help'.\n");
    }
}

// The local time zone as TZ names it, for the test's length.
class TimeZone {
  public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            // Copied, because the setenv below may change or free what getenv pointed at.
            old_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        // An unset TZ and an empty one mean different things to the C library, hence the optional.
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    std::optional<std::string> old_;
};

TEST(ReportOptions, ATimeWithoutOffsetIsLocal) {
    // POSIX puts the sign the other way round: CET-1 is one hour ahead of UTC. CEST, two hours
    // ahead, runs from the last Sunday of March to the last Sunday of October.
    const TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const auto instant = [](const char* text) { return *instantOf(*parseNamedTime(text)); };
    // Winter takes off one hour, 01:00 to 00:00Z. Midnight on 1 July takes off two, which lands on
    // 30 June at 22:00Z. With +05:00 written out the zone plays no part: 01:00 becomes 20:00Z the
    // day before.
    EXPECT_EQ(instant("2026-12-21T01:00"), parseLogTime("2026-12-21T00:00:00Z")->ms);
    EXPECT_EQ(instant("2026-07-01"), parseLogTime("2026-06-30T22:00:00Z")->ms);
    EXPECT_EQ(instant("2026-12-21T01:00+05:00"), parseLogTime("2026-12-20T20:00:00Z")->ms);
}

}  // namespace
}  // namespace frg
