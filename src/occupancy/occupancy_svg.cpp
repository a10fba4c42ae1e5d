/*
 * Turns an Occupancy into an SVG document by appending strings, and into a title and a plain
 * sentence. occupancySvg first fixes the layout with pictureGeometryOf, then picks the tick times
 * and lets one helper write each layer. The layers go out from back to front, since SVG paints
 * later elements over earlier ones: hatched rows, quiet stretches, tick lines, busy bars, then the
 * axis labels. The helpers keep no state; they agree because they share one PictureGeometry, one
 * list of ticks and rowCount.
 */
#include "occupancy/occupancy_svg.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace frg {
namespace {

// Horizontal positions build on each other: the MHz end at 16 + 64 = 80 and the names begin at 90.
// The plot's left edge depends on the longest name, so pictureGeometryOf works it out.
constexpr double kMargin = 16;
constexpr double kMhzRight = kMargin + 64;  // MHz right-aligned here
constexpr double kNameLeft = kMhzRight + 10;
constexpr double kNameCharWidth = 6.6;  // of the 12-unit sans-serif, on average
constexpr std::size_t kLongestNameShown = 32;
constexpr double kPlotWidth = 1000;
constexpr double kPlotTop = 74;
constexpr double kRowPitch = 18;
constexpr double kBarHeight = 14;
// Room under the last row: axis() puts the times 10 and the days 25 units below it. The line on
// channels left out comes at 42, and occupancySvg then adds 16 to the height.
constexpr double kAxisHeight = 46;

constexpr const char* kFont = "DejaVu Sans, Verdana, Arial, Helvetica, sans-serif";
constexpr const char* kBusyFill = "#0b3d91";
constexpr const char* kQuietFill = "#dce8f5";
// Refers by id to the hatch pattern that head() defines, so the two have to change together.
constexpr const char* kUnscannedFill = "url(#unscanned)";

// Serves element content and attributes in double quotes; an apostrophe passes unchanged. It must
// run only once on a text, as a second pass would escape the ampersands written by the first.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // The cast matters where char is signed: the bytes of a UTF-8 letter would be
            // negative, count as below 0x20 and become spaces.
            default:
                // XML 1.0 takes no control character but tab, LF and CR.
                out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return out;
}

// At most two decimals and no trailing zeros: 12.50 becomes "12.5" and 100.00 becomes "100", as
// the point stops the loop before the zeros in front of it. A tiny negative value goes from
// "-0.00" to "-0" and comes out as "0".
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string s = text;
    while (s.back() == '0') {
        s.pop_back();
    }
    if (s.back() == '.') {
        s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

// The UTF-8 characters of `text`, at most `most` of them, "…" after a cut one.
std::string shortened(const std::string& text, std::size_t most) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A UTF-8 continuation byte has the top bits 10, so only the first byte of a character
        // counts. The cut falls where character `most` + 1 begins and splits none: with 32, a
        // longer name keeps 32 characters and the ellipsis makes 33.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == most) {
            return text.substr(0, i) + "\u2026";
        }
    }
    return text;
}

