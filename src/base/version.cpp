/*
 * Joins the caller's program name to FRG9600_VERSION, which must be a string literal because it is
 * concatenated with its neighbours, and appends the fixed notice lines.
 */
#include "base/version.h"

namespace frg {

std::string versionNotice(std::string_view program) {
    std::string notice(program);
    notice += " " FRG9600_VERSION "\n";
    // The copyright line of LICENSE.
    notice +=
        "Copyright (C) 2026 The frg9600 developers\n"
        "License MIT: <https://opensource.org/licenses/MIT>.\n"
        "This is free software: you are free to change and redistribute it.\n"
        "There is NO WARRANTY, to the extent permitted by law.\n";
    return notice;
}

}  // namespace frg
