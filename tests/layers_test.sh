#!/usr/bin/env bash
# The layers of src/: base, then console, link, net and tuning side by side; above them cli (what
# the programs share), on it scanning (the scanner core, and what the programs that scan share
# of their options, channels and link), occupancy (the scan log summed up), then one folder per
# program (screen, send, serve, scan, ports, report), none including another's; main.cpp on top
# picks the program. Each folder may include its own and the ones it stands on; curses belongs
# to console, termios and ioctl to link, sockets and the HTTP library to net, and no test double
# reaches the program. One pass of awk over every file's include lines. And the layout in
# docs/building.md names every folder there is, so that a newcomer finds each one.
set -euo pipefail
src=$1/src

status=0
for folder in "$src"/*/; do
    folder=$(basename "$folder")
    if ! grep -q "\`src/$folder\`" "$1/docs/building.md"; then
        echo "docs/building.md: the layout does not name src/$folder"
        status=1
    fi
done
[ "$status" -eq 0 ] || exit 1

find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
    xargs -0 awk -v src="$src/" '
BEGIN {
    allowed["base"] = " base "
    allowed["console"] = " base console "
    allowed["link"] = " base link "
    allowed["net"] = " base net "
    allowed["tuning"] = " base tuning "
    below = " base console link net tuning "
    allowed["cli"] = below "cli "
    allowed["scanning"] = " base link tuning cli scanning "
    allowed["occupancy"] = " base tuning occupancy "
    allowed["screen"] = below "cli screen "
    allowed["send"] = below "cli send "
    allowed["serve"] = below "cli scanning occupancy serve "
    allowed["scan"] = below "cli scanning scan "
    allowed["ports"] = below "cli ports "
    allowed["report"] = below "cli occupancy report "
    allowed["."] = below "cli scanning screen send serve scan ports report "
    # System headers and the only places that may include them. The one exception: the
    # console'"'"'s own terminal as a device, for its size and for putting it back from a signal
    # handler, which curses cannot do.
    only["curses.h"] = "console/"; only["ncurses.h"] = "console/"; only["term.h"] = "console/"
    only["termios.h"] = "link/ console/terminal_device.cpp"
    only["sys/ioctl.h"] = "link/ console/terminal_device.cpp"
    only["sys/socket.h"] = "net/"; only["netinet/in.h"] = "net/"; only["netinet/tcp.h"] = "net/"
    only["arpa/inet.h"] = "net/"; only["netdb.h"] = "net/"; only["sys/un.h"] = "net/"
    only["civetweb.h"] = "net/"; only["CivetServer.h"] = "net/"
    status = 0
}
FNR == 1 {
    file = substr(FILENAME, length(src) + 1)
    layer = file; if (index(layer, "/") == 0) layer = "."; else sub(/\/.*/, "", layer)
    if (!(layer in allowed) && !(layer in reported)) {
        print "unknown folder src/" layer; reported[layer] = 1; status = 1
    }
}
/^[ \t]*#[ \t]*include[ \t]*"[^"\/]+\// {
    target = $0; sub(/^[^"]*"/, "", target); sub(/\/.*/, "", target)
    if ((layer in allowed) && index(allowed[layer], " " target " ") == 0) {
        print "src/" file ":" FNR ": " layer " includes " target; status = 1
    }
}
# Includes name their folder, so that a line of code knows the room of what it uses.
/^[ \t]*#[ \t]*include[ \t]*"[^"\/]*"/ {
    print "src/" file ":" FNR ": an include without its folder"; status = 1
}
/^[ \t]*#[ \t]*include[ \t]*</ {
    header = $0; sub(/^[^<]*</, "", header); sub(/>.*/, "", header)
    if (header in only) {
        n = split(only[header], places, " "); ok = 0
        for (i = 1; i <= n; ++i) {
            if (substr(file, 1, length(places[i])) == places[i]) ok = 1
        }
        if (!ok) { print "<" header "> outside " only[header] ": src/" file; status = 1 }
    }
    # The network protocol'"'"'s parser and replies are pure: no system header at all.
    if (file ~ /^net\/rigctl_protocol\./ && header ~ /^(sys\/|unistd|poll|fcntl|netinet|arpa)/) {
        print "src/" file ": system headers in the pure parser"; status = 1
    }
}
END { exit status }
' || exit 1
