// The web page of `serve --http`, built into the program from src/serve/page/index.html: the
// program built in the tree serves it with nothing installed.
#pragma once

#include <string_view>

namespace frg {

std::string_view pageDocument();

}  // namespace frg
