#pragma once

#include <string>
#include <string_view>

namespace frg {

// What `program --version` prints, as GNU programs give it: the program's name and version,
// then the copyright, licence and warranty lines, each ending in a line feed.
std::string versionNotice(std::string_view program);

}  // namespace frg
