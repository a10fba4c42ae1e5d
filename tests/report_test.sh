#!/usr/bin/env bash
# frg9600 report as a user runs it: logs from files and standard input, text and TSV, the
# warning for unreadable lines, "nothing heard", the exit statuses, and the files it writes: the
# picture parses as XML with each busy period's <rect> at its time and converts to PNG with
# rsvg-convert, the rtl_power rows have their fields. The report and the picture under
# docs/report/ are the program's own from docs/report/night.log, and the README shows that
# report; FRG9600_UPDATE_DOCS=1 writes them anew.
set -euo pipefail
program=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "report: $*"; exit 1; }
report() { "$program" report "$@"; }

cat >"$work/night.log" <<'LOG'
# run-start 2026-12-21T01:00:00+01:00 channels=3 squelch=dcd settle=30 resume=2000 dwell=200 list=night.txt
2026-12-21T01:10:00+01:00	145.5125	fm-narrow	Calling	12.3
# hold 2026-12-21T01:20:00+01:00 on 145.5125 fm-narrow Calling
2026-12-21T01:20:00+01:00	145.5125	fm-narrow	Calling	60.0
# hold 2026-12-21T01:30:00+01:00 off
2026-12-21T01:40:00+01:00	446.0500	fm-narrow	PMR	5.0
# lockout 2026-12-21T01:45:00+01:00 446.0500 fm-narrow PMR
# run-end 2026-12-21T02:00:00+01:00
LOG
cat >"$work/second.log" <<'LOG'
# run-start 2026-12-21T03:00:00+01:00 channels=3 squelch=dcd settle=30 resume=2000 dwell=200 list=night.txt
2026-12-21T03:05:00+01:00	145.5125	fm-narrow	Calling	30.0
not a line of the log
neither is this
# stopped-by 2026-12-21T03:30:00+01:00 page 192.168.1.20:51234
LOG

# TSV with its header when standard output is no terminal; the logs summed up together.
out=$(report "$work/night.log" "$work/second.log" 2>"$work/err")
[ "$(sed -n 1p <<<"$out")" = "mhz	mode	name	periods	seconds_open	seconds_scanned	share	longest_seconds	last_heard" ] ||
    fail "TSV header: $out"
[ "$(sed -n 2p <<<"$out")" = "145.5125	fm-narrow	Calling	3	102.3	5400.0	0.0189	60.0	2026-12-21T03:05:00+01:00" ] ||
    fail "TSV row: $out"
[ "$(sed -n 3p <<<"$out")" = "446.0500	fm-narrow	PMR	1	5.0	3900.0	0.0013	5.0	2026-12-21T01:40:00+01:00" ] ||
    fail "TSV row: $out"
[ "$(cat "$work/err")" = "frg9600: 2 lines could not be read and were skipped (the first: $work/second.log:3)" ] ||
    fail "the warning: $(cat "$work/err")"

# Text on request, from standard input.
out=$(report --format text <"$work/night.log")
grep -qx '145.5125  fm-narrow        2    72.3   2.0%       60.0  2026-12-21 01:20:00  Calling' <<<"$out" ||
    fail "text: $out"
grep -qx 'Busiest hours of the day' <<<"$out" || fail "text without the hours: $out"

# The window, in the local time zone unless an offset is given.
out=$(TZ=UTC-1 report --since 2026-12-21T01:15 --until 2026-12-21T03:00 "$work/night.log" "$work/second.log" 2>/dev/null)
[ "$(sed -n 2p <<<"$out" | cut -f1,4,5,6)" = "145.5125	1	60.0	2700.0" ] || fail "window: $out"
out=$(TZ=UTC report --since 2026-12-21T01:15+01:00 --until 2026-12-21T02:30Z "$work/night.log" "$work/second.log" 2>/dev/null)
[ "$(sed -n 2p <<<"$out" | cut -f1,4,5,6)" = "145.5125	2	90.0	4500.0" ] || fail "window with offsets: $out"

# Nothing heard: status 0.
out=$(report --format text </dev/null) || fail "an empty log: status $?"
[ "$out" = "nothing heard" ] || fail "an empty log: $out"
out=$(report </dev/null 2>"$work/err") || fail "an empty log as TSV: status $?"
[ "$(wc -l <<<"$out")" = 3 ] && [ "$(cat "$work/err")" = "frg9600: nothing heard" ] ||
    fail "an empty log as TSV: $out / $(cat "$work/err")"

# Exit statuses: a log that cannot be read 1, a file that cannot be written 1, misuse 2, an
# output that is a log 2 (and the log is kept).
status=0; report "$work/missing.log" >/dev/null 2>"$work/err" || status=$?
[ $status = 1 ] && [ "$(cat "$work/err")" = "frg9600: $work/missing.log: No such file or directory" ] ||
    fail "a missing log: $status $(cat "$work/err")"
