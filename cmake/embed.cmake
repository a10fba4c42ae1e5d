# Writes OUTPUT, a C++ source defining `std::string_view NAME()` (namespace frg) that answers
# the bytes of INPUT: a file built into the program. Run as `cmake -DINPUT=... -DOUTPUT=...
# -DNAME=... -P embed.cmake`.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.new"
  "// Made from ${INPUT} at build time.\n"
  "#include <string_view>\n\n"
  "namespace frg {\n\n"
  "namespace {\n"
  "constexpr char kBytes[${size} + 1] = {\n${bytes}'\\0'};\n"
  "}  // namespace\n\n"
  "std::string_view ${NAME}() {\n"
  "    return {kBytes, ${size}};\n"
  "}\n\n"
  "}  // namespace frg\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
