#!/usr/bin/env bash
# A plain CMake configuration, as someone building the source makes it, does not make warnings
# errors; FRG9600_WERROR=ON (the Makefile's builds) does.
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
echo "warnings: ok"