status=0; report --svg "$work/no/such/folder.svg" "$work/night.log" >/dev/null 2>&1 || status=$?
[ $status = 1 ] || fail "an unwritable picture: status $status"
status=0; report --format csv "$work/night.log" >/dev/null 2>&1 || status=$?
[ $status = 2 ] || fail "--format csv: status $status"
cp "$work/night.log" "$work/kept.log"
status=0; report --list "$work/night.log" "$work/night.log" >/dev/null 2>&1 || status=$?
[ $status = 2 ] && cmp -s "$work/night.log" "$work/kept.log" || fail "--list over the log: status $status"
status=0; report --rtl-power "$work/rows.csv" "$work/night.log" >/dev/null 2>"$work/err" || status=$?
[ $status = 2 ] && [ ! -e "$work/rows.csv" ] || fail "--rtl-power of a list scan: status $status"
grep -q "channel lists" "$work/err" || fail "--rtl-power of a list scan: $(cat "$work/err")"

# rtl_power's rows of a search: date, time, Hz low, Hz high, Hz step, samples, one value a step.
cat >"$work/search.log" <<'LOG'
# run-start 2026-12-21T04:00:00+01:00 channels=161 squelch=dcd settle=30 resume=2000 dwell=200 search=144.0000-146.0000/0.0125 mode=fm-narrow
2026-12-21T04:01:10+01:00	145.5125	fm-narrow		15.0
# run-end 2026-12-21T04:03:00+01:00
LOG
report --rtl-power "$work/rows.csv" "$work/search.log" >/dev/null
[ "$(wc -l <"$work/rows.csv")" = 3 ] || fail "rtl_power rows: $(cat "$work/rows.csv")"
awk -F', ' 'NF != 6 + 161 || $3 != 143993750 || $4 != 146006250 || $5 != "12500.00" { bad = 1 }
    END { exit bad }' "$work/rows.csv" || fail "rtl_power fields: $(head -c 300 "$work/rows.csv")"
[ "$(sed -n 2p "$work/rows.csv" | cut -d, -f1,2,6,128)" = "2026-12-21, 04:01:00, 60, 0.2500" ] ||
    fail "rtl_power's busy step: $(sed -n 2p "$work/rows.csv" | cut -c 1-80)"

# The picture: XML, each period a <rect class="busy"> where it was, and rsvg-convert draws it.
report --svg "$work/night.svg" "$work/night.log" "$work/second.log" >/dev/null 2>&1
python3 - "$work/night.svg" <<'PY' || fail "the picture does not read back"
import sys, datetime
import xml.etree.ElementTree as ET
ns = {"s": "http://www.w3.org/2000/svg"}
root = ET.parse(sys.argv[1]).getroot()
plot = root.find(".//s:g[@class='plot']", ns)
t = lambda text: datetime.datetime.fromisoformat(text).timestamp()
start, end = t(plot.get("data-from")), t(plot.get("data-to"))
left, width = float(plot.get("data-x")), float(plot.get("data-width"))
busy = root.findall(".//s:rect[@class='busy']", ns)
opened = sorted(r.get("data-opened") for r in busy)
assert opened == ["2026-12-21T01:10:00+01:00", "2026-12-21T01:20:00+01:00",
                  "2026-12-21T01:40:00+01:00", "2026-12-21T03:05:00+01:00"], opened
for r in busy:
    x = left + (t(r.get("data-opened")) - start) / (end - start) * width
    w = max(float(r.get("data-seconds")) / (end - start) * width, 1)
    assert abs(float(r.get("x")) - x) < 0.01 and abs(float(r.get("width")) - w) < 0.01, r.attrib
labels = [e.text for e in root.iter("{http://www.w3.org/2000/svg}text")]
assert "145.5125" in labels and "Calling" in labels and "01:00" in labels, labels
assert root.findall(".//s:rect[@class='unscanned']", ns) and root.findall(".//s:rect[@class='quiet']", ns)
PY
command -v rsvg-convert >/dev/null || fail "rsvg-convert is missing: run make setup"
rsvg-convert -o "$work/night.png" "$work/night.svg" || fail "rsvg-convert cannot draw the picture"
[ "$(head -c 8 "$work/night.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
    fail "rsvg-convert made no PNG"

# The report and the picture in docs/ and the README, from the simulated night's log.
docs=$source/docs/report
report --format text --svg "$work/docs.svg" "$docs/night.log" >"$work/docs.txt"
if [ "${FRG9600_UPDATE_DOCS:-}" = 1 ]; then
    cp "$work/docs.txt" "$docs/report.txt"
    cp "$work/docs.svg" "$docs/night.svg"
fi
cmp -s "$work/docs.txt" "$docs/report.txt" ||
    fail "docs/report/report.txt is not the program's report (FRG9600_UPDATE_DOCS=1 writes it)"
cmp -s "$work/docs.svg" "$docs/night.svg" ||
    fail "docs/report/night.svg is not the program's picture (FRG9600_UPDATE_DOCS=1 writes it)"
python3 - "$source/README.md" "$docs/report.txt" <<'PY' || fail "README.md does not show docs/report/report.txt"
import sys
assert open(sys.argv[2], encoding="utf-8").read() in open(sys.argv[1], encoding="utf-8").read()
PY
echo "report: ok"
