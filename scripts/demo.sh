#!/usr/bin/env bash
# Runs frg9600 against the receiver simulator on COM1, then shows what the receiver was told.
set -euo pipefail

build=${BUILD:-build}
work=$(mktemp -d)
log="$work/receiver.log"
"$build/tools/frg9600-sim" --link "$work/com1" >"$log" 2>&1 &
sim=$!
cleanup() {
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

for _ in $(seq 100); do
    [ -L "$work/com1" ] && break
    sleep 0.05
done

status=0
FRG9600_COM1="$work/com1" FRG9600_COM2="$work/no-second-port" "$build/src/frg9600" || status=$?

kill "$sim" 2>/dev/null || true
wait "$sim" 2>/dev/null || true
echo
echo "frg9600 ended with status $status. The receiver was told:"
sed -n '2,$p' "$log" | sed 's/^/  /'
if [ "$(wc -l <"$log")" -le 1 ]; then
    echo "  (nothing)"
    # Port 2 leads nowhere on purpose; say so where it may have been the answer.
    [ "$status" -eq 0 ] || echo "The simulated receiver is on port 1 (COM1); port 2 has none here."
fi
exit "$status"
