#include "base/message_text.h"

#include <cstdio>

namespace frg {

std::string escapedForMessage(std::string_view text) {
    const bool cut = text.size() > kLongestEcho;
    std::string escaped;
    for (const char c : text.substr(0, kLongestEcho)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            escaped += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            escaped += code;
        } else {
            escaped += c;
        }
    }
    return cut ? escaped + "..." : escaped;
}

}  // namespace frg
