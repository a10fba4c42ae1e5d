#!/usr/bin/env bash
# The network service's units as systemd reads them: `systemd-analyze verify` finds nothing
# wrong with them (the program stands at /usr/bin/frg9600, here the one just built), and the
# service's exposure, scored offline by `systemd-analyze security`, is below 3. It keeps what
# it needs: the serial devices (DevicePolicy=closed with ttyS, ttyUSB and ttyACM, not
# PrivateDevices, which would hide them), the lock directory, the dialout group, and all of
# /proc, where the holder of a port in use is found (/proc/locks, another user's
# /proc/PID/comm).
#
# Usage: service_test.sh SOURCE PROGRAM
set -euo pipefail
source=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "service: $*"; exit 1; }

command -v systemd-analyze >/dev/null || fail "systemd-analyze is missing: run make setup"
for unit in service socket; do
    sed "s|/usr/bin/frg9600|$program|" "$source/debian/frg9600.frg9600-serve.$unit" \
        >"$work/frg9600-serve.$unit"
done
# The manual page is the package's, not installed here.
said=$(cd "$work" && systemd-analyze verify --man=no frg9600-serve.service frg9600-serve.socket 2>&1) ||
    fail "systemd-analyze verify: $said"
[ -z "$said" ] || fail "systemd-analyze verify: $said"

report=$(cd "$work" && systemd-analyze security --offline=yes frg9600-serve.service 2>&1) || true
score=$(sed -n 's/^→ Overall exposure level for frg9600-serve.service: \([0-9.]*\) .*/\1/p' <<<"$report")
[ -n "$score" ] || fail "no score in: $report"
awk -v s="$score" 'BEGIN { exit !(s < 3) }' ||
    fail "exposure $score, not below 3:
$(grep '✗' <<<"$report")"

service=$work/frg9600-serve.service
for line in DevicePolicy=closed "DeviceAllow=char-ttyS rw" "DeviceAllow=char-ttyUSB rw" \
    "DeviceAllow=char-ttyACM rw" ReadWritePaths=-/run/lock SupplementaryGroups=dialout; do
    grep -qxF "$line" "$service" || fail "frg9600-serve.service lacks $line"
done
for setting in PrivateDevices ProtectProc ProcSubset; do
    ! grep -q "^$setting=" "$service" || fail "frg9600-serve.service has $setting, which hides what serve needs"
done
echo "service: ok, exposure $score"
