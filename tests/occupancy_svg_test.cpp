/*
 * Draws occupancy pictures from small scan logs and reads the SVG back to check it. Each test
 * sends log text through readScanLog and occupancyOf, then gives the same result to occupancySvg
 * and, where positions matter, to pictureGeometryOf, so the rectangles are compared with the
 * geometry's own time and row positions. The helpers elements and number pick out rectangles and
 * groups by class and read their attributes. The classes checked are busy for open periods, quiet
 * for times scanned and unscanned for the background under them. The other tests cover labels, the
 * clipping at the present time, the limit on rows and an empty log.
 */
#include "occupancy/occupancy_svg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "svg_elements.h"

namespace frg {
namespace {

// Two runs with an hour between them, and four periods on two channels. It holds the awkward cases
// on purpose: a name with characters that XML must escape, a period of 0.0 s, a hold on the other
// channel and a lockout before the run's end. Several tests share it, so a changed time here moves
// their expected values too.
const char* const kLog =
    "# run-start 2026-12-21T01:00:00+01:00 channels=3 list=night.txt\n"
    "2026-12-21T01:10:00+01:00\t145.5125\tfm-narrow\tCalling & <more>\t12.3\n"
    "# hold 2026-12-21T01:20:00+01:00 on 145.5125 fm-narrow Calling\n"
    "2026-12-21T01:20:00+01:00\t145.5125\tfm-narrow\tCalling & <more>\t60.0\n"
    "# hold 2026-12-21T01:30:00+01:00 off\n"
    "2026-12-21T01:40:00+01:00\t446.0500\tfm-narrow\tPMR\t5.0\n"
    "2026-12-21T01:50:00+01:00\t446.0500\tfm-narrow\tPMR\t0.0\n"
    "# lockout 2026-12-21T01:55:00+01:00 446.0500 fm-narrow PMR\n"
    "# run-end 2026-12-21T02:00:00+01:00\n"
    "# run-start 2026-12-21T03:00:00+01:00 channels=3 list=night.txt\n"
    "# run-end 2026-12-21T03:30:00+01:00\n";

TEST(OccupancyPicture, EachPeriodIsARectangleAtItsTime) {
    const Occupancy o = occupancyOf(readScanLog(kLog, "night.log"));
    const PictureGeometry g = pictureGeometryOf(o);
    // The span goes from the first run's start to the last run's end, not from the first period to
    // the last: 2 h 30 min, or 9,000,000 ms.
    EXPECT_EQ(g.span, (Interval{parseLogTime("2026-12-21T01:00:00+01:00")->ms,
                                parseLogTime("2026-12-21T03:30:00+01:00")->ms}));
    const std::string svg = occupancySvg(o);
    const auto busy = elements(svg, "rect", "busy");
    // An assertion and not an expectation, because the loop below uses busy's size to index the
    // four expected rows.
    ASSERT_EQ(busy.size(), 4U);
    // Rows busiest first: 145.5125, then 446.0500.
    const struct {
        const char* opened;
        double seconds;
        std::size_t row;
    } expected[] = {
        {"2026-12-21T01:10:00+01:00", 12.3, 0},
        {"2026-12-21T01:20:00+01:00", 60.0, 0},
        {"2026-12-21T01:40:00+01:00", 5.0, 1},
        {"2026-12-21T01:50:00+01:00", 0.0, 1},
    };
    // Worked out here apart from g.x, so that the two position checks below do not rest on the
    // same arithmetic. With 1000 units for 9,000,000 ms, 60 s is about 6.67 units, while 5 s would
    // be 0.56 and 0 s nothing, so those two are drawn 1 unit wide.
    const double perMs = g.plotWidth / static_cast<double>(g.span.length());
    for (std::size_t i = 0; i < busy.size(); ++i) {
        const std::int64_t opened = parseLogTime(expected[i].opened)->ms;
        EXPECT_EQ(busy[i].at("data-opened"), expected[i].opened);
        // The tolerance leaves room for a coordinate rounded to two decimals, which is off by at
        // most 0.005.
        EXPECT_NEAR(number(busy[i], "x"), g.x(opened), 0.006) << i;
        EXPECT_NEAR(number(busy[i], "x"),
                    g.plotLeft + static_cast<double>(opened - g.span.fromMs) * perMs, 0.006);
        // At least one unit wide, so that a short call shows.
        EXPECT_NEAR(number(busy[i], "width"), std::max(expected[i].seconds * 1000 * perMs, 1.0),
                    0.006)
            << i;
        EXPECT_NEAR(number(busy[i], "y"), g.rowTop(expected[i].row), 0.006) << i;
        // The attribute keeps the logged length even where the rectangle was widened, so the true
        // seconds can still be read from a 0.0 s period.
        EXPECT_DOUBLE_EQ(number(busy[i], "data-seconds"), expected[i].seconds);
    }
}

// A channel that was scanned and silent must not look like one that nobody listened to. The
// background is drawn for the whole row first, and only the scanned intervals cover it.
TEST(OccupancyPicture, NotScannedIsDrawnApartFromQuiet) {
    const Occupancy o = occupancyOf(readScanLog(kLog, "night.log"));
    const PictureGeometry g = pictureGeometryOf(o);
    const std::string svg = occupancySvg(o);
    // Each row has its whole width as not scanned, and the times it was scanned over it.
    const auto unscanned = elements(svg, "rect", "unscanned");
    ASSERT_EQ(unscanned.size(), 2U);
    EXPECT_NEAR(number(unscanned[1], "x"), g.plotLeft, 0.006);
    EXPECT_NEAR(number(unscanned[1], "width"), g.plotWidth, 0.006);
    // The classes alone would not show on the screen, so the two fills have to differ as well.
    EXPECT_NE(unscanned[1].at("fill"), elements(svg, "rect", "quiet")[0].at("fill"));
    const auto time = [](const char* t) { return parseLogTime(t)->ms; };
    // 446.0500 was scanned 01:00-01:20 and 01:30-01:55 (held elsewhere between, then locked
    // out), and in the second run; the hour between the runs was not scanned at all.
    const std::vector<Interval> quiet446{
        {time("2026-12-21T01:00:00+01:00"), time("2026-12-21T01:20:00+01:00")},
        {time("2026-12-21T01:30:00+01:00"), time("2026-12-21T01:55:00+01:00")},
        {time("2026-12-21T03:00:00+01:00"), time("2026-12-21T03:30:00+01:00")},
    };
    // The quiet rectangles of both channels come in one list, so the second row's are picked out
    // by their top edge. The small tolerance allows for rounding in the written coordinate.
    std::vector<std::map<std::string, std::string>> row446;
    for (const auto& q : elements(svg, "rect", "quiet")) {
        if (std::abs(number(q, "y") - g.rowTop(1)) < 0.01) {
            row446.push_back(q);
        }
    }
    ASSERT_EQ(row446.size(), quiet446.size());
    for (std::size_t i = 0; i < quiet446.size(); ++i) {
        EXPECT_NEAR(number(row446[i], "x"), g.x(quiet446[i].fromMs), 0.006) << i;
        // The right edge is a sum of two rounded numbers, so it gets twice the tolerance of a
        // single coordinate.
        EXPECT_NEAR(number(row446[i], "x") + number(row446[i], "width"), g.x(quiet446[i].toMs),
                    0.012)
            << i;
    }
}

TEST(OccupancyPicture, RowsAreLabelledAndTheHoursRunAlongTheBottom) {
    const Occupancy o = occupancyOf(readScanLog(kLog, "night.log"));
    const std::string svg = occupancySvg(o);
    const auto rows = elements(svg, "g", "channel");
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].at("data-mhz"), "145.5125");
    EXPECT_EQ(rows[1].at("data-mhz"), "446.0500");
    EXPECT_NE(svg.find(">145.5125</text>"), std::string::npos);
    // The name's & and < and > must come out as entities, or the picture would not be well-formed
    // XML.
    EXPECT_NE(svg.find(">Calling &amp; &lt;more&gt;</text>"), std::string::npos);
    EXPECT_NE(svg.find(">PMR</text>"), std::string::npos);
    // 2 h 30 min across 1000 units: a tick each 10 minutes.
    for (const char* hour : {">01:00</text>", ">01:10</text>", ">02:00</text>", ">03:30</text>"}) {
        EXPECT_NE(svg.find(hour), std::string::npos) << hour;
    }
    EXPECT_NE(svg.find(">2026-12-21</text>"), std::string::npos);
}