std::size_t characterCount(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The one limit on rows, used by layout, grid, axis and height alike: of 250 channels 200 get a
// row, and axis() reports the other 50.
std::size_t rowCount(const Occupancy& o) {
    return std::min(o.channels.size(), kMostPictureRows);
}

// Cuts by position, so it rests on wallClockText beginning with a date of 10 characters, a
// separator and HH:MM. dayOf() and occupancyTitle() rely on the same layout.
std::string hhmm(const Occupancy& o, std::int64_t ms) {
    return wallClockText(ms, o.wallClock.offsetAt(ms)).substr(11, 5);
}

std::string dayOf(const Occupancy& o, std::int64_t ms) {
    return wallClockText(ms, o.wallClock.offsetAt(ms)).substr(0, 10);
}

// Ticks at whole steps of the wall clock, the step the smallest that leaves room for a label.
std::vector<std::int64_t> ticks(const Occupancy& o, const PictureGeometry& g) {
    static constexpr std::int64_t kSteps[] = {60'000,     300'000,    600'000,   900'000,
                                              1'800'000,  3'600'000,  7'200'000, 10'800'000,
                                              21'600'000, 43'200'000, 86'400'000};
    // A step qualifies when its ticks stand at least 56 units apart. Over 2.5 hours one unit is
    // 9000 ms: five minutes give 33 units, ten give 67, so ten is taken. When no step is wide
    // enough, the last, a day, stays.
    const double perMs = g.plotWidth / static_cast<double>(g.span.length());
    std::int64_t step = kSteps[std::size(kSteps) - 1];
    for (const std::int64_t s : kSteps) {
        if (static_cast<double>(s) * perMs >= 56) {
            step = s;
            break;
        }
    }
    std::vector<std::int64_t> at;
    std::int64_t t = g.span.fromMs;
    for (;;) {
        // Rounding is done in local time, so that a step of a day falls on local midnight. With an
        // offset of one hour and a step of 30 minutes, 00:10 UTC is 01:10 local, goes up to 01:30
        // and comes back as 00:30 UTC.
        const std::int64_t offset = o.wallClock.offsetAt(t) * std::int64_t{1000};
        const std::int64_t local = t + offset;
        // The remainder is made non-negative first, as % keeps the sign of a negative time. A time
        // already on a step stays where it is, so the span's first instant can have a tick.
        std::int64_t nextLocal = local - (local % step + step) % step;
        if (nextLocal < local) {
            nextLocal += step;
        }
        const std::int64_t tick =
            nextLocal - o.wallClock.offsetAt(nextLocal - offset) * std::int64_t{1000};
        if (tick > g.span.toMs) {
            return at;
        }
        if (tick <= t - 1 || (!at.empty() && tick <= at.back())) {
            t += step;  // the clock was put back: its repeated hour has its ticks already
            continue;
        }
        at.push_back(tick);
        // One millisecond on, or rounding up would find the same tick again.
        t = tick + 1;
    }
}

// Leaves the element open: the caller closes it at once or, like busyPeriods(), first adds
// attributes and a title child.
std::string rect(const char* cls, double x, double y, double width, double height,
                 const char* fill) {
    return "<rect class=\"" + std::string(cls) + "\" x=\"" + number(x) + "\" y=\"" + number(y) +
           "\" width=\"" + number(width) + "\" height=\"" + number(height) + "\" fill=\"" + fill +
           "\"";
}

// `content` is escaped here, so callers pass it raw; `extra` goes in as it is and has to begin
// with a space.
std::string text(double x, double y, const std::string& content, const std::string& extra = {}) {
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\"" + extra + ">" +
           escaped(content) + "</text>\n";
}

std::string head(const Occupancy& o, double width, double height) {
    const std::string title = occupancyTitle(o);
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
        number(width) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(width) +
        " " + number(height) + "\" font-family=\"" + kFont + "\" font-size=\"12\">\n" + "<title>" +
        escaped(title) + "</title>\n" +
        "<defs><pattern id=\"unscanned\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
        "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#ffffff\"/>"
        "<rect width=\"2\" height=\"6\" fill=\"#9a9a9a\"/></pattern></defs>\n" +
        "<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n" +
        text(kMargin, 24, title, " font-size=\"15\" font-weight=\"bold\" fill=\"#000000\"");
    // The legend: one swatch of each kind.
    double x = kMargin;
    for (const auto& [fill, label] :
         {std::pair{kBusyFill, "busy"}, std::pair{kQuietFill, "scanned, quiet"},
          std::pair{kUnscannedFill, "not scanned (stopped, held elsewhere, locked out)"}}) {
        svg += "<rect x=\"" + number(x) + "\" y=\"36\" width=\"14\" height=\"14\" fill=\"" + fill +
               "\" stroke=\"#000000\" stroke-width=\"0.5\"/>\n";
        svg += text(x + 20, 47, label, " fill=\"#000000\"");
        // The swatch and its gap take 20 units, the label about 6.6 a letter, then 24 stay free:
        // after "busy" x goes from 16 to 16 + 20 + 26.4 + 24 = 86.4.
        x += 20 + static_cast<double>(std::string_view(label).size()) * kNameCharWidth + 24;
    }
    return svg;
}

// `drawnTo`: the last instant a row's time is drawn up to, within the span.
std::string rowBackgrounds(const Occupancy& o, const PictureGeometry& g, std::int64_t drawnTo) {
    std::string svg;
    for (std::size_t r = 0; r < rowCount(o); ++r) {
        const ChannelOccupancy& c = o.channels[r];
        const double y = g.rowTop(r);
        svg += "<g class=\"channel\" data-mhz=\"" + mhzText(c.channel.hz) + "\" data-mode=\"" +
               escaped(c.channel.mode) + "\">\n";
        svg += "<title>" +
               escaped(mhzText(c.channel.hz) + " MHz " + c.channel.mode +
                       (c.name.empty() ? "" : " " + c.name) + ": " + std::to_string(c.periods) +
                       " periods, " + secondsText(c.openMs) + " s open") +
               "</title>\n";
        svg += text(kMhzRight, y + kBarHeight - 3, mhzText(c.channel.hz),
                    " text-anchor=\"end\" fill=\"#000000\"");
        svg += text(kNameLeft, y + kBarHeight - 3,
                    c.name.empty() ? c.channel.mode : shortened(c.name, kLongestNameShown),
                    c.name.empty() ? " fill=\"#555555\"" : " fill=\"#000000\"");
        // The row is hatched over its whole drawn length and the scanned stretches are painted on
        // top, so the hatch left visible is the time not scanned. Without the test, a `drawnTo` at
        // or before the span's start would give a width of zero or less.
        if (drawnTo > g.span.fromMs) {
            svg += rect("unscanned", g.plotLeft, y, g.x(drawnTo) - g.plotLeft, kBarHeight,
                        kUnscannedFill) +
                   "/>\n";
        }
        for (const Interval& s : c.scanned) {
            const Interval in{std::max(s.fromMs, g.span.fromMs), std::min(s.toMs, drawnTo)};
            if (in.length() > 0) {
                svg += rect("quiet", g.x(in.fromMs), y, g.x(in.toMs) - g.x(in.fromMs), kBarHeight,
                            kQuietFill) +
                       "/>\n";
            }
        }
        svg += "</g>\n";
    }
    return svg;
}

std::string grid(const Occupancy& o, const PictureGeometry& g,
                 const std::vector<std::int64_t>& at) {
    // The lower edge of the last bar, without the gap that follows it: with two rows 74 + 36 - 4 =
    // 106.
    const double bottom = g.rowTop(rowCount(o)) - (kRowPitch - kBarHeight);
    std::string svg = "<g class=\"hours\" stroke=\"#555555\" stroke-width=\"0.5\">\n";
    for (const std::int64_t t : at) {
        svg += "<line x1=\"" + number(g.x(t)) + "\" y1=\"" + number(g.plotTop - 4) + "\" x2=\"" +
               number(g.x(t)) + "\" y2=\"" + number(bottom + 4) + "\"/>\n";
    }
    return svg + "</g>\n";
}

// The bar and data-seconds cover only the part of the period inside the window, while data-opened
// and the title keep the time the log gives, which may lie before the bar.
std::string busyPeriods(const Occupancy& o, const PictureGeometry& g) {
    std::string svg;
    for (std::size_t r = 0; r < rowCount(o); ++r) {
        const ChannelOccupancy& c = o.channels[r];
        for (const HeardPeriod& h : c.heard) {
            const double x = g.x(h.within.fromMs);
            // Over ten hours one unit is 36 s, so a call of 5 s would be only 0.14 wide.
            const double width = std::max(g.x(h.within.toMs) - x, 1.0);
            const std::string opened = logTimeText(h.opened.ms, h.opened.offsetSeconds);
            const std::string seconds = secondsText(h.within.length());
            svg += rect("busy", x, g.rowTop(r), width, kBarHeight, kBusyFill) + " data-opened=\"" +
                   opened + "\" data-seconds=\"" + seconds + "\"><title>" +
                   escaped(mhzText(c.channel.hz) + (c.name.empty() ? "" : " " + c.name) + ", " +
                           wallClockText(h.opened.ms, h.opened.offsetSeconds) + ", " + seconds +
                           " s") +
                   "</title></rect>\n";
        }
    }
    return svg;
}

std::string axis(const Occupancy& o, const PictureGeometry& g,
                 const std::vector<std::int64_t>& at) {
    const double y = g.rowTop(rowCount(o)) + 10;
    std::string svg = "<g class=\"axis\" fill=\"#000000\" text-anchor=\"middle\">\n";
    std::string lastDay;
    for (const std::int64_t t : at) {
        svg += text(g.x(t), y, hhmm(o, t));
        const std::string day = dayOf(o, t);
        // The day stands under the first tick and then only where it changes: for 23:00, 00:00 and
        // 01:00 it is written twice.
        if (day != lastDay) {
            svg += text(g.x(t), y + 15, day, " fill=\"#333333\"");
            lastDay = day;
        }
    }
    svg += "</g>\n";
    // Written after the group is closed, so that the line starts at the left margin instead of
    // being centred on it.
    if (o.channels.size() > rowCount(o)) {
        const std::size_t more = o.channels.size() - rowCount(o);
        svg += text(kMargin, y + 32,
                    std::to_string(more) + (more == 1 ? " more channel" : " more channels") +
                        " heard, with fewer seconds open, not drawn",
                    " fill=\"#000000\"");
    }
    return svg;
}

}  // namespace

