// The receiver's squelch output as the scan sees it: the modem-status input it is wired to, and
// how an open squelch shows there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "link/handshake.h"
#include "link/serial_device.h"

namespace frg {

// The modem-status input the receiver's squelch output is wired to; None for a receiver not
// wired for it (the scan then sweeps, `dwell` on each channel).
enum class SquelchLine { Dcd, Cts, Dsr, Ri, None };
// Whether an open squelch shows as the line asserted (the driver's status bit set) or negated,
// for an interface that inverts it.
enum class SquelchOpen { Asserted, Negated };

// Why the line cannot carry the squelch with this handshake, or "": CTS and DSR gate sending
// while the handshake is on.
std::string squelchLineError(SquelchLine line, Handshake handshake);

// Whether the squelch is open by the inputs. Never asked for SquelchLine::None.
bool isSquelchOpen(const ModemInputs& inputs, SquelchLine line, SquelchOpen polarity);

// "dcd", "cts", "dsr", "ri" or "none".
const char* squelchLineName(SquelchLine line);

// The line a word names ("dcd", ...); nothing for another word.
std::optional<SquelchLine> squelchLineOfName(std::string_view name);

}  // namespace frg
