#pragma once

namespace frg {

// How the far end gates sending.
//
// Hardware: opening waits up to 10000 ms for DSR, every byte waits up to 1000 ms for DSR and
// CTS, and the driver holds output back while CTS is off (hardware flow control).
// None: for interfaces wired without DSR and CTS (three-wire cables, bare level converters):
// neither input is looked at, opening does not wait and output is never held back. DTR and RTS
// are raised all the same, as some interfaces draw their power from them.
enum class Handshake { Hardware, None };

}  // namespace frg