// Linear and not clamped: a time outside the span gets an x outside the plot. The span must not be
// empty, which pictureGeometryOf() sees to.
double PictureGeometry::x(std::int64_t ms) const {
    return plotLeft +
           static_cast<double>(ms - span.fromMs) / static_cast<double>(span.length()) * plotWidth;
}

PictureGeometry pictureGeometryOf(const Occupancy& o) {
    std::size_t longestName = 8;
    for (std::size_t r = 0; r < rowCount(o); ++r) {
        const ChannelOccupancy& c = o.channels[r];
        // A shortened name is one character longer than the limit, by its ellipsis, hence the + 1.
        // The plot therefore starts between 90 + 8 * 6.6 + 12 = 154.8 and 90 + 33 * 6.6 + 12 =
        // 319.8.
        longestName =
            std::max(longestName, std::min(characterCount(c.name.empty() ? c.channel.mode : c.name),
                                           kLongestNameShown + 1));
    }
    PictureGeometry g;
    g.plotLeft = kNameLeft + static_cast<double>(longestName) * kNameCharWidth + 12;
    g.plotWidth = kPlotWidth;
    g.plotTop = kPlotTop;
    g.rowPitch = kRowPitch;
    g.barHeight = kBarHeight;
    g.span = o.span.value_or(Interval{0, 60'000});
    // Keeps x() from dividing by zero. The span grows at its end only, so a run of 20 s still
    // starts at the left edge and fills a third of the plot.
    if (g.span.length() < 60'000) {
        g.span.toMs = g.span.fromMs + 60'000;
    }
    return g;
}

std::string occupancyTitle(const Occupancy& o) {
    // Taken from the geometry and not from o.span, so that the title names the ends the picture is
    // drawn with, a widened one included.
    const Interval span = pictureGeometryOf(o).span;
    std::string title = "Scan occupancy";
    if (!o.channels.empty() || o.span) {
        title += ", " +
                 wallClockText(span.fromMs, o.wallClock.offsetAt(span.fromMs)).substr(0, 16) +
                 " to " + wallClockText(span.toMs, o.wallClock.offsetAt(span.toMs)).substr(0, 16);
    }
    title += o.channels.empty()
                 ? ": nothing heard"
                 : ": " + std::to_string(o.channels.size()) +
                       (o.channels.size() == 1 ? " channel heard" : " channels heard");
    return title;
}

// Takes the channels in the order given, busiest first; `most` may exceed their number. With 0, a
// log with channels yields the title and a full stop.
std::string occupancyText(const Occupancy& o, std::size_t most) {
    std::string text = occupancyTitle(o);
    for (std::size_t r = 0; r < std::min(o.channels.size(), most); ++r) {
        const ChannelOccupancy& c = o.channels[r];
        text += (r == 0 ? ". Busiest: " : "; ") + mhzText(c.channel.hz) + " MHz" +
                (c.name.empty() ? " " + c.channel.mode : " " + c.name) + ", " +
                std::to_string(c.periods) + (c.periods == 1 ? " period, " : " periods, ") +
                secondsText(c.openMs) + " s open";
    }
    return text + (o.channels.empty() ? "" : ".");
}

std::string occupancySvg(const Occupancy& o, std::optional<std::int64_t> nowMs) {
    const PictureGeometry g = pictureGeometryOf(o);
    const std::int64_t drawnTo = nowMs ? std::min(*nowMs, g.span.toMs) : g.span.toMs;
    // plotLeft already contains the left margin, so both margins here go to the right of the plot,
    // where a label centred on the last tick reaches past it.
    const double width = g.plotLeft + g.plotWidth + 2 * kMargin;
    const double height =
        g.rowTop(rowCount(o)) + kAxisHeight + (o.channels.size() > rowCount(o) ? 16 : 0);
    // Without a span the geometry covers the minute from 0, and ticks there would show times the
    // log does not hold.
    const std::vector<std::int64_t> at = o.span ? ticks(o, g) : std::vector<std::int64_t>{};
    std::string svg = head(o, width, height);
    svg += "<g class=\"plot\" data-from=\"" +
           logTimeText(g.span.fromMs, o.wallClock.offsetAt(g.span.fromMs)) + "\" data-to=\"" +
           logTimeText(g.span.toMs, o.wallClock.offsetAt(g.span.toMs)) + "\" data-x=\"" +
           number(g.plotLeft) + "\" data-width=\"" + number(g.plotWidth) + "\">\n";
    svg += rowBackgrounds(o, g, drawnTo) + grid(o, g, at) + busyPeriods(o, g);
    svg += "</g>\n" + axis(o, g, at) + "</svg>\n";
    return svg;
}

}  // namespace frg
