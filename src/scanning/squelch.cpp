/*
 * Ties the squelch line's name on the command line to the modem-status bit read for it. One table
 * serves both name lookups, so the two directions cannot disagree. The handshake check and the
 * squelch reading are pure functions of their arguments and keep no state.
 */
#include "scanning/squelch.h"

namespace frg {
namespace {

struct LineName {
    SquelchLine line;
    const char* name;
};
constexpr LineName kLineNames[] = {{SquelchLine::Dcd, "dcd"},
                                   {SquelchLine::Cts, "cts"},
                                   {SquelchLine::Dsr, "dsr"},
                                   {SquelchLine::Ri, "ri"},
                                   {SquelchLine::None, "none"}};

}  // namespace

const char* squelchLineName(SquelchLine line) {
    for (const LineName& n : kLineNames) {
        if (n.line == line) {
            return n.name;
        }
    }
    return "?";
}

std::optional<SquelchLine> squelchLineOfName(std::string_view name) {
    for (const LineName& n : kLineNames) {
        // Compares the text exactly, case included: "DCD" finds nothing.
        if (name == n.name) {
            return n.line;
        }
    }
    return std::nullopt;
}

std::string squelchLineError(SquelchLine line, Handshake handshake) {
    if (handshake == Handshake::Hardware &&
        (line == SquelchLine::Cts || line == SquelchLine::Dsr)) {
        return std::string("--squelch-line ") + squelchLineName(line) +
               ": CTS and DSR gate sending while the handshake is on; use DCD or RI, or "
               "'--no-handshake'";
    }
    return "";
}

bool isSquelchOpen(const ModemInputs& inputs, SquelchLine line, SquelchOpen polarity) {
    bool asserted = false;
    switch (line) {
        case SquelchLine::Dcd:
            asserted = inputs.dcd;
            break;
        case SquelchLine::Cts:
            asserted = inputs.cts;
            break;
        case SquelchLine::Dsr:
            asserted = inputs.dsr;
            break;
        case SquelchLine::Ri:
            asserted = inputs.ri;
            break;
        case SquelchLine::None:
            // Returns before the polarity test: with Negated, the false left in asserted would
            // otherwise read as open.
            return false;
    }
    // Equal means open: with Negated, a clear bit gives false == false, so open; a set bit gives
    // closed.
    return asserted == (polarity == SquelchOpen::Asserted);
}

}  // namespace frg
