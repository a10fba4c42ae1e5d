// What was heard, for other programs: rtl_power's CSV rows for the heat-map tools, and the
// heard channels as a channel list or CHIRP CSV to scan or program next.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "occupancy/occupancy.h"

namespace frg {

// The length of an rtl_power row: the time it sums up.
inline constexpr std::int64_t kRtlPowerRowMs = 60'000;

// For each band searched, one row for each minute of the wall clock in which the search ran,
// in time order (bands at the same minute by frequency), each with its line end:
//   date, time, Hz low, Hz high, Hz step, samples, value, value, ...
// "2026-12-21, 03:04:00, 144993750, 146006250, 12500.00, 60, 0, 0.2500, ...". One value per
// step of the band, the fraction of the row's time that step was scanned in which its squelch
// was open (0 when it was not scanned then); Hz low and high are half a step beyond the first
// and last step, so that each value's bin is centred on its step, as rtl_power's are; samples
// is the seconds of the row the search ran. Written through `row`, for the rows of a wide band
// are long.
void writeRtlPower(const Occupancy& occupancy, const std::function<void(const std::string&)>& row);

// The heard channels in the order of frequency; `notes` says what could not be kept as it was.
struct HeardList {
    std::string text;
    std::vector<std::string> notes;
};

// A channel list (tuning/channel_list.h): "MHZ MODE [skip] NAME  # N periods, S s open" a line,
// under a comment. "skip" for a channel locked out since it was last heard. A list reads '#' as
// a comment and a first word "skip" or "priority" as a keyword, so a name's '#' is left out and
// its first word "skip" or "priority" written "Skip" or "Priority" (keywordSafeName); a channel
// whose mode is not one of `modeWords` is left out.
HeardList heardChannelList(const Occupancy& occupancy, const std::vector<std::string>& modeWords);

// CHIRP's CSV, with the columns of its own export (Location from 1, Name, Frequency, Duplex,
// Offset, Tone, rToneFreq, cToneFreq, DtcsCode, DtcsPolarity, RxDtcsCode, CrossMode, Mode,
// TStep, Skip, Power, Comment, URCALL, RPT1CALL, RPT2CALL, DVCODE); Mode FM, WFM, AM, NAM, USB
// or LSB; Skip "S" for a channel locked out since it was last heard. A channel in another mode
// is left out.
HeardList heardChirpCsv(const Occupancy& occupancy);

}  // namespace frg
