#!/usr/bin/env bash
# Runs the README's two commands the way a new user meets them: as root on a minimal Debian 12
# root (bash and apt; no make, no git, no sudo, no build-essential, no package lists), with a
# copy of this checkout in /src and the host's network. The demo runs in a real terminal (a
# tmux pane of 80 x 25 on the host, the program inside the root) and is driven through its
# keys: port 1, range 2, USB, the frequency 14.2345 MHz, Q. Then the test command runs to its
# end, as root and then once more as a user who is not root. The root's sources are the
# bookworm, -updates and -security suites of this machine's own apt sources. Each step says its
# own time. Everything it made (the root, its mounts, the terminal) goes again however it ends.
#
# Needs root, mmdebstrap (apt-get install --no-install-recommends mmdebstrap) and tmux; not a
# part of make test. Usage, as root: bash scripts/fresh_debian_check.sh (JOBS=6 by default for
# the test command's make).
# Exit status 0 when both commands did what they should, 1 otherwise.
set -euo pipefail

source=$(cd "$(dirname "$0")/.." && pwd)
say() { echo "fresh-debian: $*"; }
die() { say "$*"; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (mmdebstrap in root mode, chroot, mounts)"
for tool in mmdebstrap tmux chroot mount; do
    command -v "$tool" >/dev/null || die "$tool is missing"
done

# The URI of the first source this machine's apt has for SUITE (bookworm, bookworm-updates,
# bookworm-security): a real installation takes its updates and security fixes too.
sourceOf() {
    local suite=$1 f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -n "s/^deb \(\[[^]]*\] \)\{0,1\}\([a-z]*:\/\/[^ ]*\) $suite .*/\2/p" "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # deb822 stanzas: the URIs of one whose suites hold SUITE itself.
        awk -v want="$suite" '/^$/ { if (deb && suite) print uri; deb = suite = 0; uri = "" }
             /^Types:.*(^| )deb( |$)/ { deb = 1 }
             /^URIs:/ { uri = $2 }
             /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == want) suite = 1 }
             END { if (deb && suite) print uri }' "$f"
    done
}
sources=()
for suite in bookworm bookworm-updates bookworm-security; do
    uri=$(sourceOf "$suite" | head -n 1)
    [ -n "$uri" ] || die "no $suite source in /etc/apt/sources.list(.d)"
    sources+=("deb $uri $suite main")
done

# The README's first block: the demo command, then the test command (without their comments).
commands=$(awk '/^```$/ { n++; next } n == 1' "$source/README.md" | sed 's/ *#.*//')
demo=$(grep 'make demo' <<<"$commands") || die "README.md: no demo command at the top"
test=$(grep 'make test' <<<"$commands") || die "README.md: no test command at the top"

work=$(mktemp -d /tmp/frg9600-fresh-XXXXXX)
root=$work/root
socket=frg9600-fresh-$$
mounted=()
child=

# Runs a long command in the background and waits for it, so that a signal to this script acts
# at once rather than when the command is done.
runChild() {
    local status=0
    "$@" &
    child=$!
    wait "$child" || status=$?
    child=
    return "$status"
}