// A log shorter than the picture's shortest span, a minute: a finished one's end is followed
// by time not scanned; a running scan's picture at `now` leaves what comes after now blank.
TEST(OccupancyPicture, ARunningScansPictureIsBlankAfterNow) {
    // The run lasts 20 s, so the span is filled up to 60,000 ms and 40 s of it lie after the run's
    // end. Those 40 s are what the cases below differ in.
    const std::string log =
        "# run-start 2026-12-21T01:00:00+01:00 channels=3 list=night.txt\n"
        "2026-12-21T01:00:05+01:00\t145.5125\tfm-narrow\tCalling\t3.0\n"
        "# run-end 2026-12-21T01:00:20+01:00\n";
    const Occupancy o = occupancyOf(readScanLog(log, "short.log"));
    const PictureGeometry g = pictureGeometryOf(o);
    const std::int64_t end = parseLogTime("2026-12-21T01:00:20+01:00")->ms;
    ASSERT_EQ(g.span.length(), 60'000);
    const struct {
        std::optional<std::int64_t> now;
        // Where the unscanned background must end. Without a present time it fills the span; at
        // the run's end it stops there; 10 s later it covers 10 s more; and a time beyond the span
        // is held to the span's end.
        std::int64_t unscannedTo;
    } cases[] = {{std::nullopt, g.span.toMs},
                 {end, end},
                 {end + 10'000, end + 10'000},
                 {g.span.toMs + 5'000, g.span.toMs}};
    for (const auto& c : cases) {
        const std::string svg = occupancySvg(o, c.now);
        const auto unscanned = elements(svg, "rect", "unscanned");
        const auto quiet = elements(svg, "rect", "quiet");
        ASSERT_EQ(unscanned.size(), 1U);
        ASSERT_EQ(quiet.size(), 1U);
        EXPECT_NEAR(number(unscanned[0], "x"), g.plotLeft, 0.006);
        EXPECT_NEAR(number(unscanned[0], "width"), g.x(c.unscannedTo) - g.plotLeft, 0.006);
        // The scanned part ends with the run in all four cases: a later present time must not
        // lengthen it.
        EXPECT_NEAR(number(quiet[0], "x") + number(quiet[0], "width"), g.x(end), 0.012);
        // The rest is as the finished log's picture has it.
        EXPECT_EQ(elements(svg, "rect", "busy"), elements(occupancySvg(o), "rect", "busy"));
        // The plot group's attributes must not depend on the present time either.
        EXPECT_EQ(elements(svg, "g", "plot"), elements(occupancySvg(o), "g", "plot"));
    }
}

// The log has 250 heard steps, 50 more than the picture draws, so the quietest 50 must be left out
// and mentioned in a line of text.
TEST(OccupancyPicture, ASearchGetsARowForEachHeardStepUpTo200TheBusiestFirst) {
    std::string log =
        "# run-start 2026-12-21T01:00:00+01:00 channels=1601 search=140.0000-160.0000/0.0125 "
        "mode=fm-narrow\n";
    // Step k is open k tenths of a second: the busiest are the last.
    for (int k = 1; k <= 250; ++k) {
        // A finished line is about 50 characters, so 96 leaves room to spare.
        char line[96];
        // Step k opens k seconds after 01:00:00 and its length is put together from whole numbers.
        // Step 250, for example, is 143.1250 MHz at 01:04:10 for 25.0 s.
        std::snprintf(line, sizeof line,
                      "2026-12-21T01:%02d:%02d+01:00\t%.4f\tfm-narrow\t\t%d.%d\n", k / 60, k % 60,
                      140.0 + 0.0125 * k, k / 10, k % 10);
        log += line;
    }
    log += "# run-end 2026-12-21T02:00:00+01:00\n";
    const Occupancy o = occupancyOf(readScanLog(log, "search.log"));
    // The limit belongs to the picture alone: the occupancy itself still has all 250 channels.
    ASSERT_EQ(o.channels.size(), 250U);
    const std::string svg = occupancySvg(o);
    const auto rows = elements(svg, "g", "channel");
    // With 200 rows, steps 250 down to 51 are drawn and steps 50 down to 1 are not.
    ASSERT_EQ(rows.size(), kMostPictureRows);
    EXPECT_EQ(rows.front().at("data-mhz"), "143.1250");  // step 250
    EXPECT_EQ(rows.back().at("data-mhz"), "140.6375");   // step 51
    EXPECT_EQ(elements(svg, "rect", "busy").size(), kMostPictureRows);
    EXPECT_NE(svg.find(">50 more channels heard, with fewer seconds open, not drawn</text>"),
              std::string::npos);
}

// An empty log has no runs and no periods to take a span from, yet the result must still be a
// complete SVG that says so.
TEST(OccupancyPicture, NothingHeard) {
    const std::string svg = occupancySvg(occupancyOf(readScanLog("", "empty.log")));
    EXPECT_NE(svg.find("nothing heard"), std::string::npos);
    EXPECT_TRUE(elements(svg, "rect", "busy").empty());
    EXPECT_TRUE(svg.ends_with("</svg>\n"));
}

}  // namespace
}  // namespace frg
