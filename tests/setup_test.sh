#!/usr/bin/env bash
# scripts/setup.sh on a made-up system where nothing is installed: the line it gives a user who
# is not root is the complete one to run first, with sudo where there is sudo and su where
# there is none; as root it fetches the package lists before it installs. And CI runs the
# README's own test command.
#
# Usage: setup_test.sh SOURCE [unprivileged]. With "unprivileged", run by root, the same test
# once more as a user who is not root (on a copy of the files it reads, since the tree may lie
# where that user cannot reach); run by anyone else that is the run already made (status 77).
set -euo pipefail
source=$1
if [ "${2:-}" = unprivileged ]; then
    [ "$(id -u)" -eq 0 ] || { echo "not run by root: the set-up test ran unprivileged already"; exit 77; }
    copy=$(mktemp -d /tmp/frg9600-setup-XXXXXX)
    trap 'rm -rf "$copy"' EXIT
    mkdir "$copy/scripts" "$copy/tests" "$copy/.ci"
    cp "$source/scripts/setup.sh" "$copy/scripts/"
    cp "$source/tests/setup_test.sh" "$copy/tests/"
    cp "$source/.ci/run" "$copy/.ci/"
    cp "$source/README.md" "$copy/"
    chmod -R a+rX "$copy"
    cd /tmp
    setpriv --reuid=65534 --regid=65534 --clear-groups \
        env HOME=/tmp bash "$copy/tests/setup_test.sh" "$copy"
    exit
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "setup: $*"; exit 1; }

# The only commands the script finds: stand-ins for id, dpkg-query and apt, and links to the
# real tools it needs beside them. Only the stand-ins are made executable: the links lead to the
# system's own files, which are not this test's to change.
bin=$work/bin
mkdir "$bin"
for tool in grep sed head; do
    ln -s "$(command -v "$tool")" "$bin/$tool"
done
printf '#!/bin/sh\necho "$FAKE_UID"\n' >"$bin/id"
printf '#!/bin/sh\nexit 1\n' >"$bin/dpkg-query"
printf '#!/bin/sh\necho "apt-get $*" >>"%s/apt.log"\n' "$work" >"$bin/apt-get"
printf '#!/bin/sh\nexit 0\n' >"$bin/apt-cache"
chmod +x "$bin/id" "$bin/dpkg-query" "$bin/apt-get" "$bin/apt-cache"
setup() { env -i PATH="$bin" FAKE_UID="$1" "$(command -v bash)" "$source/scripts/setup.sh" "$2" 2>&1; }

build="g++ cmake ninja-build make pkg-config libncurses-dev ncurses-bin ncurses-base libcivetweb-dev nlohmann-json3-dev"
test="$build build-essential debhelper dpkg-dev libgtest-dev libvterm-dev groff-base man-db mandoc lintian python3-serial chromium chromium-driver python3-selenium systemd librsvg2-bin strace"
expected="Missing Debian packages. Install them first with:
  su -c 'apt-get update && apt-get install --no-install-recommends $test'"
out=$(setup 1000 test) && fail "test tier as a user: succeeded"
[ "$out" = "$expected" ] || fail "test tier as a user without sudo:
$out"

printf '#!/bin/sh\nexit 0\n' >"$bin/sudo"
chmod +x "$bin/sudo"
out=$(setup 1000 build) && fail "build tier as a user: succeeded"
[ "$out" = "Missing Debian packages. Install them first with:
  sudo sh -c 'apt-get update && apt-get install --no-install-recommends $build'" ] ||
    fail "build tier as a user with sudo:
$out"

setup 0 test >/dev/null || fail "test tier as root: failed"
[ "$(cat "$work/apt.log")" = "apt-get update -qq
apt-get install -y -qq --no-install-recommends $test" ] || fail "as root: $(cat "$work/apt.log")"
# The README's first block, its line with make test, without the comment.
readme_test=$(awk '/^```$/ { n++; next } n == 1' "$source/README.md" | grep 'make test' | sed 's/ *#.*//')
[ -n "$readme_test" ] || fail "README.md: no test command at the top"
grep -qxF "$readme_test" "$source/.ci/run" || fail ".ci/run does not run the README's test command"
echo "setup: ok"
