// The occupancy picture: time across, one row per channel heard, each busy period drawn where
// it was, the time a channel was not scanned apart from the time it was quiet. SVG, written as
// text; it reads on a screen and on paper (the three kinds differ in lightness, not only hue).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "occupancy/occupancy.h"

namespace frg {

// The most channels the picture has rows for, the busiest; the rest are counted under it.
inline constexpr std::size_t kMostPictureRows = 200;

// Where the picture puts things, in its own units (px at 100 %).
struct PictureGeometry {
    double plotLeft = 0;  // x of the span's first instant
    double plotWidth = 0;
    double plotTop = 0;   // y of the first row's bar
    double rowPitch = 0;  // from one row's bar to the next
    double barHeight = 0;
    Interval span;  // the time across

    double x(std::int64_t ms) const;
    double rowTop(std::size_t row) const { return plotTop + static_cast<double>(row) * rowPitch; }
};

PictureGeometry pictureGeometryOf(const Occupancy& occupancy);

// The whole SVG document. Each busy period is one <rect class="busy"> at x(opened) with
// data-opened (as the log writes the time) and data-seconds; its width is its length, at least
// one unit so that a short call shows. The time a row's channel was scanned is a
// <rect class="quiet"> each; the rest of its row is not scanned. Each row is a
// <g class="channel" data-mhz data-mode> whose <text> give the MHz and the name at the left.
// With `nowMs`, the picture of a scan still running at that instant: the span after it (the
// rest of the picture's shortest span, a minute) has not happened and is left blank, drawn
// neither quiet nor not scanned.
std::string occupancySvg(const Occupancy& occupancy,
                         std::optional<std::int64_t> nowMs = std::nullopt);

// The picture's title: "Scan occupancy, 2026-12-21 01:00 to 2026-12-21 03:30: 2 channels heard"
// (": nothing heard").
std::string occupancyTitle(const Occupancy& occupancy);
// The picture in words, for those who do not see it: its title, then the `most` busiest
// channels, ". Busiest: 145.5125 MHz Calling, 2 periods, 72.3 s open; 446.0500 MHz PMR, ...".
std::string occupancyText(const Occupancy& occupancy, std::size_t most);

}  // namespace frg
