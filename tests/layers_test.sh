#!/usr/bin/env bash
# The layers of src/: base, then console and link side by side, tuning beside them, app on top.
# Each may include its own folder and the ones it stands on; curses belongs to console, termios
# and ioctl to link, and no test double reaches the program.
set -euo pipefail
src=$1/src
status=0

allowed() {
    case $1 in
        base) echo "base" ;;
        console) echo "base console" ;;
        link) echo "base link" ;;
        tuning) echo "base tuning" ;;
        app) echo "base console link tuning app" ;;
    esac
}

for dir in "$src"/*/; do
    layer=$(basename "$dir")
    ok=$(allowed "$layer")
    [ -n "$ok" ] || { echo "unknown folder src/$layer"; status=1; continue; }
    while IFS=: read -r file line include; do
        target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/; t; s/.*/-/' <<<"$include")
        [ "$target" = "-" ] && continue
        if ! grep -qw -- "$target" <<<"$ok"; then
            echo "${file#"$1"/}:$line: $layer includes $target"
            status=1
        fi
    done < <(grep -Hn '#include "' "$dir"* || true)
done

check_only() {
    local pattern=$1 where=$2
    local hits
    hits=$(grep -rlE "#include <($pattern)>" "$src" | grep -v "^$src/$where/" || true)
    [ -z "$hits" ] || { echo "<$pattern> outside src/$where: $hits"; status=1; }
}
check_only 'curses.h|ncurses.h|term.h' console
check_only 'termios.h|sys/ioctl.h' link

exit $status
