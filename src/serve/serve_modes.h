// The modes as network clients name them, with a passband, and the receiver's six modes: one
// table both ways.
#pragma once

#include <optional>
#include <string_view>

#include "link/modes.h"

namespace frg {

// What `get_mode` answers for a mode: the client's name and the passband in Hz.
struct NetworkMode {
    ReceiverMode mode;
    std::string_view name;
    int passband;
};
inline constexpr NetworkMode kNetworkModes[] = {
    {ReceiverMode::Usb, "USB", 2400},      {ReceiverMode::Lsb, "LSB", 2400},
    {ReceiverMode::AmNarrow, "AM", 2400},  {ReceiverMode::AmWide, "AM", 15000},
    {ReceiverMode::FmNarrow, "FM", 15000}, {ReceiverMode::FmWide, "WFM", 180000},
};

// An AM passband below this (and above 0) is AM narrow; this or more, AM wide.
inline constexpr int kAmNarrowBelow = 6000;
// The passbands with a meaning of their own.
inline constexpr long long kPassbandDefault = 0;    // AM wide
inline constexpr long long kPassbandNoChange = -1;  // AM as it was set, wide the first time

const NetworkMode& networkModeOf(ReceiverMode mode);

// The receiver's mode for a client's mode name and passband; `current` is the mode last set,
// for the passband "no change". Nothing for another name or a passband below -1.
std::optional<ReceiverMode> receiverModeOf(std::string_view name, long long passband,
                                           std::optional<ReceiverMode> current);

// "AM FM LSB USB WFM": the names `set_mode ?` lists.
std::string_view networkModeNames();

}  // namespace frg
