#!/usr/bin/env bash
# A plain CMake configuration, as someone building the source makes it, does not make warnings
# errors; FRG9600_WERROR=ON (the Makefile's builds) does. Nor does it need the test tools.
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "warnings: $*"; exit 1; }

compiles() {
    cmake -S "$source" -B "$work/$1" -DCMAKE_BUILD_TYPE=Release -DFRG9600_TESTS=OFF "${@:2}" >/dev/null
    cat "$work/$1/compile_commands.json"
}
plain=$(compiles plain)
grep -q -- '-Wall' <<<"$plain" || fail "no compile commands with warnings"
if grep -qE -- '-Werror( |")' <<<"$plain"; then fail "a plain build makes warnings errors"; fi
grep -qE -- '-Werror( |")' <<<"$(compiles strict -DFRG9600_WERROR=ON)" || fail "FRG9600_WERROR=ON does not"
# Someone building the program alone has no GoogleTest: the default configuration then leaves
# the tests out instead of failing.
cmake -S "$source" -B "$work/alone" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/alone.log" 2>&1 ||
    { cat "$work/alone.log"; fail "a plain configuration without GoogleTest fails"; }
grep -q '^FRG9600_BUILD_TESTS' "$work/alone/CMakeCache.txt" && fail "the test switch leaked into the cache"
[ -e "$work/alone/tests" ] && fail "the tests were configured without GoogleTest"
echo "warnings: ok"
