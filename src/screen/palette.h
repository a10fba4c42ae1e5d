#pragma once

#include "console/colour.h"

// The colour pairs of the program's screens.
namespace frg::palette {

inline constexpr ColourPair kStartup{0, 15};     // the start-up screens
inline constexpr ColourPair kClock{0, 15};       // the control screen's clock line
inline constexpr ColourPair kScreenText{1, 15};  // the control screen's texts and reminder
inline constexpr ColourPair kField{2, 0};        // the fields, their contents, the closing screen
inline constexpr ColourPair kCaption{4, 15};     // "Mode" and "Frequency"
inline constexpr ColourPair kSunk{2, 15};        // a field blanked back into the light grey
inline constexpr ColourPair kRefusal{4, 0};      // a refused frequency

}  // namespace frg::palette
