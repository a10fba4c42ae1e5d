/*
 * Writes the text as given, adding no line end itself.
 */
#include "base/line_sink.h"

#include <cstdio>

namespace frg {

void toStandardError(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace frg