# Ends what still runs inside the root (the processes are this script's own descendants), the
# terminal, then undoes the mounts, newest first, and removes the root only when none is left.
cleanup() {
    local status=$? p m
    trap - EXIT INT TERM HUP
    if [ -n "$child" ]; then
        kill "$child" 2>/dev/null || true
        wait "$child" 2>/dev/null || true
    fi
    tmux -L "$socket" kill-server 2>/dev/null || true
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill -9 "${p#/proc/}" 2>/dev/null
    done
    for ((m = ${#mounted[@]} - 1; m >= 0; m--)); do
        umount "${mounted[m]}" 2>/dev/null || umount -l "${mounted[m]}" || true
    done
    if grep -qF " $root/" /proc/mounts || grep -qF " $root " /proc/mounts; then
        say "still mounted under $root; left in place"
        status=1
    else
        rm -rf --one-file-system "$work"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Each step says its own time.
stepStart=$SECONDS
step() { stepStart=$SECONDS; say "$*"; }
took() { echo "$((SECONDS - stepStart)) s"; }

say "sources: ${sources[*]}; work directory $work"
step "building a minimal Debian 12 root (mmdebstrap --mode=root --variant=minbase bookworm)"
runChild mmdebstrap --mode=root --variant=minbase bookworm "$root" "${sources[@]}" \
    >"$work/mmdebstrap.log" 2>&1 || { tail -n 20 "$work/mmdebstrap.log"; die "mmdebstrap failed"; }
say "the root: $(took)"
# A fresh image has no package lists.
rm -rf "$root"/var/lib/apt/lists/*
cp /etc/resolv.conf "$root/etc/resolv.conf"

inRoot() {
    env -i HOME=/root TERM="${TERM_IN_ROOT:-dumb}" LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        chroot "$root" /bin/bash -c "$1"
}
for absent in make git sudo; do
    ! inRoot "command -v $absent" >/dev/null || die "the root has $absent"
done
! inRoot "dpkg-query -W -f='\${Status}' build-essential 2>/dev/null | grep -q 'ok installed'" ||
    die "the root has build-essential"
[ -z "$(ls -A "$root/var/lib/apt/lists")" ] || die "the root has package lists"
say "the root has bash $(inRoot 'echo $BASH_VERSION'), apt $(inRoot 'apt-get --version | head -n 1 | cut -d" " -f2'); no make, git, sudo, build-essential or package lists"

step "copying the checkout to /src"
mkdir "$root/src"
tar -C "$source" -c --exclude=./.git --exclude=./build --exclude='./build-*' . | tar -x -C "$root/src"

# A user who is not root is told the one line to run first, complete for the test command.
line=$(inRoot "cd /src && setpriv --reuid=65534 --regid=65534 --clear-groups bash scripts/setup.sh test 2>&1") &&
    die "the set-up succeeded for a user who is not root"
say "the set-up, as a user who is not root:"
sed 's/^/    > /' <<<"$line"
listed=$(sed -n "s/.*apt-get update && apt-get install --no-install-recommends \([^']*\)'.*/ \1 /p" <<<"$line")
for needed in make g++ build-essential dpkg-dev lintian; do
    [[ $listed == *" $needed "* ]] || die "the line for a user lacks $needed"
done

mount -t proc proc "$root/proc"
mounted+=("$root/proc")
mount -t sysfs sysfs "$root/sys"
mounted+=("$root/sys")
mount --bind /dev "$root/dev"
mounted+=("$root/dev")
mount --bind /dev/pts "$root/dev/pts"
mounted+=("$root/dev/pts")

# The demo, in a terminal of its own: a tmux pane whose shell is bash inside the root.
pane() { tmux -L "$socket" capture-pane -p -t demo; }
# waitFor TEXT SECONDS: until the pane shows TEXT.
waitFor() {
    local deadline=$((SECONDS + $2)) shown
    while [ $SECONDS -lt $deadline ]; do
        shown=$(pane) || break
        grep -qF -- "$1" <<<"$shown" && return 0
        grep -q "^demo exit status" <<<"$shown" && break
        sleep 0.2
    done
    say "waited in vain for \"$1\"; the terminal shows:"
    pane | sed 's/^/    | /'
    return 1
}
keys() { tmux -L "$socket" send-keys -t demo -l "$1"; }
shot() {
    say "$1:"
    pane | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' | sed 's/^/    | /'
}

step "demo: $demo (typed into an 80 x 25 tmux terminal)"
echo "set -g history-limit 100000" >"$work/tmux.conf"
tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s demo -x 80 -y 25 \
    "env -i HOME=/root TERM=screen LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
     chroot '$root' /bin/bash -c 'cd /src && $demo; echo \"demo exit status \$?\"; sleep 3600'"
# The set-up installs and builds first: minutes, on a fresh root.
waitFor "WHICH COM: PORT ?" 1800 || die "the demo did not start"
shot "the port question"
keys 1
waitFor "Select a Frequency Range" 30
keys 2
waitFor "TURN ON FC-965DX CONVERTER" 10
waitFor "Enter Frequency" 15
keys u
keys e
keys 142345
waitFor "14.234.5" 10
shot "the control screen after U, E, 1 4 2 3 4 5"
keys q
waitFor "demo exit status" 30
shot "after Q"
tmux -L "$socket" capture-pane -p -S - -t demo >"$work/demo-terminal.log"
say "what the set-up said in the terminal:"
grep -E '^(Installing|Missing|E:)' "$work/demo-terminal.log" | sed 's/^/    | /'
pane | grep -qF "demo exit status 0" || die "the demo did not end with status 0"
pane | grep -qF "11 01 01 01 01  mode USB" || die "the receiver was not told USB"
pane | grep -qF "0A 07 42 34 50  tune 74.23450 MHz" || die "the receiver was not tuned to 74.2345 MHz"
tmux -L "$socket" kill-server 2>/dev/null || true
say "demo: ok in $(took)"

# The set-up's line, then ctest's summaries: the unit tests under the sanitizers, the suite.
summary() { grep -E '^Installing |tests passed|tests failed|\*\*\*Failed|Error [0-9]+$' "$1" | sed 's/^/    > /'; }

step "test as root: $test"
status=0
runChild inRoot "cd /src && export JOBS=${JOBS:-6} && $test" >"$work/test.log" 2>&1 || status=$?
summary "$work/test.log"
[ "$status" -eq 0 ] || { tail -n 40 "$work/test.log" | sed 's/^/    ! /'; die "test: failed with status $status"; }
say "test as root: ok in $(took)"

# The same command as a user who is not root, once root has installed the packages, in a copy
# of the checkout of that user's own, as a user builds in a clone in the home folder.
step "test as a user who is not root: $test"
inRoot "useradd --create-home --user-group frg9600-check && mkdir /home/frg9600-check/src &&
    tar -C /src -c --exclude=./build --exclude='./build-*' . | tar -x -C /home/frg9600-check/src &&
    chown -R frg9600-check: /home/frg9600-check/src" || die "cannot make the user frg9600-check"
status=0
runChild inRoot "cd /home/frg9600-check/src && setpriv --reuid=frg9600-check --regid=frg9600-check --init-groups \
    env HOME=/home/frg9600-check JOBS=${JOBS:-6} bash -c '$test'" >"$work/user-test.log" 2>&1 || status=$?
summary "$work/user-test.log"
[ "$status" -eq 0 ] || { tail -n 40 "$work/user-test.log" | sed 's/^/    ! /'; die "test as a user: failed with status $status"; }
say "test as a user who is not root: ok in $(took)"
say "both commands work on a fresh Debian 12 root, the test command also for a user who is not root"
