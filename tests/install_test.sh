#!/usr/bin/env bash
# Installs into a scratch prefix and checks what a user gets: both programs, their manual pages
# rendering without warnings (groff, man and mandoc's lint, which also checks that the dates
# parse), --help, --version and the misuse status.
set -euo pipefail
build=$1
source=$2
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT

DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null

for f in usr/bin/frg9600 usr/bin/frg9600-sim usr/share/man/man1/frg9600.1 usr/share/man/man1/frg9600-report.1 usr/share/man/man1/frg9600-sim.1 \
    usr/share/bash-completion/completions/frg9600 usr/share/bash-completion/completions/frg9600-sim; do
    [ -e "$dest/$f" ] || { echo "not installed: $f"; exit 1; }
done

command -v mandoc >/dev/null || { echo "mandoc is missing: run make setup"; exit 1; }
for page in "$dest"/usr/share/man/man1/*.1; do
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
    warnings=$(mandoc -Tlint "$page" 2>&1) || true
    [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
done

# --version as GNU programs give it, the copyright line that of LICENSE.
version=$(sed -n 's/^project(frg9600 VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
copyright=$(grep -m 1 '^Copyright (c) ' "$source/LICENSE" | sed 's/^Copyright (c)/Copyright (C)/')
for program in frg9600 frg9600-sim; do
    expected="$program $version
$copyright
License MIT: <https://opensource.org/licenses/MIT>.
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law."
    notice=$("$dest/usr/bin/$program" --version)
    [ "$notice" = "$expected" ] || { echo "$program --version: $notice"; exit 1; }
done
# Read whole: `grep -q` in a pipe may end before a help longer than one write is through, and
# the program's SIGPIPE would then fail the pipeline.
grep -q FRG9600_COM1 <<<"$("$dest/usr/bin/frg9600" --help)"
grep -q -- --link <<<"$("$dest/usr/bin/frg9600-sim" --help)"
status=0
"$dest/usr/bin/frg9600" --bogus 2>/dev/null || status=$?
[ "$status" -eq 2 ] || { echo "misuse status $status"; exit 1; }
for option in --help --version; do
    status=0
    "$dest/usr/bin/frg9600" "$option" >/dev/full 2>/dev/null || status=$?
    [ "$status" -eq 1 ] || { echo "$option to a full disk: status $status"; exit 1; }
done
echo "install: ok"
