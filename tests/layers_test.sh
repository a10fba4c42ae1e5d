#!/usr/bin/env bash
# The layers of src/: base, then console, link and net side by side, tuning beside them, app on
# top.
# Each may include its own folder and the ones it stands on; curses belongs to console, termios
# and ioctl to link, sockets to net, and no test double reaches the program.
set -euo pipefail
src=$1/src
status=0

allowed() {
    case $1 in
        base) echo "base" ;;
        console) echo "base console" ;;
        link) echo "base link" ;;
        tuning) echo "base tuning" ;;
        net) echo "base net" ;;
        app) echo "base console link net tuning app" ;;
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

# check_only PATTERN FOLDER [FILE]: the headers only in src/FOLDER (and src/FILE).
check_only() {
    local pattern=$1 where=$2 also=${3:-}
    local hits
    hits=$(grep -rlE "#include <($pattern)>" "$src" | grep -v "^$src/$where/" |
           { [ -n "$also" ] && grep -vx "$src/$also" || cat; } || true)
    [ -z "$hits" ] || { echo "<$pattern> outside src/$where: $hits"; status=1; }
}
check_only 'curses.h|ncurses.h|term.h' console
# The one exception: the console's own terminal as a device, for its size and for putting it
# back from a signal handler, which curses cannot do.
check_only 'termios.h|sys/ioctl.h' link console/terminal_device.cpp
check_only 'sys/socket.h|netinet/in.h|netinet/tcp.h|arpa/inet.h|netdb.h|sys/un.h' net
# The protocol's parser and replies are pure: no system header at all.
if grep -qE '#include <(sys/|unistd|poll|fcntl|netinet|arpa)' "$src"/net/rigctl_protocol.*; then
    echo "src/net/rigctl_protocol: system headers in the pure parser"; status=1
fi

exit $status
