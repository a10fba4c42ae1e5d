#!/usr/bin/env bash
# Runs the tests whose outcome depends on privileges (the port lock, device permissions) once
# more as an unprivileged user, so that a suite run by root sees what users see: root opens any
# device and passes a terminal's exclusive flag. Run by anyone else, the suite has run them as
# that user already, and this test is skipped.
#
# Usage: unprivileged_test.sh PROGRAM SIMULATOR TERMINFO_DIR TEST_BINARY GTEST_FILTER
set -euo pipefail
program=$1
simulator=$2
terminfo=$3
tests=$4
filter=$5
user=65534

if [ "$(id -u)" -ne 0 ]; then
    echo "not run by root: these tests ran unprivileged already"
    exit 77
fi

# Copies, because the build tree may lie where that user cannot reach (a clone under /root).
work=$(mktemp -d /tmp/frg9600-unprivileged-XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$program" "$simulator" "$tests" "$work/"
cp -r "$terminfo" "$work/terminfo"
chmod -R a+rX "$work"

cd "$work"
setpriv --reuid="$user" --regid="$user" --clear-groups \
    env HOME="$work" \
    FRG9600_TEST_PROGRAM="$work/$(basename "$program")" \
    FRG9600_TEST_SIMULATOR="$work/$(basename "$simulator")" \
    FRG9600_TEST_TERMINFO="$work/terminfo" \
    "$work/$(basename "$tests")" --gtest_filter="$filter"
